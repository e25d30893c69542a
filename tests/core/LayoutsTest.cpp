// The fixed-width number layouts, their blanking and separator rules, and
// the shared time texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Layouts.h"

namespace core {
namespace {

// Pins the exact characters of the number and time layouts, comparing them with literal strings so
// that a shifted blank or separator fails. The number layouts fill a right-aligned field of 26
// characters, which the tests read whole or through Tail and From. Time values count units of
// 1e-10 s, while other layouts take integers scaled to their own decimals. Punctuation comes in
// through a Separators value ordered thousands, decimal, time, and the two sets below tell
// country-dependent marks from literal ones.
const Separators kUs{',', '.', ':'};
// Only the decimal mark is a comma here, so a full stop before a fraction under this set shows
// that the layout ignores the country's decimal mark.
const Separators kEurope{'.', ',', '.'};  // full stop thousands, comma decimal

std::string Blanks(size_t n) { return std::string(n, ' '); }

// Thirteen characters hold the widest 32-bit value: ten digits and three separators, as in
// 4,294,967,295.
struct Count10Case {
    uint32_t value;
    const char* text;  // 13 characters
};

class FormatCount10Cases : public ::testing::TestWithParam<Count10Case> {};

TEST_P(FormatCount10Cases, BlanksTheLeadAndGroups) {
    const TextField field = FormatCount10(GetParam().value, kUs);
    EXPECT_EQ(std::string(field.Tail(13)), GetParam().text);
    // The layout is right-aligned at the end of the 26-character field.
    EXPECT_EQ(std::string(field.c_str(), 13), Blanks(13));
    // The terminator sits just past the last of the 26 characters, so c_str() ends exactly at the
    // field's end.
    EXPECT_EQ(field.text[kTextFieldWidth], '\0');
}

// Blanking takes the separators along with the leading zeros: 999 shows no comma, 1000 does. Zero
// has no significant digit, so it comes out entirely blank rather than as "0".
INSTANTIATE_TEST_SUITE_P(Values, FormatCount10Cases,
                         ::testing::Values(Count10Case{0, "             "}, Count10Case{7, "            7"},
                                           Count10Case{999, "          999"}, Count10Case{1000, "        1,000"},
                                           Count10Case{1234, "        1,234"}, Count10Case{2449903, "    2,449,903"},
                                           Count10Case{512409, "      512,409"},
                                           Count10Case{1000000000, "1,000,000,000"},
                                           Count10Case{4294967295U, "4,294,967,295"}));

TEST(FormatCount10, UsesOnlyTheDigitsConverted) {
    // Hours shown from their last six digits; the day from its last two.
    EXPECT_EQ(std::string(FormatCount10(ToDigits32(1234567, 6), kUs).Tail(7)), "234,567");
    // The leading zero is blanked even when two digits were asked for; FormatTwoDigits is the
    // layout that keeps it.
    EXPECT_EQ(std::string(FormatCount10(ToDigits32(4, 2), kUs).Tail(2)), " 4");
    EXPECT_EQ(std::string(FormatCount10(1234, kEurope).Tail(5)), "1.234");
    EXPECT_EQ(std::string(FormatCount10(1234, Separators{' ', '.', ':'}).Tail(13)), "        1 234");
}

TEST(FormatPadded13, NoBlankingNoSeparators) {
    EXPECT_EQ(std::string(FormatPadded13(1995).Tail(13)), "0000000001995");
    EXPECT_EQ(std::string(FormatPadded13(0).Tail(13)), "0000000000000");
    // With zeros kept, a short tail is a fixed-width number in itself: the last four characters of
    // 0000000001600 read 1600.
    EXPECT_EQ(std::string(FormatPadded13(1600).Tail(4)), "1600");
    EXPECT_EQ(std::string(FormatPadded13(4294967295U).Tail(13)), "0004294967295");
}

TEST(FormatCount20, GroupsTwentyDigits) {
    EXPECT_EQ(std::string(FormatCount20(1000000000000000000ULL, kUs).c_str()), " 1,000,000,000,000,000,000");
    // The largest 64-bit value has twenty digits and six separators, which fills the 26 characters
    // with none to spare.
    EXPECT_EQ(std::string(FormatCount20(~0ULL, kUs).c_str()), "18,446,744,073,709,551,615");
    EXPECT_EQ(std::string(FormatCount20(0, kUs).c_str()), Blanks(26));
    EXPECT_EQ(std::string(FormatCount20(1234567, kUs).c_str()), Blanks(17) + "1,234,567");
    EXPECT_EQ(std::string(FormatCount20(99, kEurope).c_str()), Blanks(24) + "99");
}

// The argument counts ten-thousandths, so 1282500 reads 128.2500. Blanking stops at the decimal
// mark: an integer part of zero disappears, but the mark and all four decimals stay, as in .0005.
TEST(FormatTickRate, FourDecimalsAlwaysShown) {
    const TextField rate = FormatTickRate(1282500ULL, kUs);
    EXPECT_EQ(std::string(rate.c_str()), Blanks(18) + "128.2500");
    EXPECT_EQ(std::string(rate.Tail(19)), Blanks(11) + "128.2500");
    EXPECT_EQ(std::string(FormatTickRate(0ULL, kUs).c_str()), Blanks(21) + ".0000");
    EXPECT_EQ(std::string(FormatTickRate(5ULL, kUs).c_str()), Blanks(21) + ".0005");
    EXPECT_EQ(std::string(FormatTickRate(12345678ULL, kUs).c_str()), Blanks(16) + "1,234.5678");
    EXPECT_EQ(std::string(FormatTickRate(12345678901234567890ULL, kUs).c_str()), "1,234,567,890,123,456.7890");
    EXPECT_EQ(std::string(FormatTickRate(12345678ULL, kEurope).c_str()), Blanks(16) + "1.234,5678");
}

// The argument counts units of 1e-10 s: 78125000 is 1/128 s. Ten integer digits, three separators,
// the mark and ten decimals make 24 characters, so positions 0 and 1 are blank even for the
// largest value, and From(2) loses nothing.
TEST(FormatSeconds, TenDecimalsAfterTheIntegerPart) {
    const TextField small = FormatSeconds(78125000ULL, kUs);
    EXPECT_EQ(std::string(small.c_str()), Blanks(15) + ".0078125000");
    EXPECT_EQ(std::string(small.From(kSecondsDecimalPosition)), ".0078125000");
    EXPECT_EQ(std::string(FormatSeconds(0ULL, kUs).c_str()), Blanks(15) + ".0000000000");
    EXPECT_EQ(std::string(FormatSeconds(~0ULL, kUs).c_str()), "  1,844,674,407.3709551615");
    // 1,234.5 s in a country with full stop and comma.
    EXPECT_EQ(std::string(FormatSeconds(12345000000000ULL, kEurope).c_str()), Blanks(10) + "1.234,5000000000");
    EXPECT_EQ(std::string(FormatSeconds(12345000000000ULL, kUs).c_str()), Blanks(10) + "1,234.5000000000");
    // Shown from position 2 (24 characters) by the High Precision timer.
    EXPECT_EQ(std::string(FormatSeconds(86400ULL * 10000000000ULL, kUs).From(2)), Blanks(7) + "86,400.0000000000");
}

// The unit here is 1e-14 s, finer than in FormatSeconds: 24414062500 is 1/4096 s. The zero before
// the mark is fixed text, not a converted digit, so larger values wrap: 123400000000000001 keeps
// only its last fourteen digits and shows a final 1.
TEST(FormatFineSeconds, ZeroPointFourteenDecimals) {
    EXPECT_EQ(std::string(FormatFineSeconds(24414062500ULL, kUs).Tail(16)), "0.00024414062500");
    EXPECT_EQ(std::string(FormatFineSeconds(24414062500ULL, kEurope).Tail(16)), "0,00024414062500");
    // Digits above the fourteen decimals are never shown.
    EXPECT_EQ(std::string(FormatFineSeconds(123400000000000001ULL, kUs).Tail(16)), "0.00000000000001");
}

TEST(FormatTwoDigits, LeadingZero) {
    EXPECT_EQ(std::string(FormatTwoDigits(0).Tail(2)), "00");
    EXPECT_EQ(std::string(FormatTwoDigits(7).Tail(2)), "07");
    EXPECT_EQ(std::string(FormatTwoDigits(59).Tail(2)), "59");
    // Only the value modulo 100 is shown, so a full year gives its last two digits.
    EXPECT_EQ(std::string(FormatTwoDigits(1995).Tail(2)), "95");
}

// The lap text is 18 characters: seven for the hours (six digits and a separator), then minutes,
// seconds and up to four decimals. Changing these widths would move the positions where the digits
// belong.
TEST(TimeTemplates, SeparatorsPlacedFromTheCountry) {
    const TimeTemplates us = MakeTimeTemplates(kUs);
    EXPECT_EQ(std::string(us.clockTime.c_str()), "00:00:00");
    EXPECT_EQ(std::string(us.lapTime.c_str()), "       :  :  .    ");
    EXPECT_EQ(std::string(us.shortLapLow.c_str()), "00:00:00.00");
    EXPECT_EQ(std::string(us.shortLapMedium.c_str()), "00:00:00.0000");
    const TimeTemplates europe = MakeTimeTemplates(kEurope);
    EXPECT_EQ(std::string(europe.clockTime.c_str()), "00.00.00");
    // The lap-time text keeps its literal full stop; the short forms take the
    // country's decimal separator.
    EXPECT_EQ(std::string(europe.lapTime.c_str()), "       .  .  .    ");
    EXPECT_EQ(std::string(europe.shortLapLow.c_str()), "00.00.00,00");
    EXPECT_EQ(std::string(europe.shortLapMedium.c_str()), "00.00.00,0000");
}

TEST(TimeTexts, ClockAndStamp) {
    EXPECT_EQ(std::string(FormatClockTime(14, 5, 9, kUs).c_str()), "14:05:09");
    EXPECT_EQ(std::string(FormatClockTime(14, 5, 9, kEurope).c_str()), "14.05.09");
    // The fraction is a ten-digit count of 1e-10 s, cut to the digits asked for: 1234567890 with
    // four gives 1234. The full stop before it stays although this country's decimal mark is a
    // comma.
    const StampTimeText stamp = FormatStampTime(9, 30, 0, 1234567890, 4, kEurope);
    EXPECT_EQ(std::string(stamp.c_str()), "09.30.00.1234");
    EXPECT_EQ(stamp.length, 13U);
    EXPECT_EQ(std::string(FormatStampTime(23, 59, 59, 9999999999ULL, 10, kUs).c_str()), "23:59:59.9999999999");
    // Leading zeros of the fraction count: 99 stands for .0000000099, so its first two digits are
    // 00.
    EXPECT_EQ(std::string(FormatStampTime(0, 0, 1, 99, 2, kUs).c_str()), "00:00:01.00");
}

// The time is in units of 1e-10 s, and fractionDigits is 2 or 4 in these cases.
struct LapCase {
    TimeValue t;
    int fractionDigits;
    const char* text;
};

class FormatLapTimeCases : public ::testing::TestWithParam<LapCase> {};

TEST_P(FormatLapTimeCases, HoursRightAlignedAtLeastTwoDigits) {
    EXPECT_EQ(std::string(FormatLapTime(GetParam().t, GetParam().fractionDigits, kUs).c_str()), GetParam().text);
}

constexpr TimeValue kSecond = 10000000000ULL;

// Fractions are cut, never rounded: .1299999999 shows as .12 or .1299. Hours keep two digits even
// at zero. The largest value, 1,844,674,407.37 s, is 512,409 h 33 min 27 s, which just fits the
// seven hour characters.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatLapTimeCases,
    ::testing::Values(LapCase{0, 2, "     00:00:00.00"}, LapCase{0, 4, "     00:00:00.0000"},
                      LapCase{(5 * 3600 + 3 * 60 + 2) * kSecond + 1299999999, 2, "     05:03:02.12"},
                      LapCase{(5 * 3600 + 3 * 60 + 2) * kSecond + 1299999999, 4, "     05:03:02.1299"},
                      LapCase{(12 * 3600) * kSecond, 4, "     12:00:00.0000"},
                      LapCase{(1234ULL * 3600 + 59) * kSecond, 2, "  1,234:00:59.00"},
                      LapCase{~0ULL, 4, "512,409:33:27.3709"}));

TEST(FormatLapTime, CountryTimeSeparatorFullStopBeforeFraction) {
    EXPECT_EQ(std::string(FormatLapTime((1000ULL * 3600 + 61) * kSecond + 5000000000ULL, 4, kEurope).c_str()),
              "  1.000.01.01.5000");
}

// Hours beyond 99 lose their upper digits, so 123 h shows as 23. Unlike FormatLapTime, the
// fraction follows the country's decimal mark.
TEST(FormatShortLapTime, LastTwoHourDigitsAndDecimalSeparator) {
    EXPECT_EQ(std::string(FormatShortLapTime((3723) * kSecond + 5000000000ULL, 2, kEurope).c_str()), "01.02.03,50");
    EXPECT_EQ(std::string(FormatShortLapTime((123ULL * 3600 + 4) * kSecond + 123456789, 4, kUs).c_str()),
              "23:00:04.0123");
    EXPECT_EQ(std::string(FormatShortLapTime(0, 2, kUs).c_str()), "00:00:00.00");
}

TEST(FormatAsleepSeconds, RoundsToTheTenthAndDropsItFromAMillionSecondsOn) {
    struct Case {
        int64_t nanos;
        const char* text;
    };
    // Halves round up: 12.35 s gives 12.4. The tenth is dropped according to the rounded value, so
    // 999,999.95 s reads 1000000, not 1000000.0. Beyond that the seconds are cut: INT64_MAX is
    // 9,223,372,036.85 s yet ends in 036, and rounding must not overflow there. No thousands
    // separators appear.
    const Case cases[] = {
        {49'999'999, "0.0"},
        {50'000'000, "0.1"},
        {12'349'999'999, "12.3"},
        {12'350'000'000, "12.4"},
        {999'999'949'999'999, "999999.9"},
        {999'999'950'000'000, "1000000"},
        {INT64_MAX, "9223372036"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAsleepSeconds(c.nanos, kUs), c.text) << c.nanos;
    EXPECT_EQ(FormatAsleepSeconds(12'300'000'000, kEurope), "12,3");
}

}  // namespace
}  // namespace core
