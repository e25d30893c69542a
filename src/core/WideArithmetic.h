// Exact unsigned arithmetic on the program's time units, and the conversion
// between values and decimal digit fields.
//
// Every time is an unsigned 64-bit count of a fixed unit; nothing here uses
// floating point, every division truncates toward zero and nothing is rounded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace core {

using TimeValue = uint64_t;      // 10^-10 second
using TickRate = uint64_t;       // ticks per second x 10,000
using FineTimeValue = uint64_t;  // 10^-14 second
using TickCount = uint64_t;      // raw ticks

constexpr uint64_t kTenPow10 = 10000000000ULL;
constexpr uint64_t kTenPow14 = 0x00005AF3107A4000ULL;
constexpr uint64_t kTenPow18 = 0x0DE0B6B3A7640000ULL;

// An unsigned 128-bit value as two 64-bit halves.
struct Wide128 {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Wide128&) const = default;
};

struct WideQuotient {
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    bool operator==(const WideQuotient&) const = default;
};

struct Quotient32 {
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    bool operator==(const Quotient32&) const = default;
};

// 64 x 64 -> 128 bits, exact.
Wide128 WideMultiply(uint64_t a, uint64_t b);

// 128 / 64 bits. The caller keeps dividend.high < divisor so the quotient
// fits; otherwise the quotient is the true quotient's low 64 bits. A zero
// divisor yields an all-ones quotient and the dividend's low half as the
// remainder (what a shift-and-subtract divider produces) instead of a trap.
WideQuotient WideDivide(Wide128 dividend, uint64_t divisor);

// 64 / 32 bits. The caller keeps the upper 32 bits of the dividend below the
// divisor; otherwise the quotient is truncated to its low 32 bits. A zero
// divisor yields an all-ones quotient and the dividend's low half as the
// remainder.
Quotient32 Divide64By32(uint64_t dividend, uint32_t divisor);

// 32 x 32 -> 64 bits, exact.
uint64_t Multiply32By32(uint32_t a, uint32_t b);

// The digit field: 20 decimal digit values (0..9, not characters), most
// significant first. Its last 10 positions are the 10-digit field.
struct DigitField {
    std::array<uint8_t, 20> digits{};
    bool operator==(const DigitField&) const = default;

    // Position i (0..9) of the 10-digit field.
    uint8_t Ten(int i) const { return digits[static_cast<size_t>(10 + i)]; }
};

// The last n (1..10) decimal digits of value, right-aligned in the 10-digit
// field; every other digit of the field is 0. Higher digits are dropped.
DigitField ToDigits32(uint32_t value, int n);

// The last n (1..20) decimal digits of value, right-aligned in the 20-digit
// field; the other digits are 0.
DigitField ToDigits64(uint64_t value, int n);

// The 10-digit field read most significant first (value x 10 + digit for
// each digit, wrapping modulo 2^32).
uint32_t FromDigits10(const DigitField& field);

// A time split into whole seconds and the 10-digit fraction.
struct SplitTimeResult {
    uint32_t seconds = 0;   // t div 10^10 (at most 1,844,674,407)
    uint64_t fraction = 0;  // t mod 10^10
    bool operator==(const SplitTimeResult&) const = default;
};
SplitTimeResult SplitTime(TimeValue t);

struct HoursMinutesSecondsResult {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    bool operator==(const HoursMinutesSecondsResult&) const = default;
};
// Whole seconds as hours (unbounded), minutes and seconds.
HoursMinutesSecondsResult HoursMinutesSeconds(uint32_t s);

// (ticks x 10,000) div seconds, formed at 128 bits.
TickRate TicksPerSecond(TickCount ticks, uint32_t seconds);
// Low and Medium seconds per tick: 10^14 div rate (10^-10 s per tick).
TimeValue SecondsPerTick(TickRate rate);
// High seconds per tick: 10^18 div rate (10^-14 s per tick).
FineTimeValue FineSecondsPerTick(TickRate rate);
// The High seconds per tick at ten decimals: fine div 10,000.
TimeValue FineToTimeValue(FineTimeValue fine);
// Elapsed time of a High count: (count x fine) div 10,000, formed at 128 bits.
TimeValue HighElapsed(TickCount count, FineTimeValue fine);

}  // namespace core
