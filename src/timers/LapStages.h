// The stages of a Lap Timer run, as the run skeleton calls them: S starts
// the run (its key action stamps it), each L takes a lap, and S again, or
// the 1,024th lap, stops it. The key actions decide in the interrupt what a
// key is (LapTimer.cpp); the laps, the drawing and the journal's state are
// the Lap Timer's; these stages decide when each changes.
#pragma once

#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/LapTimer.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

class LapStages {
public:
    // A run not started yet, or a continued one: stopped (at stoppedAt) or not.
    LapStages(LapTimer& timer, timebase::CountingPhase& phase, timebase::Precision level, HiddenPointer& hiddenPointer,
              bool stopped, TimeValue stoppedAt);

    // ---- The skeleton's stages ----

    bool IsStartKey(const timebase::PostedKey& key) const { return key.key == timebase::kMailS; }
    void Started(const timebase::PostedKey& key);
    void Refresh();
    void Key(const timebase::PostedKey& key);
    bool Over() const { return stopped_; }
    void Discarded();
    void Ended();
    RunJournalRecord JournalState() const;

private:
    LapTimer& timer_;
    timebase::CountingPhase& phase_;
    timebase::Precision level_;
    HiddenPointer& hiddenPointer_;
    bool stopped_;
    TimeValue stoppedAt_;
};

}  // namespace timers
