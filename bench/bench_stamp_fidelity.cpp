// Stamp fidelity of the Up Timer on the real Linux machine: pairs of '1'
// keys are written into the master side of a pseudo-terminal at known
// CLOCK_MONOTONIC_RAW instants, the machine runs on the slave side, and the
// time base's keyboard hooks stamp each key with the running clock (the
// timer hook for the first start, the Up Timer running hook after it), at
// Low (128 ticks a second) and at Medium (4,096 a second).
//
// Method. The increments are the nominal ones (78,125,000 and 2,441,406
// units of 1e-10 s). A pair's stamped interval is counted in ticks, (stop
// moment - start moment) / increment, and turned into time with the exact
// tick period (1/128 s = 7,812,500,000 ps; 1/4,096 s = 244,140,625 ps), so
// the figure measures the stamps and not the truncation of Medium's
// increment. The true interval is the difference of the two instants read
// just before each write(2); a busy-wait puts each write at its target.
// Error = stamped interval - true interval. The error of the moments as the
// program reads them (difference x 100 ps, with Medium's truncated
// increment) is shown beside it. Intervals run from 10 ms to the maximum,
// log-spaced, each with a sub-tick offset so the pairs fall at all phases
// of the tick grid. Target: p99 of |error| within one tick + 100 us.
//
// Usage: bench_stamp_fidelity [pairs per level (200)] [max interval in ms (10000)]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DrainedPty.h"
#include "pc/linux/LinuxMachine.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/EventTimerKeys.h"

