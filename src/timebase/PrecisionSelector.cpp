/*
 * Paints the row of precision levels and keeps one of them highlighted. Draw lays out the whole
 * row and puts the selection back on Low; after that, Select repaints just the item it leaves and
 * the item it enters. Drawing, marking and the hit test in ItemAt share SelectorItemColumn, so a
 * screen position maps to the item painted there.
 */
#include "timebase/PrecisionSelector.h"

namespace timebase {

namespace {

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
    // Runs while selected_ still names the old item; set first, the old one would stay
    // highlighted.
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
    // Adding count - 1 steps back without a negative remainder: with three items, Low gives (0 +
    // 2) % 3 = 2, High.
    const int previous = (static_cast<int>(selected_) + count - 1) % count;
    Select(static_cast<Precision>(previous));
}

void PrecisionSelector::Highlight() { DrawItem(selected_, kSelectorSelectedAttr, kSelectorSelectedMonoAttr); }

void PrecisionSelector::Unhighlight() { DrawItem(selected_, screen::kWindowAttr, kSelectorMonoAttr); }

void PrecisionSelector::Mark() {
    const uint8_t column = SelectorItemColumn(selected_);
    // The CP437 arrowheads replace the item's outer cells, which are blank in the labels.
    screen_.PutChar(0x10, &kSelectorWindow, kSelectorRow, column, kSelectorMarkAttr, kSelectorMarkMonoAttr);
    screen_.PutChar(0x11, &kSelectorWindow, kSelectorRow, static_cast<uint8_t>(column + kSelectorItemWidth - 1),
                    kSelectorMarkAttr, kSelectorMarkMonoAttr);
}

void PrecisionSelector::RemoveMarks() {
    const uint8_t column = SelectorItemColumn(selected_);
    // The blanks take the selected colours, so the item stays highlighted without its arrows.
    screen_.PutChar(' ', &kSelectorWindow, kSelectorRow, column, kSelectorSelectedAttr, kSelectorSelectedMonoAttr);
    screen_.PutChar(' ', &kSelectorWindow, kSelectorRow, static_cast<uint8_t>(column + kSelectorItemWidth - 1),
                    kSelectorSelectedAttr, kSelectorSelectedMonoAttr);
}

int PrecisionSelector::ItemAt(uint16_t row, uint16_t column) const {
    // Row and column are screen coordinates, hence the window's origin is added before comparing.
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

}  // namespace timebase
