/*
 * Carries the changes of one lap run into the Lap Timer's own record, screen and flags as posted
 * keys and ticks come in. The stop is held here in stopped_ and stoppedAt_, which Over and
 * JournalState read; the laps stay in the timer's record_.
 */
#include "timers/LapStages.h"

namespace timers {

LapStages::LapStages(LapTimer& timer, timebase::CountingPhase& phase, timebase::Precision level,
                     HiddenPointer& hiddenPointer, bool stopped, TimeValue stoppedAt)
    : timer_(timer),
      phase_(phase),
      level_(level),
      hiddenPointer_(hiddenPointer),
      stopped_(stopped),
      stoppedAt_(stoppedAt) {}

void LapStages::Started(const timebase::PostedKey& key) {
    // The running hook goes in first, so that the next key is taken by it.
    phase_.SetKeyAction(&timer_.runningHook_);
    phase_.MarkTimingStart();
    timer_.unfiled_ = true;
    timer_.startMoment_ = key.moment;
    timer_.ShowStartStamp(key.moment);
    timer_.DrawRunningBars();
}

void LapStages::Refresh() {
    // The flag is cleared before the times are read, so a tick landing in between sets it again
    // and the next call draws it.
    if (!timer_.refresh_.exchange(false)) return;
    // The lap start first: the elapsed time read after it is never behind it.
    const TimeValue lapStart = timer_.lapStart_.load();
    const TimeValue elapsed = timer_.elapsed_.load();
    timer_.ShowElapsed(elapsed, elapsed - lapStart);
}

void LapStages::Key(const timebase::PostedKey& key) {
    if (key.key == kMailL) {
        timer_.RecordLap(key.moment);
        // The counter is the index of the next lap: storing lap 1,024 leaves it at 1,025, and the
        // run stops at that lap's moment without an S.
        if (timer_.record_.counter == records::kMaxLaps + 1) {
            stoppedAt_ = key.moment;
            stopped_ = true;
        }
    }
    if (key.key == timebase::kMailS) {
        stoppedAt_ = key.moment;
        stopped_ = true;
    }
}

void LapStages::Discarded() {
    timer_.unfiled_ = false;
    RemoveDivider(timer_.screen_);
    hiddenPointer_.Restore();
}

void LapStages::Ended() {
    records::LapRecord& record = timer_.record_;
    // Prt File may overwrite record_ later; the journal of the results is written from this copy.
    timer_.shown_ = record;
    timer_.stoppedAt_ = stoppedAt_;
    timer_.ShowElapsed(record.Laps() > 0 ? record.lapMoment : stoppedAt_, 0);
    for (size_t i = 0; i < kLapBars; ++i) timer_.finishedBars_[i].enabled = true;
    timer_.screen_.ClearWindow(kCommandBarArea);
    DrawBars(timer_.screen_, timer_.finishedBars_);
    hiddenPointer_.Restore();
    ShowSuspendNotice(timer_.context_.input, phase_.AsleepSinceStart(), timer_.context_.separators);
}

RunJournalRecord LapStages::JournalState() const {
    return timer_.JournalState(level_, stopped_, stoppedAt_, timer_.record_);
}

}  // namespace timers
