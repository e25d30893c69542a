// The Life display's data: the name, the lived-time counter and its two
// flags, the time-lived computation and the once-a-second advance that the
// clock update drives.
#pragma once

#include <cstdint>

#include "datescreens/DateEntry.h"

namespace dates {

constexpr int kLifeNameWidth = 25;

// A time of day as the clock update last read it.
struct TimeOfDay {
    uint16_t hours = 0, minutes = 0, seconds = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// Days, hours, minutes and seconds lived.
struct LivedTime {
    uint32_t days = 0;
    uint16_t hours = 0, minutes = 0, seconds = 0;
    bool operator==(const LivedTime&) const = default;
};

// The time lived from a birth moment to now; the birth moment is not later
// than now (the caller checks that first).
LivedTime ComputeLivedTime(uint32_t birthJulianDay, const TimeOfDay& birth, uint32_t todayJulianDay,
                           const TimeOfDay& now);

// One second more on a lived-time counter (seconds into minutes at 60,
// minutes into hours at 60, hours into days at 24).
void AddSecond(LivedTime& lived);

struct LifeState {
    uint16_t nameLength = 0;
    char name[kLifeNameWidth + 1] = {};
    // The counter's days; its hours, minutes and seconds are the entry's
    // entryHour, entryMinute and entrySecond while the display runs.
    uint32_t livedDays = 0;
    bool lifeRunning = false;  // the clock update advances the counter
    bool lifeChanged = false;  // set by the clock update, cleared by the redraw
    // The clock reading the counter was last brought up to.
    TimeOfDay lastReading{};
};

// Called by the clock update each time it sees the Real Time Clock's second
// change, with the new reading. While the display runs, the counter gains
// one second and is marked for redraw; a reading equal to the one the
// counter was last advanced for changes nothing, so a second is never
// counted twice.
void AdvanceLife(LifeState& life, DateEntryState& entry, const TimeOfDay& reading);

}  // namespace dates
