/*
 * Turns clock starts and running-clock moments into text. Both functions split a time into hours,
 * minutes, seconds and a fraction; MakeStamp then adds the clock start with carries up to the
 * date, while IntervalText writes the difference of two moments straight into the caller's field.
 */
#include "records/Stamps.h"

namespace records {

namespace {

// Ten is the most the fraction holds and the most an interval field has room for after its 13
// fixed characters.
int ClampDigits(int digits) { return digits < 0 ? 0 : (digits > 10 ? 10 : digits); }

}  // namespace

StampTexts MakeStamp(const ClockStart& start, TimeValue moment, int fractionDigits,
                     const core::Separators& separators) {
    const core::SplitTimeResult split = core::SplitTime(moment);
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);

    // One subtraction is enough, since 59 + 59 = 118, provided the start's seconds and minutes are
    // below 60. From 23:59:58, a moment of 3.5 s gives 61, so 1 and a carry; the minutes reach 60,
    // the hours 24, and the stamp is 00:00:01.5 on the next day.
    uint32_t seconds = start.seconds + hms.seconds;
    uint32_t carry = 0;
    if (seconds >= 60) {
        seconds -= 60;
        carry = 1;
    }
    uint32_t minutes = start.minutes + hms.minutes + carry;
    carry = 0;
    if (minutes >= 60) {
        minutes -= 60;
        carry = 1;
    }
    const uint32_t hours = start.hours + hms.hours + carry;
    // Hours can pass several midnights, so they are divided: 22 + 30 = 52 gives 2 days and 4
    // o'clock.
    const core::Quotient32 days = core::Divide64By32(hours, 24);

    StampTexts stamp;
    stamp.date = dates::StandardDateText(dates::DateFromJulianDay(start.day + days.quotient));
    stamp.time = core::FormatStampTime(days.remainder, minutes, seconds, split.fraction, ClampDigits(fractionDigits),
                                       separators);
    return stamp;
}

bool IntervalText(TimeValue from, TimeValue to, int fractionDigits, const core::Separators& separators,
                  IntervalTextField& field) {
    const int digits = ClampDigits(fractionDigits);
    const core::SplitTimeResult split = core::SplitTime(to - from);
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);
    char* out = field.text.data();

    const bool hadHours = hms.hours != 0;
    if (hadHours) {
        const core::TextField hours = core::FormatCount10(core::ToDigits32(hms.hours, 5), separators);
        const char* tail = hours.Tail(kIntervalHoursWidth);
        for (size_t i = 0; i < kIntervalHoursWidth; ++i) out[i] = tail[i];
    }
    const core::TextField minutes = core::FormatTwoDigits(hms.minutes);
    const core::TextField seconds = core::FormatTwoDigits(hms.seconds);
    out[6] = separators.time;
    out[7] = minutes.Tail(2)[0];
    out[8] = minutes.Tail(2)[1];
    out[9] = separators.time;
    out[10] = seconds.Tail(2)[0];
    out[11] = seconds.Tail(2)[1];
    out[12] = '.';
    // The ten fraction digits sit at positions 10 to 19. For 1,234,567,890 and two digits,
    // positions 10 and 11 give 12; the rest is cut off, not rounded.
    const core::DigitField fraction = core::ToDigits64(split.fraction, 10);
    for (int i = 0; i < digits; ++i) {
        out[kIntervalFixedWidth + static_cast<size_t>(i)] =
            static_cast<char>('0' + fraction.digits[static_cast<size_t>(10 + i)]);
    }
    field.length = kIntervalFixedWidth + static_cast<size_t>(digits);
    // At most position 23, the last of the array. The terminator also hides digits left by a
    // longer text written to the same field before.
    out[field.length] = '\0';
    return hadHours;
}

}  // namespace records
