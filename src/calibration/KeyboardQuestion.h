// The keyboard question: "Is this an IBM PS/2 Computer?". The answer picks
// how every later calibration and timer run takes its keys (through the
// BIOS keyboard intercept, or from the keyboard controller) and is kept in
// the calibration file. Asked at the first start-up and again on F9.
#pragma once

#include <array>
#include <cstdint>

#include "context/ScreenContext.h"
#include "screen/Screen.h"

namespace calibration {

constexpr uint16_t kKeyboardQuestionHelpTopic = 17;

// What decides whether the question may be asked now (besides the shared
// flags: no printer error screen, no Quick Help, nothing printing, and the
// F7 permission).
struct KeyboardQuestionConditions {
    bool keyInterceptAvailable = false;  // the BIOS calls the keyboard intercept
    bool timeScreenOpen = false;         // the main menu's Time screen is up
};

// How the question ended.
enum class KeyboardQuestionEnd : uint8_t {
    NotOffered,  // a condition was not met: nothing was shown
    Left,        // Escape or Quit: nothing changed
    Answered,    // the record's answer is set and the file rewritten
};

// Asks the question when the conditions allow it. Yes sets the keyboard
// answer to FFFFh (the intercept path) and shows the Warning screen, No sets
// 0000h (the direct path); either saves the calibration file and sets the
// time base's keyboard path. Everything under the main window is put back.
KeyboardQuestionEnd KeyboardQuestion(const context::ScreenContext& context,
                                     const KeyboardQuestionConditions& conditions);

}  // namespace calibration
