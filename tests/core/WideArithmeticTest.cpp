// The wide multiply and divide, the digit conversions, the time split and
// the tick-rate arithmetic.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/WideArithmetic.h"

namespace core {
namespace {

// Checks the unsigned arithmetic behind time and tick-rate values against worked results, many of
// them at the edge of 32 or 64 bits. A time value counts units of 10^-10 second, so SplitTime
// parts it at 10^10 into seconds and fraction. A rate counts ten-thousandths of a tick per second,
// so seconds per tick is 10^14 over the rate, and the fine form is 10^18 over the rate, in units
// of 10^-14 second. The tests share no state, so their order does not matter.
constexpr uint64_t kMax64 = ~0ULL;

TEST(WideMultiply, FormsTheFull128BitProduct) {
    // The low half stands first in Wide128: (2^64 - 1)^2 = 2^128 - 2^65 + 1, which is high 2^64 -
    // 2 and low 1.
    EXPECT_EQ(WideMultiply(kMax64, kMax64), (Wide128{1, kMax64 - 1}));
    EXPECT_EQ(WideMultiply(0, kMax64), (Wide128{0, 0}));
    EXPECT_EQ(WideMultiply(1ULL << 32, 1ULL << 32), (Wide128{0, 1}));
    // 10^14 x 10^18 = 10^32 = 0x4EE2D6D415B_85ACEF8100000000
    EXPECT_EQ(WideMultiply(kTenPow14, kTenPow18), (Wide128{0x85ACEF8100000000ULL, 0x4EE2D6D415BULL}));
}

TEST(WideDivide, TruncatesAndKeepsTheRemainder) {
    EXPECT_EQ(WideDivide(Wide128{1, kMax64 - 1}, kMax64), (WideQuotient{kMax64, 0}));
    EXPECT_EQ(WideDivide(Wide128{kTenPow14, 0}, 1282500), (WideQuotient{77972709, 100000000000000ULL % 1282500}));
    // The dividend is 2^64, one more than 64 bits hold, so the high half must take part: 3 x
    // 0x5555555555555555 + 1.
    EXPECT_EQ(WideDivide(Wide128{0, 1}, 3), (WideQuotient{0x5555555555555555ULL, 1}));
    // Dividing back a product gives the factor, whatever its width.
    const Wide128 product = WideMultiply(0x123456789ABCDEFULL, 0xFEDCBA987654321ULL);
    EXPECT_EQ(WideDivide(product, 0xFEDCBA987654321ULL), (WideQuotient{0x123456789ABCDEFULL, 0}));
}

TEST(WideDivide, ZeroDivisorGivesAllOnesInsteadOfATrap) {
    // With a zero divisor the remainder returns the low half of the dividend, here 1234, beside
    // the all-ones quotient.
    EXPECT_EQ(WideDivide(Wide128{1234, 0}, 0), (WideQuotient{kMax64, 1234}));
    EXPECT_EQ(Divide64By32(1234, 0), (Quotient32{0xFFFFFFFFU, 1234}));
}

TEST(Divide64By32, QuotientAndRemainder) {
    EXPECT_EQ(Divide64By32(1844674407, 60), (Quotient32{30744573, 27}));
    // The century step of the last valid day number: 4,774,211 = 32 x 146,097 + 99,107.
    EXPECT_EQ(Divide64By32(4ULL * 2914672 - 6884477, 146097), (Quotient32{32, 99107}));
    // The largest dividend whose quotient by 0xFFFFFFFF still fits 32 bits: 0xFFFFFFFF squared
    // plus the largest remainder, 0xFFFFFFFE.
    EXPECT_EQ(Divide64By32(0xFFFFFFFEFFFFFFFFULL, 0xFFFFFFFFU), (Quotient32{0xFFFFFFFFU, 0xFFFFFFFEU}));
}

TEST(Multiply32By32, IsExactAt64Bits) {
    EXPECT_EQ(Multiply32By32(0xFFFFFFFFU, 0xFFFFFFFFU), 0xFFFFFFFE00000001ULL);
    // The whole hours of the largest time value; the remaining 33 minutes 27 seconds bring it to
    // 1,844,674,407 seconds.
    EXPECT_EQ(Multiply32By32(512409, 3600), 1844672400ULL);
}

TEST(ToDigits, ConvertsTheLastNDigitsRightAligned) {
    const DigitField six = ToDigits32(1234567, 6);
    // The leading 1 of 1234567 is dropped without any error, because only the last six digits are
    // asked for.
    EXPECT_EQ(FromDigits10(six), 234567U);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(six.Ten(i), 0) << i;
    // Ten(i) counts within the last ten positions, so six digits begin at 10 - 6 = 4.
    EXPECT_EQ(six.Ten(4), 2);
    EXPECT_EQ(six.Ten(9), 7);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(six.digits[static_cast<size_t>(i)], 0) << i;

    EXPECT_EQ(FromDigits10(ToDigits32(0xFFFFFFFFU, 10)), 0xFFFFFFFFU);
    EXPECT_EQ(FromDigits10(ToDigits32(1995, 2)), 95U);
    EXPECT_EQ(FromDigits10(ToDigits32(1995, 4)), 1995U);

    const DigitField full = ToDigits64(kMax64, 20);
    const char* expected = "18446744073709551615";
    // The field holds digit values 0 to 9 and not characters, hence the subtraction of '0'.
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(full.digits[i], expected[i] - '0') << i;

    // Seconds-per-tick values keep twelve digits; the first eight are zero.
    const DigitField twelve = ToDigits64(123456789012345ULL, 12);
    // The source has fifteen digits; the leading 123 falls away and both fields come out
    // identical, leading zeros included.
    EXPECT_EQ(twelve, ToDigits64(456789012345ULL, 20));
}

TEST(FromDigits10, WrapsModulo2To32) {
    DigitField field;
    const char* digits = "9999999999";
    // FromDigits10 reads only the last ten of the twenty positions, so the digits go to indexes 10
    // to 19.
    for (int i = 0; i < 10; ++i) field.digits[static_cast<size_t>(10 + i)] = static_cast<uint8_t>(digits[i] - '0');
    // 9,999,999,999 - 2 x 4,294,967,296 = 1,410,065,407 is what remains in 32 bits.
    EXPECT_EQ(FromDigits10(field), static_cast<uint32_t>(9999999999ULL));
}

TEST(SplitTime, LargestTimeValue) {
    const SplitTimeResult split = SplitTime(kMax64);
    EXPECT_EQ(split.seconds, 1844674407U);
    EXPECT_EQ(split.fraction, 3709551615ULL);
    EXPECT_EQ(HoursMinutesSeconds(split.seconds), (HoursMinutesSecondsResult{512409, 33, 27}));
    // About 58.49 years of 365 days.
    EXPECT_EQ(Divide64By32(Multiply32By32(split.seconds, 100), 365U * 86400U).quotient, 5849U);
}

TEST(Constants, PowersOfTen) {
    EXPECT_EQ(kTenPow10, 10000000000ULL);
    EXPECT_EQ(kTenPow14, 100000000000000ULL);
    EXPECT_EQ(kTenPow18, 1000000000000000000ULL);
}

TEST(SplitTime, FractionIsTruncatedNeverRounded) {
    // This is 59.9999999999 seconds; rounding would carry it to 60 and change the minute as well.
    const SplitTimeResult split = SplitTime(59 * kTenPow10 + 9999999999ULL);
    EXPECT_EQ(split.seconds, 59U);
    EXPECT_EQ(split.fraction, 9999999999ULL);
    EXPECT_EQ(HoursMinutesSeconds(split.seconds), (HoursMinutesSecondsResult{0, 0, 59}));
    EXPECT_EQ(HoursMinutesSeconds(3600), (HoursMinutesSecondsResult{1, 0, 0}));
    EXPECT_EQ(HoursMinutesSeconds(3599), (HoursMinutesSecondsResult{0, 59, 59}));
}

TEST(TimeValueRange, LargestCountDownFitsAndTheNextHourDoesNot) {
    // 512,408:59:59 is representable; 512,409:59:59 exceeds 64 bits.
    const uint64_t largest = Multiply32By32(512408, 3600) + 59 * 60 + 59;
    // A zero high half means the product fits 64 bits: 1,844,672,399 seconds x 10^10 lies just
    // below 2^64.
    EXPECT_EQ(WideMultiply(largest, kTenPow10).high, 0U);
    const uint64_t tooLarge = Multiply32By32(512409, 3600) + 59 * 60 + 59;
    EXPECT_NE(WideMultiply(tooLarge, kTenPow10).high, 0U);
}

TEST(TickArithmetic, RatesAndSecondsPerTick) {
    // 128.25 ticks per second measured over a day.
    EXPECT_EQ(TicksPerSecond(11080800, 86400), 1282500U);
    // Truncated, not rounded: 2/3 tick per second is 0.6666.
    EXPECT_EQ(TicksPerSecond(2, 3), 6666U);
    // A count whose x 10,000 product needs more than 64 bits.
    EXPECT_EQ(TicksPerSecond(kMax64 / 1000, 100000), (kMax64 / 1000) / 10);

    EXPECT_EQ(SecondsPerTick(1280000), 78125000U);  // 0.0078125 s at 128 per second
    EXPECT_EQ(SecondsPerTick(1282500), 77972709U);  // truncated
    EXPECT_EQ(SecondsPerTick(40960000), 2441406U);  // 4,096 per second

    const FineTimeValue fine = FineSecondsPerTick(40960000);
    EXPECT_EQ(fine, 24414062500ULL);  // 0.000244140625 s
    // The fine value is divided by 10^4, and the quarter of a unit in 2441406.25 is cut off.
    EXPECT_EQ(FineToTimeValue(fine), 2441406U);
    // The fine value keeps this exact: 4,096 x 24,414,062,500 / 10^4 = 10^10, while 4,096 x
    // 2,441,406 would fall 1,024 units short.
    EXPECT_EQ(HighElapsed(40960000 / 10000, fine), kTenPow10);  // 4,096 ticks = 1 s
    // The product is formed at 128 bits: a day of 10^7 ticks per second.
    const FineTimeValue tenMillion = FineSecondsPerTick(100000000000ULL);
    EXPECT_EQ(tenMillion, 10000000U);
    EXPECT_EQ(HighElapsed(864000000000ULL, tenMillion), 86400 * kTenPow10);
    EXPECT_EQ(HighElapsed(3, 33333), 9U);  // 99,999 / 10,000 truncated
}

}  // namespace
}  // namespace core
