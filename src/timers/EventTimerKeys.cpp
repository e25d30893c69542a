// The Event Timers' tick and key actions (interrupt context).
#include "timers/EventTimerKeys.h"

#include "pc/Keys.h"

namespace timers {

namespace {

using core::TimeValue;
using pc::scan::kScanB;
using pc::scan::kScanEsc;
using pc::scan::kScanS;
using pc::scan::kScanT;


// The separate load and store are enough because only key actions write the counting flags.
// Returns the new value.
bool Toggle(std::atomic<bool>& flag) {
    const bool now = !flag.load();
    flag.store(now);
    return now;
}


}  // namespace

// Clears the counting flags because the key actions invert them: a flag left true from the last
// run would make the first start key stop its timer. Start moments and snapshots keep their old
// values until a key action writes them.
void EventTimerState::Reset() {
    running1.store(false);
    running2.store(false);
    counting1.store(false);
    counting2.store(false);
    phase1.store(TimerPhase::NotStarted);
    phase2.store(TimerPhase::NotStarted);
    sum1.store(0);
    sum2.store(0);
    lapSum.store(0);
    refresh.store(false);
}

// The hooks stand in the order of EventKeyStage, since Hook() uses the stage as index. Each
// carries this object's address as its context.
EventTimerKeys::EventTimerKeys(timebase::TimeBase& timeBase, EventTimerState& state)
    : timeBase_(timeBase),
      state_(state),
      hooks_{timebase::KeyHook{&StartKeys, this}, timebase::KeyHook{&UpRunningKeys, this},
             timebase::KeyHook{&RaceWaitingKeys, this}, timebase::KeyHook{&RaceRunningKeys, this}},
      tick_{&TickAction, this} {}

void EventTimerKeys::TickAction(void* context, TimeValue increment) {
    EventTimerState& s = static_cast<EventTimerKeys*>(context)->state_;
    // One writer for each sum: a load and a release store are enough (the
    // foreground only reads them, each whole).
    constexpr auto kMine = std::memory_order_relaxed;
    // Release order makes whatever was stored before visible to a reader that sees the new value.
    constexpr auto kPublish = std::memory_order_release;
    bool counted = false;
    if (s.counting1.load()) {
        s.sum1.store(s.sum1.load(kMine) + increment, kPublish);
        counted = true;
    }
    if (s.counting2.load()) {
        s.sum2.store(s.sum2.load(kMine) + increment, kPublish);
        s.lapSum.store(s.lapSum.load(kMine) + increment, kPublish);
        counted = true;
    }
    // Set after the sums, so a foreground that finds the flag set through TakeRefresh reads sums
    // at least as new as that tick's.
    if (counted) s.refresh.store(true, kPublish);
}

// Every key action posts; the time base drops a key that finds the mailbox
// full before it comes here, so the flags never run ahead of what the
// foreground was told.

void EventTimerKeys::StartKeys(void* context, uint8_t scan) {
    auto* self = static_cast<EventTimerKeys*>(context);
    if (timebase::IsKeyRelease(scan)) return;
    EventTimerState& s = self->state_;
    // Read once, so the stored start moment and the posted clock are the same figure.
    const TimeValue clock = self->timeBase_.state.runningClock.load();
    if (scan == kScanB) {
        // One moment serves both timers here. In this stage timer 2's start also goes to
        // startMoment; startMoment2 is written in the running stage.
        s.startMoment.store(clock);
        Toggle(s.counting1);
        Toggle(s.counting2);
        self->timeBase_.PostFromKeyHook(timebase::kMailB, clock, 0);
    } else if (IsTimerKey1(scan)) {
        s.startMoment.store(clock);
        Toggle(s.counting1);
        self->timeBase_.PostFromKeyHook(timebase::kMail1, clock, 0);
    } else if (IsTimerKey2(scan)) {
        s.startMoment.store(clock);
        Toggle(s.counting2);
        self->timeBase_.PostFromKeyHook(timebase::kMail2, clock, 0);
    } else if (scan == kScanEsc) {
        // Escape leaves the counting flags alone, so a counting timer goes on until the foreground
        // ends the phase.
        self->timeBase_.PostFromKeyHook(timebase::kMailEscape, clock, 0);
    }
}

// Each key inverts its timer's flag, so it stops a counting timer and starts one that stands
// still, whose sum then goes on from where it was. The snapshot is the sum before the change: with
// sum1 at 50,000,000 (5 ms), key 1 stores and posts 50,000,000 and clears counting1.
void EventTimerKeys::UpRunningKeys(void* context, uint8_t scan) {
    auto* self = static_cast<EventTimerKeys*>(context);
    if (timebase::IsKeyRelease(scan)) return;
    EventTimerState& s = self->state_;
    const TimeValue clock = self->timeBase_.state.runningClock.load();
    if (IsTimerKey1(scan)) {
        const TimeValue snapshot = s.sum1.load();
        s.startMoment.store(clock);
        s.snapshot1.store(snapshot);
        Toggle(s.counting1);
        self->timeBase_.PostFromKeyHook(timebase::kMail1, clock, snapshot);
    } else if (IsTimerKey2(scan)) {
        const TimeValue snapshot = s.sum2.load();
        s.startMoment2.store(clock);
        s.snapshot2.store(snapshot);
        Toggle(s.counting2);
        self->timeBase_.PostFromKeyHook(timebase::kMail2, clock, snapshot);
    } else if (scan == kScanEsc) {
        self->timeBase_.PostFromKeyHook(timebase::kMailEscape, clock, 0);
    }
}

// Uses timer 1 alone; the 1, 2 and B keys do nothing in this stage.
void EventTimerKeys::RaceWaitingKeys(void* context, uint8_t scan) {
    auto* self = static_cast<EventTimerKeys*>(context);
    if (timebase::IsKeyRelease(scan)) return;
    EventTimerState& s = self->state_;
    const TimeValue clock = self->timeBase_.state.runningClock.load();
    if (scan == kScanS) {
        s.startMoment.store(clock);
        Toggle(s.counting1);
        self->timeBase_.PostFromKeyHook(timebase::kMailS, clock, 0);
    } else if (scan == kScanEsc) {
        self->timeBase_.PostFromKeyHook(timebase::kMailEscape, clock, 0);
    }
}

void EventTimerKeys::RaceRunningKeys(void* context, uint8_t scan) {
    auto* self = static_cast<EventTimerKeys*>(context);
    if (timebase::IsKeyRelease(scan)) return;
    EventTimerState& s = self->state_;
    const TimeValue clock = self->timeBase_.state.runningClock.load();
    if (scan == kScanT) {
        // T leaves counting1 as it is, so several finishes can be taken in one run. A later T
        // overwrites snapshot1, but each posted message carries its own figure.
        const TimeValue snapshot = s.sum1.load();
        s.snapshot1.store(snapshot);
        self->timeBase_.PostFromKeyHook(timebase::kMailT, clock, snapshot);
    } else if (scan == kScanS) {
        // Posts no elapsed time: sum1 holds it and stands still while counting1 is false.
        // startMoment keeps the moment of the start.
        Toggle(s.counting1);
        self->timeBase_.PostFromKeyHook(timebase::kMailS, clock, 0);
    } else if (scan == kScanEsc) {
        self->timeBase_.PostFromKeyHook(timebase::kMailEscape, clock, 0);
    }
}

}  // namespace timers
