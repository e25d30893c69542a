// The texts the two error screens show for DOS's extended error information
// and for the critical-error codes.
#pragma once

#include <cstdint>

namespace dosio {

// Name of a DOS function number (the high byte of a function word).
const char* FunctionName(uint8_t function);
// Function 57h names its subfunction instead.
const char* FileDateTimeName(uint8_t subfunction);
// Each table shows its entry 0 for values outside it.
const char* LocusText(uint8_t locus);
const char* ClassText(uint8_t errorClass);
const char* ActionText(uint8_t action);  // low 4 bits are used
const char* ErrorMessage(uint8_t code);

// Critical-error codes 0..12 share the message table from entry 19 on.
constexpr uint8_t kCriticalMessageBase = 19;
const char* CriticalErrorMessage(uint8_t criticalCode);

}  // namespace dosio
