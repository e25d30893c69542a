// A timer's run stages on their own: the phase and the run's clock started
// as the run starts them, the stages then called one by one as the run
// skeleton would call them, and what they journal read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "pc/sim/SimMachine.h"
#include "screen/ScopedChange.h"
#include "timebase/CountingPhase.h"
#include "timers/RunEvents.h"
#include "timers/RunSkeleton.h"
#include "timers/TimerScreenFixture.h"
#include "timers/TimerShared.h"

namespace stage_test {

constexpr core::TimeValue kLowIncrement = 78'125'000;  // exactly 1/128 s

// A stage test's screen, time base and machine: no data files, the Low
// level calibrated at exactly 1/128 s and its increments in place, as a
// run's set-up leaves them.
class StageTest : public timer_test::TimerScreenTest {
protected:
    StageTest() : TimerScreenTestOn(context::DataPaths{}) {
        calibration.SetLevel(timebase::Precision::Low, {1'280'000, kLowIncrement, 2'449'900});
        context.timeBase.SetTickIncrements(calibration.SecondsPerTick(timebase::Precision::Low),
                                           calibration.SecondsPerTick(timebase::Precision::Medium));
    }
};

// A work-area text an input leaves (row -1: none checked).
struct Shown {
    int row, column;
    const char* text;
};

// body runs on m inside a counting phase built with setup, the clock
// started fresh with hooks and the pointer hidden, as a run has them; the
// script is made to outlast it (an hour of virtual time).
inline void InRun(pc::sim::SimMachine& m, timebase::TimeBase& tb, screen::Screen& screen,
                  const timebase::PhaseSetup& setup, const timers::RunHooks& hooks,
                  const std::function<void(timebase::CountingPhase&, timers::HiddenPointer&)>& body) {
    m.Wait(pc::sim::Seconds(3600)).Call([] {});
    ASSERT_TRUE(m.RunUntilScriptEnd([&] {
        auto pointer = screen::HidePointerFor(screen);
        timebase::CountingPhase phase(tb, setup);
        (void)timers::StartRunClock(phase, m, nullptr, hooks, hooks);
        body(phase, pointer);
        phase.End();
    })) << "the script ended before the stages did";
}

// Time going on after an input for span, no key coming: a refresh at each
// system timer tick, which steps a beep as the run's waits do.
template <class Stages>
void WaitsAfter(pc::sim::SimMachine& m, Stages& stages, pc::Nanos span) {
    const pc::Nanos until = m.Now() + span;
    while (m.Now() < until) {
        (void)stages.Refresh();
        m.IdleForTick(pc::kIrqTimer);
    }
}

// The next key the run's key actions posted, taken as the skeleton takes
// it, waiting as the run waits (still before the start; refreshing and
// idling after it) until the moment until at the latest: kMailNone when
// none came by then.
template <class Stages>
timebase::PostedKey TakePostedKey(pc::sim::SimMachine& m, timebase::TimeBase& tb, Stages& stages, bool started,
                                  pc::Nanos until) {
    timebase::PostedKey key{};
    while ((key = tb.TakeKey()).key == timebase::kMailNone && m.Now() < until) {
        if (!started) {
            tb.IdleStill();
            continue;
        }
        (void)stages.Refresh();
        if constexpr (requires { stages.Idle(); }) {
            stages.Idle();
        } else {
            m.IdleForDisplay();
        }
    }
    return key;
}

// A key passed on as the skeleton passes it: before the start only a start
// key, to Started; after it every key, to Key.
template <class Stages>
void PassKey(Stages& stages, bool& started, const timebase::PostedKey& key) {
    if (key.key == timebase::kMailNone) return;
    if (started) {
        stages.Key(key);
    } else if (stages.IsStartKey(key)) {
        stages.Started(key);
        started = true;
    }
}

// The key of the last event of kind figure in a run's journal (0: none).
inline uint8_t LastEvent(const timers::RunJournalRecord& record, timers::EventFigure figure) {
    uint8_t last = 0;
    for (const timers::RunEvent event : timers::RunEvents(record, figure)) last = event.key;
    return last;
}
// The number of events of kind figure in a run's journal.
inline size_t EventCount(const timers::RunJournalRecord& record, timers::EventFigure figure) {
    size_t count = 0;
    for (const timers::RunEvent event : timers::RunEvents(record, figure)) {
        (void)event;
        ++count;
    }
    return count;
}

}  // namespace stage_test
