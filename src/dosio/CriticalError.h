// The Critical Error Reporting System: the handler a DOS call runs when a
// device fails during it. It tells the drive, operation, area and error in
// words and lets the user choose Retry, Cancel or Abort; the choice is left
// for the checked DOS call that is in progress.
#pragma once

#include <cstdint>

#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"

namespace dosio {

// Quick Help topic of the screen.
constexpr uint16_t kCriticalErrorHelpTopic = 9;

class CriticalErrorHandler {
public:
    // choice: the wrapper's critical-error choice (0 Retry, 1 Cancel, 2 Abort).
    CriticalErrorHandler(screen::Input& input, uint16_t& choice);

    // Installs the handler on the machine (INT 24h).
    void Install();

    // The handler: shows the screen, leaves the choice and returns Retry or
    // Fail for the DOS call.
    pc::CriticalAction Handle(const pc::CriticalErrorInfo& info);

    // Box geometry (screen coordinates).
    static constexpr int kTop = 8, kLeft = 10, kBottom = 20, kRight = 69;

private:
    static pc::CriticalAction Entry(void* context, const pc::CriticalErrorInfo& info);
    void Draw(const screen::WindowRecord& box, const pc::CriticalErrorInfo& info);
    // The user's choice: 0 Retry, 1 Cancel, 2 Abort.
    uint16_t Wait(const screen::WindowRecord& box);

    screen::Input& input_;
    uint16_t& choice_;
};

}  // namespace dosio
