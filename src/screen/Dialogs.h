// The dialogs every screen shares: a message box with one bar (Ok,
// Continue), and the Yes/No question box of the timers' questions.
#pragma once

#include <cstdint>
#include <span>

#include "screen/Input.h"
#include "screen/Screen.h"

namespace screen {

// The main screen's dialog box: rows 7..17, columns 33..68, framed, 71h.
constexpr int kDialogTop = 7, kDialogLeft = 33, kDialogBottom = 17, kDialogRight = 68;
constexpr uint8_t kDialogAttr = 0x71;
// Questions and titles in the dialog box.
constexpr uint8_t kDialogTitleAttr = 0x74;
constexpr uint8_t kDialogMono = 0x0F;

// One line of text in a box (box-relative position).
struct BoxLine {
    const char* text = nullptr;
    uint8_t row = 0, column = 0;
    uint8_t attr = kWindowAttr;
    uint8_t mono = kDialogMono;
};

// A message box: the box is opened (with its shadow) over what is there,
// the lines written, and its single bar waited on (the bar fires, or Enter
// or Esc is typed); then the area under the box is put back. The bar's
// window is set to the box, and keys typed before it are flushed. Serves any
// box up to the full screen.
void ShowMessageBox(Input& input, const WindowRecord& box, std::span<const BoxLine> lines, CommandBar bar);

// The Yes/No question box's answers.
enum class YesNoAnswer : uint8_t { No, Yes, Escape, Quit };

// The caller has cleared and framed the dialog box and written its question
// on rows 2 and 3 in kDialogTitleAttr. Draws "No", "Yes" and "Quit" on row 7
// of the box and waits: N (or a click on No) gives No, Y gives Yes, Escape
// gives Escape, a click on Quit gives Escape, Q or q gives Quit; other keys are
// ignored. Before returning, clears clearOnReturn (the work area).
YesNoAnswer AskYesNo(Input& input, const WindowRecord& dialogBox, const WindowRecord& clearOnReturn);

}  // namespace screen
