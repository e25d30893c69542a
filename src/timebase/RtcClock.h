// Reading the Real Time Clock for the rest of the program: the time of day
// with the clock text's time part, and the date with its weekday, written
// into the current date and the clock text's date part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dates/DateArithmetic.h"
#include "pc/Machine.h"

namespace timebase {

// The clock text: 32 characters, CP437, NUL-terminated.
//   0..8   weekday name, right-aligned   9 blank
//   10..11 day                           12 blank
//   13..16 month abbreviation + blank    17..20 year
//   21 blank, 22 "\xFE", 23 blank,       24..31 hh:mm:ss (country separator)
constexpr size_t kClockTextLength = 32;
constexpr size_t kClockTimeOffset = 24;

struct RtcClock {
    // Fields of the last time reading.
    uint16_t hours = 0, minutes = 0, seconds = 0;
    // When set, the time text is rewritten only when the units digit of the
    // seconds differs from the one in the text.
    bool changeOnly = false;
    std::array<char, kClockTextLength + 1> text{};

    RtcClock() { SetTimeSeparator(':'); }
    // Blanks the text and places "\xFE" and the two time separators.
    void SetTimeSeparator(char separator);
    const char* Text() const { return text.data(); }
    const char* TimeText() const { return text.data() + kClockTimeOffset; }
};

enum class RtcTimeRead : uint8_t {
    Failed,     // the clock is not running: nothing changed
    Unchanged,  // change-only and the same second: nothing changed
    Changed,    // fields and time text rewritten
};

// INT 1Ah function 02h.
RtcTimeRead ReadRtcTime(pc::Machine& machine, RtcClock& clock);

// INT 1Ah function 04h. Stores day, month and year (century x 100 + year)
// into currentDate and completes its derived fields, and writes the date
// part of the clock text. False when the read failed (nothing changed).
bool ReadRtcDate(pc::Machine& machine, RtcClock& clock, dates::DateRecord& currentDate);

// Zeller's congruence: 0 = Saturday .. 6 = Friday.
uint16_t ZellerWeekday(uint32_t day, uint32_t month, uint32_t year);
// " SATURDAY" .. "   FRIDAY", nine characters, indexed by ZellerWeekday.
const char* ClockWeekdayName(uint16_t zellerWeekday);

}  // namespace timebase
