// The stages of one game, as the run skeleton calls them: which key acts in
// which state of the game (S in the ready state and between quarters, T
// while the clock runs, R while it stands), what the ticks bring (the
// quarter's zero, the two-minute warning), and the waits between. The
// drawing, the quarters' times and the journal's changes are the Game
// Timer's; these stages decide when each happens.
#pragma once

#include <cstdint>
#include <optional>

#include "screen/Input.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/GameTimer.h"
#include "timers/RunJournal.h"
#include "timers/TimerShared.h"

namespace timers {

class GameStages {
public:
    // A game in state at (Stopped counts as Running: a quarter under way
    // with its clock stopped); between quarters the pointer shows and the
    // bars take clicks.
    GameStages(GameTimer& timer, timebase::CountingPhase& phase, HiddenPointer& hiddenPointer, GameAt at);

    GameAt At() const { return at_; }

    // ---- The skeleton's stages ----

    // The next key that acts now: between quarters through the common input
    // wait (S, a click on Start, Escape); otherwise from the BIOS, with the
    // screen clock served while none waits.
    timebase::PostedKey NextKey();
    bool IsStartKey(const timebase::PostedKey& key) const { return key.key == kChangeStart; }
    void Started(const timebase::PostedKey& key);
    // True when the ticks changed the game (the zero, the warning stop).
    bool Refresh();
    void Key(const timebase::PostedKey& key);
    bool Over() const { return at_ == GameAt::Over; }
    void Idle();
    void Discarding();
    void Discarded();
    void Ended();
    const RunJournalRecord& JournalState() const;

private:
    void EnterBetween();
    void LeaveBetween();
    void StartQuarter(TimeValue moment);

    GameTimer& timer_;
    timebase::CountingPhase& phase_;
    HiddenPointer& hiddenPointer_;
    timebase::TimeBase& tb_;
    GameAt at_;  // Ready, Running (its clock running or stopped), Between or Over
    std::optional<screen::CommandBarPanel> panel_{};
};

}  // namespace timers
