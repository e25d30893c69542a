#include "timers/DemoTimer.h"

#include "pc/Keys.h"
#include "screen/ScopedChange.h"
#include "timebase/CountingPhase.h"
#include "timers/TimerShared.h"

namespace timers {

namespace {
constexpr uint8_t kElapsedRow = 7;  // in the work area
}  // namespace

DemoTimer::DemoTimer(const context::ScreenContext& context)
    : context_(context), screen_(context.input.GetScreen()), journal_(context.machine, context.paths.runJournal) {}

// Interrupt context: no drawing, no allocation, no waiting. The time base
// passes a make code on only while the mailbox has room, so the post
// cannot fail and the state changes with it.
void DemoTimer::KeyAction(void* context, uint8_t scan) {
    auto* self = static_cast<DemoTimer*>(context);
    if (timebase::IsKeyRelease(scan)) return;
    timebase::TimeBase& tb = self->context_.timeBase;
    const core::TimeValue moment = tb.state.runningClock.load();
    if (scan == pc::scan::kScan1) {
        const bool stopping = self->state_.counting.load();
        self->state_.counting.store(!stopping);
        tb.PostFromKeyHook(timebase::kMail1, moment, stopping ? self->state_.sum.load() : 0);
    } else if (scan == pc::scan::kScanEsc) {
        tb.PostFromKeyHook(timebase::kMailEscape, moment, 0);
    }
}

void DemoTimer::TickAction(void* context, core::TimeValue increment) {
    DemoTimerState& s = static_cast<DemoTimer*>(context)->state_;
    if (!s.counting.load()) return;
    s.sum.store(s.sum.load() + increment);
    s.refresh.store(true);
}

void DemoTimer::ShowElapsed(core::TimeValue t) {
    ShowTimeRow(screen_, kElapsedRow, t, context_.timeBase.FractionDigits() == 2 ? 2 : 4, context_.separators);
}

// The stages the skeleton calls, in the foreground.
struct DemoTimer::Stages {
    DemoTimer& timer;
    timebase::CountingPhase& phase;
    timebase::Precision level;

    bool IsStartKey(const timebase::PostedKey& key) const { return key.key == timebase::kMail1; }
    void Started(const timebase::PostedKey& key) {
        phase.MarkTimingStart();  // a sleep before the start key is not timed
        // A timer of its own journals under its own RunKind; the sample
        // borrows the Up Timer's.
        timer.journalRecord_ = NewRunJournal(timer.context_, RunKind::Up, level, timer.sleptAtStart_, key.moment);
        AppendJournalKey(timer.journalRecord_, key);
    }
    void Refresh() {
        if (timer.state_.refresh.exchange(false)) timer.ShowElapsed(timer.state_.sum.load());
    }
    void Key(const timebase::PostedKey& key) {
        if (key.key != timebase::kMail1) return;
        timer.stopped_ = true;
        timer.ShowElapsed(key.snapshot);  // the sum at the stop key, whenever it is drawn
        AppendJournalKey(timer.journalRecord_, key);
    }
    bool Over() const { return timer.stopped_; }
    void Discarded() {}
    void Ended() { timer.journal_.Remove(); }  // the results are shown: the run is over
    const RunJournalRecord& JournalState() const { return timer.journalRecord_; }
};

RunOutcome DemoTimer::TimeRun(timebase::Precision level) {
    timebase::TimeBase& tb = context_.timeBase;
    state_.counting.store(false);
    state_.sum.store(0);
    stopped_ = false;
    tb.ResetTimerState();
    // The handlers count with the calibration record's figures (a timer
    // checks HasTimingData(level) before it gets here).
    tb.SetTickIncrements(context_.calibration.SecondsPerTick(timebase::Precision::Low),
                         context_.calibration.SecondsPerTick(timebase::Precision::Medium));
    screen_.ClearWindow(kWorkArea);
    // Hidden while the run times, shown again as it returns.
    auto pointer = screen::HidePointerFor(screen_);
    timebase::CountingPhase phase(tb, {level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
    ShowElapsed(0);  // in the level's digits, which the phase set
    // The hooks go in before the clock start, so no start key is lost to it.
    sleptAtStart_ = StartRunClock(phase, context_.machine, nullptr, {&tickHook_, &keyHook_}, {});
    Stages stages{*this, phase, level};
    return TimeRunSkeleton(phase, context_.machine, journal_, stages, RunStart::StartKey);
}

}  // namespace timers
