// The stamps and intervals of the records and their reports: the date and
// time of a clock start plus a moment, with the midnight and month carries,
// and the interval text of an elapsed time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Layouts.h"
#include "core/WideArithmetic.h"
#include "dates/DateArithmetic.h"

namespace records {

using core::TimeValue;

// The clock start of a run: the Real Time Clock's day number and time of day
// at the second the running clock was zeroed.
struct ClockStart {
    uint32_t day = 0;
    uint32_t hours = 0, minutes = 0, seconds = 0;
};

// A stamp: the date "04 JUL 1995" and the time "hh:mm:ss." with 2, 4 or 10
// fraction digits, of the clock start plus a moment.
struct StampTexts {
    core::FixedText<dates::kStandardDateWidth> date;
    core::StampTimeText time;
};
// Seconds and minutes carry into the minutes and hours, the hours into days,
// and the date follows the day number across months and years.
StampTexts MakeStamp(const ClockStart& start, TimeValue moment, int fractionDigits, const core::Separators& separators);

// The interval text: hours (the last 6 characters of the grouped count of
// their last five digits) in positions 0..5, the time separator, minutes,
// the time separator, seconds, a full stop and 2, 4 or 10 fraction digits.
constexpr size_t kIntervalHoursWidth = 6;
constexpr size_t kIntervalFixedWidth = 13;
constexpr size_t kIntervalTextWidth = kIntervalFixedWidth + 10;
struct IntervalTextField {
    std::array<char, kIntervalTextWidth + 1> text{};
    size_t length = 0;
    IntervalTextField() {
        text.fill(' ');
        text[kIntervalTextWidth] = '\0';
    }
    const char* c_str() const { return text.data(); }
};
// Writes to - from (unsigned, wrapping) into field. When the hours are zero
// positions 0..5 are left as they were and the result is false.
bool IntervalText(TimeValue from, TimeValue to, int fractionDigits, const core::Separators& separators,
                  IntervalTextField& field);

}  // namespace records