namespace {

using pc::Nanos;
using timebase::PostedKey;
using timebase::Precision;
using timebase::TimeBase;
using core::TimeValue;

constexpr TimeValue kLowIncrement = 78'125'000;    // exactly 1/128 s
constexpr TimeValue kMediumIncrement = 2'441'406;  // 1/4,096 s, truncated
constexpr int64_t kPsPerSecond = 1'000'000'000'000;

Nanos Raw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Sleeps to within 2 ms of the target, then spins to it; returns the instant
// read just before the write.
Nanos WriteKeyAt(int master, Nanos target) {
    const Nanos coarse = target - 2'000'000 - Raw();
    if (coarse > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(coarse));
    Nanos now = Raw();
    while (now < target) now = Raw();
    if (write(master, "1", 1) != 1) {
        std::perror("write");
        std::exit(1);
    }
    return now;
}

// Waits (up to a second) for the hook's post of this key.
bool TakePosted(TimeBase& tb, PostedKey& out) {
    const Nanos giveUp = Raw() + 1'000'000'000;
    while (Raw() < giveUp) {
        out = tb.TakeKey();
        if (out.key != timebase::kMailNone) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

struct Figures {
    std::vector<int64_t> errorPs;    // stamped (exact tick period) - true
    std::vector<int64_t> nominalPs;  // stamped (moments as read) - true
    int64_t tickPs = 0;
    uint64_t notMultiple = 0;  // moment differences that were not whole ticks
};

double Us(int64_t ps) { return static_cast<double>(ps) / 1e6; }

void Summarise(const char* name, std::vector<int64_t> values, int64_t tickPs) {
    std::vector<int64_t> mags;
    mags.reserve(values.size());
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int64_t v : values) {
        mags.push_back(v < 0 ? -v : v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    std::sort(mags.begin(), mags.end());
    std::sort(values.begin(), values.end());
    const auto at = [&](const std::vector<int64_t>& v, double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    const int64_t p99 = at(mags, 0.99);
    std::printf(
        "  %-22s |error| median %9.1f us  p99 %9.1f us  max %9.1f us   signed min %9.1f  median %9.1f  max %9.1f us  "
        "-> %s\n",
        name, Us(at(mags, 0.5)), Us(p99), Us(mags.back()), Us(lo), Us(at(values, 0.5)), Us(hi),
        p99 <= tickPs + 100'000'000 ? "within 1 tick + 100 us" : "OVER 1 tick + 100 us");
}

bool RunLevel(pc::linux_machine::LinuxMachine& machine, TimeBase& tb, int master, Precision level, int pairs,
              Nanos maxInterval, Figures& fig) {
    const bool low = level == Precision::Low;
    const uint64_t rate = low ? 128 : 4'096;
    const TimeValue increment = low ? kLowIncrement : kMediumIncrement;
    fig.tickPs = kPsPerSecond / static_cast<int64_t>(rate);

    tb.SetTickIncrements(kLowIncrement, kMediumIncrement);
    tb.ResetTimerState();
    timers::EventTimerState state;
    timers::EventTimerKeys keys(tb, state);
    timebase::CountingPhase counting(tb, {level});
    counting.SetTickAction(keys.Tick());
    counting.SynchroniseStart();
    counting.SetKeyAction(&keys.Hook(timers::EventKeyStage::Start));

    const Nanos minInterval = 10'000'000;
    const double ratio = static_cast<double>(maxInterval) / static_cast<double>(minInterval);
    bool ok = true;
    Nanos next = Raw() + 20'000'000;
    for (int i = 0; i < pairs && ok; ++i) {
        const double f = pairs > 1 ? static_cast<double>(i) / static_cast<double>(pairs - 1) : 1.0;
        Nanos interval = static_cast<Nanos>(static_cast<double>(minInterval) * std::pow(ratio, f));
        // Sub-tick offsets (a different phase for each pair), interval and
        // start alike; the interval stays within its range.
        const Nanos tickNs = 1'000'000'000 / static_cast<Nanos>(rate);
        const Nanos phase = static_cast<Nanos>((static_cast<uint64_t>(i) * 7'919 + 13) % 1'000) * tickNs / 1'000;
        interval = std::clamp(interval + phase - tickNs / 2, minInterval, maxInterval);
        const Nanos startPhase = static_cast<Nanos>((static_cast<uint64_t>(i) * 4'409 + 101) % 1'000) * tickNs / 1'000;

        const Nanos startAt = WriteKeyAt(master, next + startPhase);
        PostedKey start{};
        if (!TakePosted(tb, start) || start.key != timebase::kMail1) {
            std::fprintf(stderr, "pair %d: the start key was not posted\n", i);
            ok = false;
            break;
        }
        // The Up Timer after its first start.
        if (i == 0) counting.SetKeyAction(&keys.Hook(timers::EventKeyStage::UpRunning));
        const Nanos stopAt = WriteKeyAt(master, startAt + interval);
        PostedKey stop{};
        if (!TakePosted(tb, stop) || stop.key != timebase::kMail1) {
            std::fprintf(stderr, "pair %d: the stop key was not posted\n", i);
            ok = false;
            break;
        }
        const TimeValue moments = stop.moment - start.moment;
        if (moments % increment != 0) ++fig.notMultiple;
        const auto ticks = static_cast<int64_t>(moments / increment);
        const int64_t truePs = (stopAt - startAt) * 1'000;
        fig.errorPs.push_back(ticks * fig.tickPs - truePs);
        fig.nominalPs.push_back(static_cast<int64_t>(moments) * 100 - truePs);
        // The next pair starts a few milliseconds on (never a whole number of ticks).
        next = Raw() + 3'000'000 + static_cast<Nanos>((i * 1'777) % 5'000) * 1'000;
    }
    counting.End();
    (void)machine;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const Nanos maxInterval = (argc > 2 ? std::max(10, std::atoi(argv[2])) : 10'000) * Nanos{1'000'000};

    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("cores: hardware_concurrency %u, allowed to this process %d\n", std::thread::hardware_concurrency(),
                allowed);
    std::printf("pairs per level %d, intervals 10 ms .. %lld ms (log-spaced), keys through a pty\n", pairs,
                static_cast<long long>(maxInterval / 1'000'000));

    DrainedPty pty;
    if (!pty.Open()) return 1;
    const int master = pty.Master();
    pc::linux_machine::LinuxMachine machine(pty.MachineOptions());
    machine.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    TimeBase tb(machine, kLowIncrement, kMediumIncrement);
    bool ok = true;
    for (Precision level : {Precision::Low, Precision::Medium}) {
        const bool low = level == Precision::Low;
        Figures fig;
        const bool ran = RunLevel(machine, tb, master, level, pairs, maxInterval, fig);
        ok = ok && ran;
        std::printf("%s (%s per second): tick %.3f us, %zu pairs%s\n", low ? "Low" : "Medium", low ? "128" : "4096",
                    Us(fig.tickPs), fig.errorPs.size(), ran ? "" : " (run cut short)");
        if (fig.errorPs.empty()) continue;
        Summarise("ticks x exact period", fig.errorPs, fig.tickPs);
        Summarise("moments as read", fig.nominalPs, fig.tickPs);
        if (fig.notMultiple != 0) {
            std::printf("  moment differences not a whole number of ticks: %llu\n",
                        static_cast<unsigned long long>(fig.notMultiple));
        }
        std::fflush(stdout);
    }

    machine.Stop();
    return ok ? 0 : 1;
}
