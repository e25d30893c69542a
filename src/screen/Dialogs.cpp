// The shared dialogs: the one-bar message box and the Yes/No question box.
#include "screen/Dialogs.h"

#include <array>

#include "pc/Keys.h"

namespace screen {

namespace {

// Room for the area under any box with its shadow.
constexpr size_t kLargestBoxCells = SaveCells(0, 0, 24, 79, true);

constexpr uint8_t kAnswerBarAttr = 0x1E;  // the hot-key letter; the rest 1Fh
constexpr uint8_t kAnswerRow = 7;
// The values are the positions of the bars in kSpecs, and AskYesNo compares the fired bar with
// them, so both orders must change together.
enum AnswerBar : uint8_t { kBarNo = 0, kBarYes, kBarQuit };

}  // namespace

void ShowMessageBox(Input& input, const WindowRecord& box, std::span<const BoxLine> lines, CommandBar bar) {
    Screen& screen = input.GetScreen();
    // The save area lives on this function's stack and is sized for the largest box. The caller's
    // record is const, so a copy carries the pointer to it, and the area must be restored before
    // this function returns.
    std::array<pc::Cell, kLargestBoxCells> save{};
    WindowRecord own = box;
    own.saveBuffer = save.data();
    screen.OpenWindow(own, true, 0x00);
    for (const BoxLine& line : lines) {
        if (line.text != nullptr) screen.PutString(line.text, &own, line.row, line.column, line.attr, line.mono);
    }
    // The bar came by value, so pointing it at the local record does not touch the caller's bar.
    bar.window = &own;
    input.FlushKeyboard();
    WaitOnOneBar(input, bar);
    screen.RestoreArea(own, true);
}

YesNoAnswer AskYesNo(Input& input, const WindowRecord& dialogBox, const WindowRecord& clearOnReturn) {
    // In the table below the Yes label is written as two literals because the e after \x1F would
    // otherwise be read as another hex digit; the o and u of the other labels cannot be.
    std::array<CommandBar, 3> bars{};
    constexpr struct {
        const char* label;
        uint8_t column, hotScan;
    } kSpecs[3] = {
        {"   N\xFF\x1Fo    ", 3, pc::scan::kScanN},
        {"  Y\xFF\x1F"
         "es    ",
         14, pc::scan::kScanY},
        {"  Q\xFF\x1Fuit   ", 25, pc::scan::kScanQ},
    };
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i].label = kSpecs[i].label;
        bars[i].window = &dialogBox;
        bars[i].row = kAnswerRow;
        bars[i].column = kSpecs[i].column;
        bars[i].colourAttr = kAnswerBarAttr;
        bars[i].hotScan = kSpecs[i].hotScan;
        bars[i].letterHotKey = true;
    }
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    input.FlushKeyboard();
    YesNoAnswer answer = YesNoAnswer::Escape;
    for (;;) {
        const InputEvent event = input.WaitInput(WaitMode::Wait);
        // Esc belongs to no bar, so it is caught before the panel sees the event.
        if (!event.IsMouse() && event.key == pc::keys::kEsc) {
            answer = YesNoAnswer::Escape;
            break;
        }
        // A result that matches none of the three bars leaves the loop waiting.
        const int fired = panel.Handle(event);
        if (fired == kBarNo) {
            answer = YesNoAnswer::No;
            break;
        }
        if (fired == kBarYes) {
            answer = YesNoAnswer::Yes;
            break;
        }
        if (fired == kBarQuit) {
            // The letter is Quit; a click on the bar acts as Escape.
            answer = event.IsMouse() ? YesNoAnswer::Escape : YesNoAnswer::Quit;
            break;
        }
    }
    // All answers leave the loop by break, so the area is cleared whichever was given.
    input.GetScreen().ClearWindow(clearOnReturn);
    return answer;
}

}  // namespace screen
