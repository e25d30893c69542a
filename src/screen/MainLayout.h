// The main screen's geometry that every layer draws by: the left menu's
// items, the right panel's top bar (the title and the clock line), the work
// area under it, the divider and the Command Bar area of the timers. The
// shell draws the main screen from it; the function screens draw inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/Screen.h"

namespace screen {

// Left-menu items. Only 0..8 are selected by the menu loop; Help is lit
// while Quick Help is open.
enum MenuItem : uint16_t {
    kItemTime = 0,
    kItemCalibrate = 1,
    kItemUpTimer = 2,
    kItemDownTimer = 3,
    kItemLapTimer = 4,
    kItemGameSplit = 5,
    kItemDates = 6,
    kItemAbout = 7,
    kItemQuit = 8,
    kItemHelp = 9,
};
constexpr uint16_t kSelectableItems = 9;
constexpr uint16_t kMenuItemCount = 10;

// The top bar: screen row 1 of the right panel, 56 columns from column 23,
// with the title at column 24 and the clock line at column 46 while the
// menu loop shows it.
constexpr uint8_t kTopBarRow = 1;
constexpr uint8_t kTopBarColumn = 23;
constexpr uint8_t kTopBarWidth = 56;
constexpr uint8_t kTitleColumn = 24;
constexpr const char* kTitle = "Computer Chronograph";
constexpr uint8_t kClockLineColumn = 46;

// Blanks the top bar and writes the title alone (no clock line).
void DrawTopBarTitle(Screen& screen);

// The work area of the right panel (rows 2..24, columns 22..79); clearing it
// clears rows 3..23, columns 23..78. Function screens place their texts
// relative to it.
constexpr WindowRecord kWorkArea = MakeWindow(2, 22, 24, 79, 0x17, 0x1F, kNoFrame);
// The Command Bar area (rows 19..24, columns 22..79): its bars' shadows sit
// on its blue background.
constexpr WindowRecord kCommandBarArea = MakeWindow(19, 22, 24, 79, 0x17, 0x17, kNoFrame);
constexpr size_t kCommandBarAreaCells = SaveCells(19, 22, 24, 79, false);
// The divider above the Command Bar area: work-area row 17, the work area's
// whole width, joined to the right panel's double frame.
constexpr uint8_t kDividerRow = 17;
constexpr uint8_t kDividerLength = kWorkArea.right - kWorkArea.left + 1;

}  // namespace screen
