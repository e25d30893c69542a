/*
 * Shows a framed box of text lines and waits for the user's answer, through one Ok bar or a choice
 * of two. Both entry points turn the caller's layout into a window the same way. The Ok box hands
 * its rows and bar to ShowMessageBox, while the question box runs its own loop, passing each input
 * event to a CommandBarPanel before checking for Esc and Enter itself. It saves the cells under
 * the window first and restores them on the way out.
 */
#include "screen/JournalBoxes.h"

#include <array>
#include <vector>

#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/Screen.h"

namespace screen {

namespace {

constexpr uint8_t kBarAttr = 0x1E;
// The bar literals are split after 1Fh because a hex escape takes every hex digit that follows; in
// Keep and Yes the letter e would join it.
constexpr char kContinueBar[] =
    "  C\xFF\x1F"
    "ontinue  ";
constexpr char kDiscardBar[] =
    "  D\xFF\x1F"
    "iscard  ";
constexpr char kOkBar[] =
    "  O\xFF\x1F"
    "k  ";
constexpr char kKeepBar[] =
    "  K\xFF\x1F"
    "eep  ";
constexpr char kYesBar[] =
    "  Y\xFF\x1F"
    "es  ";
constexpr char kNoBar[] =
    "  N\xFF\x1F"
    "o  ";
constexpr uint8_t kScanK = 0x25;

WindowRecord JournalBox(const JournalBoxLayout& layout, pc::Cell* save) {
    return MakeWindow(layout.top, layout.left, layout.bottom, layout.right, kDialogAttr, kDialogAttr, kSingleFrame,
                      save);
}

}  // namespace

// The first bar of a pair is also what Enter chooses, so the order matters: Enter continues here
// but discards with kDiscardOrKeep.
const JournalBars kContinueOrDiscard{kContinueBar, pc::scan::kScanC, kDiscardBar, pc::scan::kScanD};
const JournalBars kDiscardOrKeep{kDiscardBar, pc::scan::kScanD, kKeepBar, kScanK};
const JournalBars kYesOrNo{kYesBar, pc::scan::kScanY, kNoBar, pc::scan::kScanN};

void SayInJournalBox(Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines) {
    std::vector<BoxLine> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
        rows.push_back({lines[i], static_cast<uint8_t>(layout.firstRow + i), layout.textColumn, kDialogTitleAttr});
    }
    const CommandBar ok{.label = kOkBar,
                        .row = layout.barRow,
                        .column = layout.okColumn,
                        .colourAttr = kBarAttr,
                        .hotScan = pc::scan::kScanO};
    ShowMessageBox(input, JournalBox(layout, nullptr), rows, ok);
}

JournalChoice ChooseInJournalBox(Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines,
                                 const JournalBars& choices) {
    Screen& screen = input.GetScreen();
    std::vector<pc::Cell> save(SaveCells(layout.top, layout.left, layout.bottom, layout.right, true));
    // The window is made with a pointer into save, so the vector must not be resized or destroyed
    // before RestoreArea.
    const WindowRecord box = JournalBox(layout, save.data());
    screen.OpenWindow(box, true, 0x00);
    for (size_t i = 0; i < lines.size(); ++i) {
        screen.PutString(lines[i], &box, static_cast<uint8_t>(layout.firstRow + i), layout.textColumn, kDialogTitleAttr,
                         kDialogMono);
    }
    std::array<CommandBar, 2> bars{};
    const char* labels[2] = {choices.first, choices.second};
    const uint8_t columns[2] = {layout.continueColumn, layout.discardColumn};
    const uint8_t scans[2] = {choices.firstScan, choices.secondScan};
    // The index ties the arrays together and is what Handle returns: 0 for the first choice, 1 for
    // the second.
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i].label = labels[i];
        bars[i].window = &box;
        bars[i].row = layout.barRow;
        bars[i].column = columns[i];
        bars[i].colourAttr = kBarAttr;
        bars[i].hotScan = scans[i];
        bars[i].letterHotKey = true;
        bars[i].enabled = true;
    }
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    // Without the flush, an Enter typed ahead would choose the first bar before the user had read
    // the question.
    input.FlushKeyboard();
    JournalChoice choice = JournalChoice::First;
    for (;;) {
        const InputEvent event = input.WaitInput(WaitMode::Wait);
        // The panel must see every event, since a mouse click fires only on the release that
        // follows its press.
        const int fired = panel.Handle(event);
        if (fired == 0) break;
        if (fired == 1) {
            choice = JournalChoice::Second;
            break;
        }
        if (!event.IsMouse() && event.key == pc::keys::kEsc) {
            choice = JournalChoice::Escape;
            break;
        }
        // Enter leaves choice at its initial First, just as firing bar 0 does.
        if (!event.IsMouse() && pc::keys::ScanOf(event.key) == pc::scan::kScanEnter) break;
    }
    // Every way out of the loop is a break, so the area is restored whatever the answer.
    screen.RestoreArea(box, true);
    return choice;
}

}  // namespace screen
