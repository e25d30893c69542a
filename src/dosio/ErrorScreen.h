// The Extended Error Reporting System: a modal box that names the DOS
// function, the file and the extended error (locus, class, message,
// recommended action) in words, with Ok and Help bars.
#pragma once

#include <cstdint>

#include "screen/Input.h"
#include "screen/Screen.h"

namespace dosio {

// Quick Help topic of the screen.
constexpr uint16_t kErrorScreenHelpTopic = 11;

class ExtendedErrorScreen {
public:
    explicit ExtendedErrorScreen(screen::Input& input);

    // Shows the box and returns when the user closes it (Ok, Esc, Enter).
    // The F6/F7 permissions, the help topic and the error-screen flag are as
    // they were afterwards.
    void Show(uint16_t function, uint8_t code, uint8_t errorClass, uint8_t action, uint8_t locus);

    // Box geometry (screen coordinates).
    static constexpr int kTop = 7, kLeft = 2, kBottom = 20, kRight = 77;

private:
    void Draw(const screen::WindowRecord& box, uint16_t function, uint8_t code, uint8_t errorClass, uint8_t action,
              uint8_t locus);

    screen::Input& input_;
};

}  // namespace dosio
