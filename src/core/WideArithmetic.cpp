/*
 * Scales ticks and times through 128-bit intermediates, splits times into clock parts and converts
 * values to and from decimal digits. The tick conversions that multiply do so before they divide,
 * through WideMultiply and WideDivide, so truncation happens once, at the end. The functions share
 * no state, and both dividers test for a zero divisor first.
 */
#include "core/WideArithmetic.h"

namespace core {

namespace {

using U128 = unsigned __int128;

U128 ToNative(Wide128 v) { return (static_cast<U128>(v.high) << 64) | v.low; }

}  // namespace

Wide128 WideMultiply(uint64_t a, uint64_t b) {
    // One factor is widened before multiplying; otherwise the product would be formed in 64 bits
    // and its high half lost.
    const U128 product = static_cast<U128>(a) * b;
    return Wide128{static_cast<uint64_t>(product), static_cast<uint64_t>(product >> 64)};
}

WideQuotient WideDivide(Wide128 dividend, uint64_t divisor) {
    if (divisor == 0) {
        return WideQuotient{~0ULL, dividend.low};
    }
    const U128 n = ToNative(dividend);
    return WideQuotient{static_cast<uint64_t>(n / divisor), static_cast<uint64_t>(n % divisor)};
}

Quotient32 Divide64By32(uint64_t dividend, uint32_t divisor) {
    if (divisor == 0) {
        return Quotient32{~0U, static_cast<uint32_t>(dividend)};
    }
    return Quotient32{static_cast<uint32_t>(dividend / divisor), static_cast<uint32_t>(dividend % divisor)};
}

uint64_t Multiply32By32(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

DigitField ToDigits32(uint32_t value, int n) {
    DigitField field;
    if (n < 1) n = 1;
    if (n > 10) n = 10;
    // Fills from the last position leftwards, so 1234 with n = 2 leaves 3 and 4 in positions 18
    // and 19. The clamp on n keeps the loop inside the 10-digit field.
    for (int i = 19; i >= 20 - n; --i) {
        field.digits[static_cast<size_t>(i)] = static_cast<uint8_t>(value % 10);
        value /= 10;
    }
    return field;
}

DigitField ToDigits64(uint64_t value, int n) {
    DigitField field;
    if (n < 1) n = 1;
    if (n > 20) n = 20;
    for (int i = 19; i >= 20 - n; --i) {
        field.digits[static_cast<size_t>(i)] = static_cast<uint8_t>(value % 10);
        value /= 10;
    }
    return field;
}

uint32_t FromDigits10(const DigitField& field) {
    uint32_t value = 0;
    for (int i = 0; i < 10; ++i) {
        // Ten digits can exceed 32 bits: 9,999,999,999 wraps to 1,410,065,407.
        value = value * 10U + field.Ten(i);
    }
    return value;
}

SplitTimeResult SplitTime(TimeValue t) {
    // The whole seconds are the first ten of the twenty digits, the fraction
    // the last ten: a plain division by 10^10.
    return SplitTimeResult{static_cast<uint32_t>(t / kTenPow10), t % kTenPow10};
}

HoursMinutesSecondsResult HoursMinutesSeconds(uint32_t s) {
    // 3,725 s gives 62 minutes remainder 5, then 1 hour remainder 2: 1:02:05.
    const Quotient32 bySixty = Divide64By32(s, 60);
    const Quotient32 byHour = Divide64By32(bySixty.quotient, 60);
    return HoursMinutesSecondsResult{byHour.quotient, byHour.remainder, bySixty.remainder};
}

TickRate TicksPerSecond(TickCount ticks, uint32_t seconds) {
    return WideDivide(WideMultiply(ticks, 10000), seconds).quotient;
}

// A rate of 10,000 (one tick per second) gives 10^10, exactly one second; a zero rate gives all
// ones.
TimeValue SecondsPerTick(TickRate rate) { return WideDivide(Wide128{kTenPow14, 0}, rate).quotient; }

FineTimeValue FineSecondsPerTick(TickRate rate) { return WideDivide(Wide128{kTenPow18, 0}, rate).quotient; }

TimeValue FineToTimeValue(FineTimeValue fine) { return fine / 10000; }

TimeValue HighElapsed(TickCount count, FineTimeValue fine) {
    return WideDivide(WideMultiply(count, fine), 10000).quotient;
}

}  // namespace core
