// The "Synchronize Real Time Clock" screen, offered before every calibration
// and timing run: the user sets the clock's date and time to an outside
// reference at the moment Enter is pressed, or leaves it alone with Skip.
#pragma once

#include <cstdint>

#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/RtcClock.h"

namespace calibration {

using timebase::RtcClock;

// Help topic of the screen.
constexpr uint16_t kSyncHelpTopic = 14;
// The set state's panel: Enter, Quit and Do Again.
constexpr datescreens::PanelMask kSyncSetMask{0, 0, 1, 1, 0, 0, 1, 0};

// Callers abandon their run on these ending keys (Esc, or Q / q), and go on
// after Enter or Skip.
bool SyncAbandons(uint16_t key);

class ClockSynchronizer {
public:
    ClockSynchronizer(pc::Machine& machine, screen::Input& input, datescreens::DateEntry& entry, RtcClock& clock,
                      dates::DateRecord& currentDate);

    // Runs the screen and returns the key that ended it: Enter, Esc, Q/q
    // (from the entry or the set state) or S/s (Skip, the clock untouched).
    uint16_t SynchronizeClock();

private:
    // Writes the entered time, then the entered date, to the clock (BCD).
    void SetClockFromEntry();
    // Reads the clock and, when its time differs from the one shown, shows
    // its date and time in the entry window.
    void RefreshShownClock();
    // Reads the clock, leaving the caller's change-only choice as it was.
    void ReadClock();

    pc::Machine& machine_;
    screen::Input& input_;
    screen::Screen& screen_;
    datescreens::DateEntry& entry_;
    RtcClock& clock_;
    dates::DateRecord& currentDate_;
    screen::WindowRecord workArea_;
    // The RTC time the set state shows.
    pc::RtcTimeBcd shown_{};
};

}  // namespace calibration
