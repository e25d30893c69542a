// The Life display's data: the name, the birth moment, the lived-time
// counter and its two flags, the time-lived computation and the
// once-a-second update that the clock update drives.
#pragma once

#include <cstdint>

#include "datescreens/DateEntry.h"

namespace datescreens {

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

struct LifeState {
    uint16_t nameLength = 0;
    char name[kLifeNameWidth + 1] = {};
    // The counter's days; its hours, minutes and seconds are the entry's
    // entryHour, entryMinute and entrySecond while the display runs.
    uint32_t livedDays = 0;
    bool lifeRunning = false;  // the clock update advances the counter
    bool lifeChanged = false;  // set by the clock update, cleared by the redraw
    // The accepted birth moment the counter counts from.
    uint32_t birthJulianDay = 0;
    TimeOfDay birthTime{};
    // The clock reading (date and time) the counter was last brought up to.
    uint32_t lastJulianDay = 0;
    TimeOfDay lastReading{};
};

// The time lived from the life's birth moment to the given date and time;
// zero when that moment lies before the birth (a clock set back).
LivedTime LivedUntil(const LifeState& life, uint32_t todayJulianDay, const TimeOfDay& now);

// Brings the counter to the given moment: days into livedDays, the rest into
// the entry's hours, minutes and seconds.
void SetLivedTime(LifeState& life, DateEntryState& entry, uint32_t todayJulianDay, const TimeOfDay& now);

// Called by the clock update each time it shows a new Real Time Clock
// second, with today's date (already rebuilt) and the reading. While the
// display runs, the counter is worked out afresh from the birth moment, so
// it always equals the time from the birth to the clock shown, whatever
// seconds went by unseen, and is marked for redraw; a reading equal to the
// last one changes nothing.
void AdvanceLife(LifeState& life, DateEntryState& entry, uint32_t todayJulianDay, const TimeOfDay& reading);

}  // namespace datescreens
