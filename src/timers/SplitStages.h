// The stages of a Split Timer run, as the run skeleton calls them: S starts
// the run and then switches between the two events, C counts an item of
// Event No. 2 while it runs, H halts the run, and the switch that fills the
// table halts it too. Keys come through the BIOS: Escape is told by its
// character, every other key by its capital letter. The record, the drawing
// and the journal's state are the Split Timer's; these stages decide when
// each changes.
#pragma once

#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"
#include "timers/SplitTimer.h"
#include "timers/TimerShared.h"

namespace timers {

class SplitStages {
public:
    // A run not started yet, or a continued one (started, halted or not).
    SplitStages(SplitTimer& timer, timebase::CountingPhase& phase, HiddenPointer& hiddenPointer, bool started,
                bool over);

    // ---- The skeleton's stages ----

    // The next key the run has a use for: S or Escape before the start, S,
    // C, H or Escape after it; the others are passed over at once.
    timebase::PostedKey NextKey();
    bool IsStartKey(const timebase::PostedKey& key) const { return key.key == 'S'; }
    void Started(const timebase::PostedKey& key);
    void Refresh();
    void Key(const timebase::PostedKey& key);
    bool Over() const { return over_; }
    void Discarding();
    void Discarded();
    void Ended();
    RunJournalRecord JournalState() const;

private:
    SplitTimer& timer_;
    timebase::CountingPhase& phase_;
    HiddenPointer& hiddenPointer_;
    bool started_;
    bool over_;
};

}  // namespace timers
