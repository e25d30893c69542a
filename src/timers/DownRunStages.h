// The stages of a Down Timer run of one or two count-downs, as the run
// skeleton calls them: 1, 2 or B (both, before any start) starts a timer
// that is set and not started, each zero is shown with its beep as the
// ticks bring it, and the run ends when no timer runs. The drawing and the
// journal's events are the Down Timer's; these stages decide when each
// happens.
#pragma once

#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/DownTimer.h"
#include "timers/RunJournal.h"

namespace timers {

class DownRunStages {
public:
    DownRunStages(DownTimer& timer, timebase::CountingPhase& phase, timebase::Precision level);

    // ---- The skeleton's stages ----

    // A key that starts a timer now.
    bool IsStartKey(const timebase::PostedKey& key) const;
    void Started(const timebase::PostedKey& key);
    // True when a zero came (journalled).
    bool Refresh();
    void Key(const timebase::PostedKey& key);
    // No timer runs.
    bool Over() const;
    void Idle();
    void Discarded();
    void Ended();
    const RunJournalRecord& JournalState() const;

private:
    DownTimer& timer_;
    timebase::CountingPhase& phase_;
    timebase::Precision level_;
};

}  // namespace timers
