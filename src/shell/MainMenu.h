// The main screen's layout as the shell draws it: the left menu's rows, the
// boxes of the two panels and of the Time, About and Quit screens, and the
// menu hit test. The geometry the function screens share is
// screen/MainLayout.h.
#pragma once

#include <cstdint>

#include "screen/MainLayout.h"
#include "screen/Screen.h"

namespace shell {

// The left menu's items and the top bar come from the main screen's
// geometry.
using screen::MenuItem;
using screen::kItemTime;
using screen::kItemCalibrate;
using screen::kItemUpTimer;
using screen::kItemDownTimer;
using screen::kItemLapTimer;
using screen::kItemGameSplit;
using screen::kItemDates;
using screen::kItemAbout;
using screen::kItemQuit;
using screen::kItemHelp;
using screen::kSelectableItems;
using screen::kMenuItemCount;
using screen::kClockLineColumn;
using screen::kTopBarRow;

// Each item is a 14-character Command Bar at row 4 + 2 x index, columns 3..16.
constexpr uint8_t kMenuFirstRow = 4;
constexpr uint8_t kMenuColumn = 3;
constexpr uint8_t kMenuItemWidth = 14;
constexpr uint8_t MenuItemRow(uint16_t item) { return static_cast<uint8_t>(kMenuFirstRow + 2 * item); }

// Boxes of the main screen (screen rows and columns).
constexpr screen::WindowRecord kBackgroundBox = screen::MakeWindow(0, 0, 24, 79, 0x07, 0x07, screen::kBlankFrame);
constexpr screen::WindowRecord kLeftPanelBox = screen::MakeWindow(0, 0, 24, 20, 0x71, 0x71, screen::kSingleFrame);
constexpr screen::WindowRecord kRightPanelBox = screen::MakeWindow(0, 22, 24, 79, 0x17, 0x1F, screen::kDoubleFrame);
constexpr screen::WindowRecord kHoursGaugeBox = screen::MakeWindow(4, 31, 8, 64, 0x71, 0x71, screen::kSingleFrame);
constexpr screen::WindowRecord kMinutesGaugeBox = screen::MakeWindow(10, 31, 15, 70, 0x71, 0x71, screen::kSingleFrame);
constexpr screen::WindowRecord kSecondsGaugeBox = screen::MakeWindow(17, 31, 22, 70, 0x71, 0x71, screen::kSingleFrame);
constexpr screen::WindowRecord kAboutBox = screen::MakeWindow(5, 33, 21, 68, 0xF1, 0xF1, screen::kSingleFrame);
constexpr screen::WindowRecord kQuitBox = screen::MakeWindow(8, 33, 18, 68, 0xE4, 0xE4, screen::kSingleFrame);

// What a mouse position on the main screen hits.
struct MenuHit {
    enum class Kind : uint8_t { None, LeftItem, TopRight };
    Kind kind = Kind::None;
    uint16_t index = 0;
    bool operator==(const MenuHit&) const = default;
};

// The Help item of the left menu, whose press the input wait serves as F1
// (the shell registers it).
constexpr uint16_t kHelpItemRow = 22;
constexpr uint16_t kHelpItemFirstColumn = 3, kHelpItemLastColumn = 16;

// Left menu: columns 3..16 on rows 4, 6, .., 20 give items 0..8 (row 22,
// Help, is served by the input wait). Top-right menu: row 1, column 21 or
// more, the entry's columns counted from the right panel (column - 22) and
// laid out by the selected item.
MenuHit MenuHitTest(uint16_t selectedItem, uint16_t row, uint16_t column);

}  // namespace shell
