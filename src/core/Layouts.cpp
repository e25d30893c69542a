/*
 * Turns counts, rates and times into fixed-width text with the caller's separators. The number
 * overloads first make a DigitField and pass it to the digit overloads; the grouped ones all end
 * in Grouped, which walks a layout table. Results in a TextField are right-aligned behind blanks,
 * so callers take the tail they need. Clock and lap times instead start from the templates of
 * MakeTimeTemplates and have their digits written over them. Fractions are cut off, not rounded,
 * except in FormatAsleepSeconds.
 */
#include "core/Layouts.h"

#include <algorithm>

namespace core {

namespace {

// One position of a grouped layout: a digit index (0..19 of the 20-digit
// field), or one of the markers below.
constexpr int kThousands = -1;
constexpr int kDecimal = -2;

// Each entry of positions describes one character, from left to right. Entries before lead or from
// width on are not read, so their zeros do not mean digit 0.
struct GroupedLayout {
    size_t width;  // characters of the layout (the tail of the text field)
    size_t lead;   // leading fixed blanks before the grouped part
    int positions[26];
};

// 10-digit field d1..d10 are digits 10..19 of the 20-digit field.
constexpr GroupedLayout kCount10Layout{
    13, 0, {10, kThousands, 11, 12, 13, kThousands, 14, 15, 16, kThousands, 17, 18, 19}};

constexpr GroupedLayout kCount20Layout{
    26, 0, {0,  1,          kThousands, 2,  3,  4,          kThousands, 5,  6,  7,          kThousands, 8,  9,
            10, kThousands, 11,         12, 13, kThousands, 14,         15, 16, kThousands, 17,         18, 19}};

// The last four digits are decimals: with a point as decimal separator, 182065 is shown as
// 18.2065.
constexpr GroupedLayout kTickRateLayout{
    26, 0, {0,          kThousands, 1,  2,  3,          kThousands, 4,  5,  6,        kThousands, 7,  8,  9,
            kThousands, 10,         11, 12, kThousands, 13,         14, 15, kDecimal, 16,         17, 18, 19}};

// The last ten digits are decimals, so 15,000,000,000 is shown as 1.5000000000. The two lead
// positions stay blank and bring the text to the same 26 characters as the other long layouts.
constexpr GroupedLayout kSecondsLayout{
    26, 2, {0, 0, 0,        kThousands, 1,  2,  3,  kThousands, 4,  5,  6,  kThousands, 7,
            8, 9, kDecimal, 10,         11, 12, 13, 14,         15, 16, 17, 18,         19}};

TextField BlankField() {
    TextField field;
    for (size_t i = 0; i < kTextFieldWidth; ++i) field.text[i] = ' ';
    field.text[kTextFieldWidth] = '\0';
    return field;
}

// Works in three passes: digits, blanking, separators. In the 13-character layout 1234567 first
// reads 00000102340567, less its first zero; four blanks and 1,234,567 remain. A zero in a layout
// without a decimal position comes out entirely blank.
TextField Grouped(const GroupedLayout& layout, const DigitField& digits, const Separators& separators) {
    TextField field = BlankField();
    char* out = field.text.data() + (kTextFieldWidth - layout.width);
    // Digits as characters; separator positions first hold "0".
    for (size_t p = layout.lead; p < layout.width; ++p) {
        const int kind = layout.positions[p];
        if (kind == kDecimal) {
            out[p] = separators.decimal;
        } else if (kind == kThousands) {
            // The placeholder lets the blanking loop run on through separator positions; a real
            // separator here would stop it and leave zeros showing in front of the number.
            out[p] = '0';
        } else {
            out[p] = static_cast<char>('0' + digits.digits[static_cast<size_t>(kind)]);
        }
    }
    // Blank the leading zeros, never past the decimal separator.
    size_t p = layout.lead;
    while (p < layout.width && layout.positions[p] != kDecimal && out[p] == '0') {
        out[p] = ' ';
        ++p;
    }
    // The thousands separator goes wherever the lead was not blanked.
    for (; p < layout.width; ++p) {
        if (layout.positions[p] == kThousands) out[p] = separators.thousands;
    }
    return field;
}

// Writes the last two digits and no terminator: 7 gives 07 and 123 gives 23.
void PutTwo(char* out, uint32_t value) {
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

TextField FormatCount10(const DigitField& field, const Separators& separators) {
    return Grouped(kCount10Layout, field, separators);
}

TextField FormatCount10(uint32_t value, const Separators& separators) {
    return FormatCount10(ToDigits32(value, 10), separators);
}

// Keeps all leading zeros and uses no separators: 1234567890 gives 0001234567890.
TextField FormatPadded13(const DigitField& field) {
    TextField text = BlankField();
    char* out = text.text.data() + (kTextFieldWidth - kPadded13Width);
    out[0] = out[1] = out[2] = '0';
    for (int i = 0; i < 10; ++i) out[3 + i] = static_cast<char>('0' + field.Ten(i));
    return text;
}

TextField FormatPadded13(uint32_t value) { return FormatPadded13(ToDigits32(value, 10)); }

TextField FormatCount20(const DigitField& field, const Separators& separators) {
    return Grouped(kCount20Layout, field, separators);
}

TextField FormatCount20(uint64_t value, const Separators& separators) {
    return FormatCount20(ToDigits64(value, 20), separators);
}

TextField FormatTickRate(const DigitField& field, const Separators& separators) {
    return Grouped(kTickRateLayout, field, separators);
}

TextField FormatTickRate(TickRate rate, const Separators& separators) {
    return FormatTickRate(ToDigits64(rate, 20), separators);
}

TextField FormatSeconds(const DigitField& field, const Separators& separators) {
    return Grouped(kSecondsLayout, field, separators);
}

TextField FormatSeconds(TimeValue t, const Separators& separators) {
    return FormatSeconds(ToDigits64(t, 20), separators);
}

// Shows the low 14 digits as decimals after a fixed 0, so 50,000,000,000,000 gives
// 0.50000000000000. The value must be below 10^14, since the six digits above are not shown.
TextField FormatFineSeconds(const DigitField& field, const Separators& separators) {
    TextField text = BlankField();
    char* out = text.text.data() + (kTextFieldWidth - kFineSecondsWidth);
    out[0] = '0';
    out[1] = separators.decimal;
    for (int i = 0; i < 14; ++i) out[2 + i] = static_cast<char>('0' + field.digits[static_cast<size_t>(6 + i)]);
    return text;
}

TextField FormatFineSeconds(FineTimeValue fine, const Separators& separators) {
    return FormatFineSeconds(ToDigits64(fine, 20), separators);
}

TextField FormatTwoDigits(uint32_t value) {
    TextField text = BlankField();
    PutTwo(text.text.data() + (kTextFieldWidth - kTwoDigitsWidth), value);
    return text;
}

// The patterns must be at least as long as their fields, as fill copies kWidth characters
// unchecked. The lap time's point is fixed, while the short lap times take the caller's decimal
// separator.
TimeTemplates MakeTimeTemplates(const Separators& separators) {
    TimeTemplates templates;
    auto fill = [](auto& fixed, const char* pattern) {
        for (size_t i = 0; i < fixed.kWidth; ++i) fixed.text[i] = pattern[i];
        fixed.text[fixed.kWidth] = '\0';
    };
    fill(templates.clockTime, "00 00 00");
    fill(templates.lapTime, "       :  :  .    ");
    fill(templates.shortLapLow, "00 00 00 00");
    fill(templates.shortLapMedium, "00 00 00 0000");
    for (size_t p : kClockTimeSeparators) templates.clockTime.text[p] = separators.time;
    for (size_t p : kLapTimeSeparators) templates.lapTime.text[p] = separators.time;
    templates.lapTime.text[kLapTimePoint] = '.';
    for (size_t p : kShortLapSeparators) {
        templates.shortLapLow.text[p] = separators.time;
        templates.shortLapMedium.text[p] = separators.time;
    }
    templates.shortLapLow.text[kShortLapPoint] = separators.decimal;
    templates.shortLapMedium.text[kShortLapPoint] = separators.decimal;
    return templates;
}

FixedText<kClockTimeWidth> FormatClockTime(uint32_t hours, uint32_t minutes, uint32_t seconds,
                                           const Separators& separators) {
    FixedText<kClockTimeWidth> text = MakeTimeTemplates(separators).clockTime;
    PutTwo(text.text.data() + 0, hours);
    PutTwo(text.text.data() + 3, minutes);
    PutTwo(text.text.data() + 6, seconds);
    return text;
}

// The fraction counts units of 10^-10 second, and its leading digits are shown: 1234567890 with
// three digits ends in .123 and gives length 12. The point stays even with no digits, so the
// length is at least 9.
StampTimeText FormatStampTime(uint32_t hours, uint32_t minutes, uint32_t seconds, uint64_t fraction, int fractionDigits,
                              const Separators& separators) {
    if (fractionDigits < 0) fractionDigits = 0;
    if (fractionDigits > 10) fractionDigits = 10;
    StampTimeText text;
    char* out = text.text.data();
    PutTwo(out + 0, hours);
    out[2] = separators.time;
    PutTwo(out + 3, minutes);
    out[5] = separators.time;
    PutTwo(out + 6, seconds);
    out[8] = '.';
    const DigitField digits = ToDigits64(fraction, 10);
    for (int i = 0; i < fractionDigits; ++i)
        out[9 + i] = static_cast<char>('0' + digits.digits[static_cast<size_t>(10 + i)]);
    text.length = 9 + static_cast<size_t>(fractionDigits);
    for (size_t i = text.length; i < text.text.size(); ++i) out[i] = '\0';
    return text;
}

FixedText<kLapTimeWidth> FormatLapTime(TimeValue t, int fractionDigits, const Separators& separators) {
    FixedText<kLapTimeWidth> text = MakeTimeTemplates(separators).lapTime;
    const SplitTimeResult split = SplitTime(t);
    const HoursMinutesSecondsResult hms = HoursMinutesSeconds(split.seconds);
    char* out = text.text.data();
    // Hours: the last 7 characters of the grouped count of their last six
    // digits, with at least two digits.
    const TextField hours = FormatCount10(ToDigits32(hms.hours, 6), separators);
    for (size_t i = 0; i < 7; ++i) out[i] = hours.Tail(7)[i];
    // FormatCount10 blanks leading zeros and leaves nothing of a zero, so these two lines put them
    // back: 5 hours end in 05 and none in 00.
    if (hms.hours < 10) out[5] = '0';
    if (hms.hours == 0) out[6] = '0';
    PutTwo(out + 8, hms.minutes);
    PutTwo(out + 11, hms.seconds);
    const DigitField fraction = ToDigits64(split.fraction, 10);
    // Only two or four decimals are possible, so a request for 3 gives 4. With two, the zero bytes
    // end the text early.
    const int shown = fractionDigits <= 2 ? 2 : 4;
    for (int i = 0; i < 4; ++i) {
        out[14 + i] = i < shown ? static_cast<char>('0' + fraction.digits[static_cast<size_t>(10 + i)]) : '\0';
    }
    return text;
}

// Has room for two hour digits only, so 123 hours show as 23. The medium template serves both
// precisions, because the low one has its separators at the same places.
FixedText<kShortLapMediumWidth> FormatShortLapTime(TimeValue t, int fractionDigits, const Separators& separators) {
    const TimeTemplates templates = MakeTimeTemplates(separators);
    FixedText<kShortLapMediumWidth> text;
    for (size_t i = 0; i <= kShortLapMediumWidth; ++i) text.text[i] = templates.shortLapMedium.text[i];
    const SplitTimeResult split = SplitTime(t);
    const HoursMinutesSecondsResult hms = HoursMinutesSeconds(split.seconds);
    char* out = text.text.data();
    PutTwo(out + 0, hms.hours);
    PutTwo(out + 3, hms.minutes);
    PutTwo(out + 6, hms.seconds);
    const DigitField fraction = ToDigits64(split.fraction, 10);
    const int shown = fractionDigits <= 2 ? 2 : 4;
    for (int i = 0; i < 4; ++i) {
        out[9 + i] = i < shown ? static_cast<char>('0' + fraction.digits[static_cast<size_t>(10 + i)]) : '\0';
    }
    return text;
}

std::string FormatAsleepSeconds(int64_t nanos, const Separators& separators) {
    if (nanos < 0) nanos = 0;
    // Rounds half up to tenths: 1,250,000,000 ns is 12 tenths with 50,000,000 left over, so 13,
    // shown as 1.3. Testing the remainder avoids the overflow that adding half a tenth to a very
    // large nanos could cause.
    const int64_t tenths = nanos / 100'000'000 + (nanos % 100'000'000 >= 50'000'000 ? 1 : 0);
    std::string text;
    // One decimal is shown below 1,000,000 seconds; from there on whole seconds, with the tenths
    // dropped.
    if (tenths < 10'000'000) {
        text = std::to_string(tenths / 10);
        text += separators.decimal;
        text += static_cast<char>('0' + tenths % 10);
    } else {
        text = std::to_string(std::min<int64_t>(tenths / 10, 9'999'999'999));
    }
    return text;
}

}  // namespace core
