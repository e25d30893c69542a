// A timer of one event on the run skeleton: 1 starts it, 1 stops it,
// Escape drops the run. The key and tick actions run in the interrupt
// context and only count and post; the foreground draws.
#pragma once

#include <atomic>
#include <cstdint>

#include "context/ScreenContext.h"
#include "core/WideArithmetic.h"
#include "screen/Screen.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"
#include "timers/RunSkeleton.h"

namespace timers {

// What the interrupt context shares with the foreground.
struct DemoTimerState {
    std::atomic<bool> counting{false};    // writer: the key action
    std::atomic<core::TimeValue> sum{0};  // writer: the tick action
    std::atomic<bool> refresh{false};     // set by the tick action, taken by the foreground
};

class DemoTimer {
public:
    explicit DemoTimer(const context::ScreenContext& context);
    DemoTimer(const DemoTimer&) = delete;
    DemoTimer& operator=(const DemoTimer&) = delete;

    // One run at level, from the clock start to the stop key or Escape.
    RunOutcome TimeRun(timebase::Precision level);

private:
    struct Stages;
    static void KeyAction(void* context, uint8_t scan);
    static void TickAction(void* context, core::TimeValue increment);
    void ShowElapsed(core::TimeValue t);

    context::ScreenContext context_;
    screen::Screen& screen_;
    DemoTimerState state_;
    // The hooks belong to the timer: they outlive the phase.
    timebase::KeyHook keyHook_{&KeyAction, this};
    timebase::TickHook tickHook_{&TickAction, this};
    RunJournal journal_;
    RunJournalRecord journalRecord_;
    int64_t sleptAtStart_ = 0;
    bool stopped_ = false;
};

}  // namespace timers
