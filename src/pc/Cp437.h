// Code page 437 to Unicode, for all 256 codes (the control range as the PC
// draws it: ☺ ☻ ♥ ♦ ...), and back for typed characters.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

char32_t Cp437ToUnicode(uint8_t code);
// The CP437 code of a Unicode character, or -1 when CP437 has none.
// Control characters map to themselves.
int UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t ch);
// A CP437 byte string as UTF-8.
std::string Cp437ToUtf8(const std::string& cp437);
// A UTF-8 string as CP437 bytes (characters without a CP437 code become '?').
std::string Utf8ToCp437(const std::string& utf8);

}  // namespace pc
