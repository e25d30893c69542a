/*
 * Draws a bar of two or three fixed-width items and keeps the highlight on the chosen one. The
 * choice sits in a Precision owned by the caller, so a change here is seen by whoever else holds
 * it. Draw comes first: it sets the form, whose item count limits the cycling and the hit test.
 * HandleMenuEvent turns keys and mouse events into moves or an action for the menu loop.
 */
#include "calibration/PrecisionSelector.h"

#include "pc/Keys.h"

namespace calibration {

using namespace core;
using namespace timebase;

namespace {

// Each label fills the 12 cells of kSelectorItemWidth, so a redraw covers the whole item, marks
// included. The outer cells are blank because Mark writes over them.
constexpr const char* kItemLabels[3] = {"    Low     ", "   Medium   ", "    High    "};
// The top bar's interior: 56 cells from column 23.
constexpr char kBlankBar[] = "                                                        ";
constexpr uint8_t kBarFirstColumn = 1;
constexpr uint8_t kBarClearAttr = 0x17;
constexpr uint8_t kBarClearMonoAttr = 0x07;

}  // namespace

void PrecisionSelector::Draw(SelectorForm form) {
    form_ = form;
    screen_.PutString(kBlankBar, &kSelectorWindow, kSelectorRow, kBarFirstColumn, kBarClearAttr, kBarClearMonoAttr);
    for (int i = 0; i < ItemCount(); ++i) DrawItem(static_cast<Precision>(i), screen::kWindowAttr, kSelectorMonoAttr);
    selected_ = Precision::Low;
    Highlight();
}

void PrecisionSelector::Select(Precision level) {
    // Must come before the assignment: Unhighlight finds the old item through selected_.
    Unhighlight();
    selected_ = level;
    Highlight();
}

void PrecisionSelector::SelectNext() {
    const int next = (static_cast<int>(selected_) + 1) % ItemCount();
    Select(static_cast<Precision>(next));
}

void PrecisionSelector::SelectPrevious() {
    const int count = ItemCount();
    // Adding count - 1 steps back without a negative remainder: from Low, (0 + 3 - 1) % 3 = 2 is
    // High, and with two items (0 + 2 - 1) % 2 = 1 is Medium.
    const int previous = (static_cast<int>(selected_) + count - 1) % count;
    Select(static_cast<Precision>(previous));
}

void PrecisionSelector::Highlight() { DrawItem(selected_, kSelectorSelectedAttr, kSelectorSelectedMonoAttr); }

void PrecisionSelector::Unhighlight() { DrawItem(selected_, screen::kWindowAttr, kSelectorMonoAttr); }

void PrecisionSelector::Mark() {
    const uint8_t column = SelectorItemColumn(selected_);
    screen_.PutChar(0x10, &kSelectorWindow, kSelectorRow, column, kSelectorMarkAttr, kSelectorMarkMonoAttr);
    screen_.PutChar(0x11, &kSelectorWindow, kSelectorRow, static_cast<uint8_t>(column + kSelectorItemWidth - 1),
                    kSelectorMarkAttr, kSelectorMarkMonoAttr);
}

// The blanks take the highlight's colours because the item is still selected. selected_ must be as
// it was at Mark, or they land on another item.
void PrecisionSelector::RemoveMarks() {
    const uint8_t column = SelectorItemColumn(selected_);
    screen_.PutChar(' ', &kSelectorWindow, kSelectorRow, column, kSelectorSelectedAttr, kSelectorSelectedMonoAttr);
    screen_.PutChar(' ', &kSelectorWindow, kSelectorRow, static_cast<uint8_t>(column + kSelectorItemWidth - 1),
                    kSelectorSelectedAttr, kSelectorSelectedMonoAttr);
}

// Takes screen positions, hence the window's top and left in the sums. The six cells between two
// items belong to neither.
int PrecisionSelector::ItemAt(uint16_t row, uint16_t column) const {
    if (row != kSelectorWindow.top + kSelectorRow) return -1;
    for (int i = 0; i < ItemCount(); ++i) {
        const int first = kSelectorWindow.left + SelectorItemColumn(static_cast<Precision>(i));
        if (column >= first && column < first + kSelectorItemWidth) return i;
    }
    return -1;
}

void PrecisionSelector::DrawItem(Precision level, uint8_t colourAttr, uint8_t monoAttr) {
    screen_.PutString(kItemLabels[static_cast<int>(level)], &kSelectorWindow, kSelectorRow, SelectorItemColumn(level),
                      colourAttr, monoAttr);
}

PrecisionSelector::MenuAction PrecisionSelector::HandleMenuEvent(const screen::InputEvent& event) {
    if (event.IsMouse()) {
        const int item = ItemAt(event.row, event.column);
        if (item < 0) return MenuAction::None;
        if (event.mouseKind == screen::kMouseDown) {
            if (static_cast<Precision>(item) != Selected()) Select(static_cast<Precision>(item));
            return MenuAction::None;
        }
        // The press has already moved the highlight; running waits for the release.
        return event.mouseKind == screen::kMouseReleased ? MenuAction::Run : MenuAction::None;
    }
    if (event.key == pc::keys::kEsc || event.key == pc::keys::kUp || event.key == pc::keys::kDown) {
        return MenuAction::Leave;
    }
    if (event.key == pc::keys::kLeft) {
        SelectPrevious();
    } else if (event.key == pc::keys::kRight) {
        SelectNext();
    } else if (pc::keys::ScanOf(event.key) == pc::scan::kScanEnter || event.key == pc::keys::kKeypadEnter) {
        return MenuAction::Run;
    }
    return MenuAction::None;
}

}  // namespace calibration
