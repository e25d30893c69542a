// Packed BCD, the form in which the RTC and the BIOS give times and dates:
// two decimal digits in a byte, the tens in the high nibble.
#pragma once

#include <cstdint>

namespace pc {

constexpr unsigned FromBcd(uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }
// The last two decimal digits of value.
constexpr uint8_t ToBcd(unsigned value) { return static_cast<uint8_t>(((value / 10 % 10) << 4) | (value % 10)); }

}  // namespace pc
