// The stages of the Down Timer's game clock, as the run skeleton calls
// them: S starts the clock, T stops it for a timeout and R runs it again
// from the time left, each only in its state; the run ends at the zero. The
// drawing and the journal's events are the Down Timer's; these stages
// decide when each happens.
#pragma once

#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/DownTimer.h"
#include "timers/RunJournal.h"

namespace timers {

class DownGameStages {
public:
    // A clock not yet started, or a continued one: started, and with its
    // zero shown before (zeroHeard: the run is over, its beep not heard again).
    DownGameStages(DownTimer& timer, timebase::CountingPhase& phase, bool started, bool zeroHeard);

    // ---- The skeleton's stages ----

    // The next key that acts now: S before the start, then T while the
    // clock runs and R while it is stopped; Escape always.
    timebase::PostedKey NextKey();
    bool IsStartKey(const timebase::PostedKey& key) const { return key.key == timebase::kMailS; }
    void Started(const timebase::PostedKey& key);
    // True when the clock's zero came (and was not shown before).
    bool Refresh();
    void Key(const timebase::PostedKey& key);
    bool Over() const { return zeroSeen_; }
    void Idle();
    void Discarding();
    void Discarded();
    void Ended();
    const RunJournalRecord& JournalState() const;

private:
    DownTimer& timer_;
    timebase::CountingPhase& phase_;
    timebase::TimeBase& tb_;
    bool started_;
    bool zeroHeard_;  // a continued clock's zero was shown before
    bool zeroSeen_;
};

}  // namespace timers
