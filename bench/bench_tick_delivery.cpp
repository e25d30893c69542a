// The dispatcher's work a tick on a running Up Timer's path at Medium with
// both Event Timers counting: the RTC's 4,096 ticks a second through the
// time base's Medium handler (register C read, the running clock) and the
// Event Timer keys' tick action (the two sums and the lap sum). A running
// display delivers them in a batch each frame, 195 at 21 frames a second,
// so this cost times 195 is a part of the work between a frame's wake and
// its write (bench/frame_work.py measures the whole).
//
// Each iteration delivers one frame's batch. The run fails unless every
// batch delivered the ticks the RTC's grid holds for the frame, and both
// sums advanced by exactly that many Medium increments: a figure taken on
// a path that counts nothing is not this one. The counter "ns_a_tick" is
// the time of a batch over its ticks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "pc/sim/SimMachine.h"
#include "timebase/TickSources.h"
#include "timers/CountDown.h"
#include "timers/EventTimerKeys.h"

namespace {

using pc::Nanos;

constexpr Nanos kFrame = 1'000'000'000 / 21;
constexpr uint64_t kMediumRate = 4'096;

void MediumTicksOfARunningUpTimer(benchmark::State& state) {
    pc::sim::SimMachine machine;
    // The nominal calibration: 1/128 s and 1/4,096 s a tick.
    timebase::TimeBase tb(machine, timers::kUnitsPerSecond / 128, timers::kUnitsPerSecond / kMediumRate);
    timers::EventTimerState sums;
    sums.counting1.store(true);
    sums.counting2.store(true);
    timers::EventTimerKeys keys(tb, sums);
    tb.SetTickAction(keys.Tick());
    tb.MaskForLevel(timebase::Precision::Medium);
    tb.StartRtcTicks(timebase::Precision::Medium);

    const uint64_t firstTicks = machine.RtcTicksDelivered();
    Nanos at = machine.Now();
    uint64_t frames = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        at += kFrame;
        machine.DeliverUntil(at);
        ++frames;
    }
    const double took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    const uint64_t ticks = machine.RtcTicksDelivered() - firstTicks;
    // The grid's ticks in (start, start + frames x frame], one either way
    // for where the start fell between two.
    const uint64_t expected = static_cast<uint64_t>(frames) * kFrame * kMediumRate / 1'000'000'000;
    if (ticks + 1 < expected || ticks > expected + 1) {
        state.SkipWithError("the batches did not deliver the Medium ticks of their frames");
        return;
    }
    const core::TimeValue increment = tb.MediumIncrement();
    if (increment == 0 || sums.sum1.load() != sums.sum2.load() || sums.sum1.load() / increment + 1 < ticks) {
        state.SkipWithError("the Event Timers did not count every tick: not a running Up Timer's path");
        return;
    }
    state.counters["ticks_a_frame"] = static_cast<double>(ticks) / static_cast<double>(frames);
    state.counters["ns_a_tick"] = took / static_cast<double>(ticks);
}
BENCHMARK(MediumTicksOfARunningUpTimer);

}  // namespace

BENCHMARK_MAIN();
