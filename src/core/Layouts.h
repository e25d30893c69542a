// Fixed-width text layouts of numbers and times, with the country's
// thousands, decimal and time separators.
//
// Every number layout writes a 26-character text field (plus NUL), right-
// aligned at its end: a 13-character layout occupies the last 13 positions,
// and a caller shows the last N characters (Tail). Positions before a
// layout's width are blank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/WideArithmetic.h"

namespace core {

// The country's separator characters (US forms by default).
struct Separators {
    char thousands = ',';
    char decimal = '.';
    char time = ':';
};

// A NUL-terminated text of exactly N characters.
template <size_t N>
struct FixedText {
    std::array<char, N + 1> text{};

    static constexpr size_t kWidth = N;
    const char* c_str() const { return text.data(); }
    std::string_view View() const { return std::string_view(text.data(), N); }
    // The last n characters (n <= N), NUL-terminated.
    const char* Tail(size_t n) const { return text.data() + (N - n); }
    std::string_view TailView(size_t n) const { return std::string_view(text.data() + (N - n), n); }
    // The text from position i on.
    const char* From(size_t i) const { return text.data() + i; }
    char operator[](size_t i) const { return text[i]; }
    bool operator==(const FixedText&) const = default;
};

constexpr size_t kTextFieldWidth = 26;
using TextField = FixedText<kTextFieldWidth>;

// Widths of the layouts (each is the tail of the text field).
constexpr size_t kCount10Width = 13;
constexpr size_t kPadded13Width = 13;
constexpr size_t kCount20Width = 26;
constexpr size_t kTickRateWidth = 26;
constexpr size_t kSecondsWidth = 26;
constexpr size_t kFineSecondsWidth = 16;
constexpr size_t kTwoDigitsWidth = 2;

// d1 , d2 d3 d4 , d5 d6 d7 , d8 d9 d10 from the 10-digit field; leading
// zeros blank, so zero is all blanks.
TextField FormatCount10(const DigitField& field, const Separators& separators);
TextField FormatCount10(uint32_t value, const Separators& separators);

// "000" then d1..d10 of the 10-digit field; no blanking, no separators.
TextField FormatPadded13(const DigitField& field);
TextField FormatPadded13(uint32_t value);

// d1 d2 , then six groups of three from the 20-digit field; zero is blank.
TextField FormatCount20(const DigitField& field, const Separators& separators);
TextField FormatCount20(uint64_t value, const Separators& separators);

// A TickRate: up to 16 integer digits grouped, the decimal separator at
// position 21, four decimals always shown. Usually shown as Tail(19).
TextField FormatTickRate(const DigitField& field, const Separators& separators);
TextField FormatTickRate(TickRate rate, const Separators& separators);

// A TimeValue in seconds: two blanks, ten integer digits grouped, the
// decimal separator at position 15, ten decimals always shown.
constexpr size_t kSecondsDecimalPosition = 15;
TextField FormatSeconds(const DigitField& field, const Separators& separators);
TextField FormatSeconds(TimeValue t, const Separators& separators);

// A FineTimeValue: "0", the decimal separator, d7..d20 (fourteen decimals),
// in the last 16 positions.
TextField FormatFineSeconds(const DigitField& field, const Separators& separators);
TextField FormatFineSeconds(FineTimeValue fine, const Separators& separators);

// Two digits with a leading zero ("00" for zero), in the last 2 positions.
TextField FormatTwoDigits(uint32_t value);

// ---------------------------------------------------------------------------
// Shared time templates. Start-up builds them once with the country's
// separators; the time texts below are written over copies of them.

// "00:00:00": hours, minutes, seconds (time separators at 2 and 5).
constexpr size_t kClockTimeWidth = 8;
constexpr size_t kClockTimeSeparators[2] = {2, 5};
// "       :  :  .    ": the lap-time (and finish-time) text (time separators
// at 7 and 10, a literal full stop at 13, four fraction digits at 14..17).
constexpr size_t kLapTimeWidth = 18;
constexpr size_t kLapTimeSeparators[2] = {7, 10};
constexpr size_t kLapTimePoint = 13;
// "00:00:00.00" and "00:00:00.0000": the lap box's short forms (time
// separators at 2 and 5, the decimal separator at 8).
constexpr size_t kShortLapLowWidth = 11;
constexpr size_t kShortLapMediumWidth = 13;
constexpr size_t kShortLapSeparators[2] = {2, 5};
constexpr size_t kShortLapPoint = 8;

struct TimeTemplates {
    FixedText<kClockTimeWidth> clockTime;
    FixedText<kLapTimeWidth> lapTime;
    FixedText<kShortLapLowWidth> shortLapLow;
    FixedText<kShortLapMediumWidth> shortLapMedium;
};
TimeTemplates MakeTimeTemplates(const Separators& separators);

// hh:mm:ss with the country's time separator (each value's last two digits).
FixedText<kClockTimeWidth> FormatClockTime(uint32_t hours, uint32_t minutes, uint32_t seconds,
                                           const Separators& separators);

// A stamp or interval time: hh:mm:ss, a literal full stop, then the first
// fractionDigits (0..10) of the ten fraction digits. The hours take two
// digits (their last two).
struct StampTimeText : FixedText<19> {
    size_t length = 0;  // characters used
};
StampTimeText FormatStampTime(uint32_t hours, uint32_t minutes, uint32_t seconds, uint64_t fraction, int fractionDigits,
                              const Separators& separators);

// The lap-time text of a TimeValue in the template "       :  :  .    ":
// hours right-aligned in positions 0..6 with the thousands separator and
// at least two digits, minutes, seconds, a full stop and the first 2 or 4
// fraction digits, truncated. With 2 digits only the first 16 characters
// are used (positions 16 and 17 are NUL).
FixedText<kLapTimeWidth> FormatLapTime(TimeValue t, int fractionDigits, const Separators& separators);

// The lap box's short form: the hours' last two digits, minutes, seconds,
// the country's decimal separator, and 2 or 4 fraction digits.
FixedText<kShortLapMediumWidth> FormatShortLapTime(TimeValue t, int fractionDigits, const Separators& separators);

// A length of time asleep, "12.3": seconds to the tenth (rounded) with the
// country's decimal separator; whole seconds from 1,000,000 s on, at most
// ten digits.
std::string FormatAsleepSeconds(int64_t nanos, const Separators& separators);

}  // namespace core
