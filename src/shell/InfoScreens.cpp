// The Time, About and Quit screens of the main menu, and the Time screen's
// gauges, which the clock paints second by second.
#include "shell/InfoScreens.h"

#include <cstring>

#include "pc/Keys.h"
#include "shell/App.h"

namespace shell {

namespace {

using screen::InputEvent;
namespace keys = pc::keys;

// The active pair draws the Quit bar at rest and the inactive pair draws it held down, so a press
// shows as a change of shadow and monochrome attribute.
constexpr uint8_t kActiveShadow = 0x00, kActiveMono = 0xF0;
constexpr uint8_t kInactiveShadow = 0x08, kInactiveMono = 0x0F;

constexpr const char* kProductName = "Horologix \xFE 16";

// The Quit Command Bar: "  \u25c4\u2500\u2500\u2518 to Quit  " at Quit box row 5, column 10.
constexpr const char* kQuitBarLabel = "  \x11\xC4\xC4\xD9 to Quit  ";
// The width must equal the printed length of the label (2 blanks, 4 glyphs, 10 characters = 16),
// because the label sets what is drawn and the width sets what the mouse hits.
constexpr uint8_t kQuitBarRow = 5, kQuitBarColumn = 10, kQuitBarWidth = 16;

// Gauges: the cell rows of "\xB0" and the first cell column.
constexpr uint8_t kGaugeFirstRow = 2;
constexpr uint8_t kGaugeFirstColumn = 5;
constexpr uint8_t kHourCells = 24;
// Two rows of 30 cells make the 60 positions of the minutes and seconds gauges.
constexpr uint8_t kMinuteRowCells = 30;
constexpr uint8_t kGaugeScaleAttr = 0x70;
constexpr uint8_t kGaugeMonoCellsAttr = 0x07;
constexpr uint8_t kGaugeMonoPaintAttr = 0x70;
constexpr uint8_t kGaugeMonoTitleAttr = 0x0F;
// A painted cell is a space, so only the attribute's background shows. Each paint attribute
// therefore swaps the row's two nibbles, as 0x71 becomes 0x17, to fill the cell with the colour of
// the shaded pattern.
constexpr uint8_t kHoursRowAttr = 0x71, kHoursPaintAttr = 0x17;
constexpr uint8_t kMinutesRowAttr = 0x7E, kMinutesPaintAttr = 0xE7;
constexpr uint8_t kSecondsRowAttr = 0x74, kSecondsPaintAttr = 0x47, kSecondsTickPaintAttr = 0x40;

// Ticks the Time screen waits so that the clock has been read.
constexpr uint16_t kTimeScreenSettleTicks = 20;

bool IsEnter(uint16_t key) { return key == keys::kEnter || key == keys::kKeypadEnter; }

}  // namespace

// Paints just one cell per gauge and relies on DrawGauges or earlier calls for the cells before
// it. A value of 0 first puts the shaded rows back, so the old sweep is gone before cell 0 is
// painted. At 13:00:00 the hours row stays and gains cell 13, while minutes and seconds start
// again with one cell each.
void InfoScreens::PaintSecond(uint16_t hours, uint16_t minutes, uint16_t seconds) {
    if (hours == 0) DrawGaugeRows(kHoursGaugeBox, 1, kHoursRowAttr);
    PaintHour(hours);
    if (minutes == 0) DrawGaugeRows(kMinutesGaugeBox, 2, kMinutesRowAttr);
    PaintMinuteCell(kMinutesGaugeBox, minutes, kMinutesPaintAttr);
    if (seconds == 0) DrawGaugeRows(kSecondsGaugeBox, 2, kSecondsRowAttr);
    PaintMinuteCell(kSecondsGaugeBox, seconds, kSecondsTickPaintAttr);
}

// ---- Gauges ----

void InfoScreens::DrawGaugeRows(const screen::WindowRecord& box, int rows, uint8_t colour) {
    // One row means the hours gauge with 24 cells; otherwise each row has 30. The buffer is sized
    // for the longer row and zero-filled, so the string is terminated in both cases.
    const int cells = rows == 1 ? kHourCells : kMinuteRowCells;
    char row[kMinuteRowCells + 1] = {};
    std::memset(row, 0xB0, static_cast<size_t>(cells));
    for (int r = 0; r < rows; ++r) {
        screen_.PutString(row, &box, static_cast<uint8_t>(kGaugeFirstRow + r), kGaugeFirstColumn, colour,
                          kGaugeMonoCellsAttr);
    }
}

// Hours 0..23 land on box columns 5..28, above the scale's "0", "12" and "23" at columns 5, 17 and
// 28. A larger hour paints nothing.
void InfoScreens::PaintHour(uint16_t hour) {
    if (hour >= kHourCells) return;
    screen_.PutChar(' ', &kHoursGaugeBox, kGaugeFirstRow, static_cast<uint8_t>(kGaugeFirstColumn + hour),
                    kHoursPaintAttr, kGaugeMonoPaintAttr);
}

// Serves minutes and seconds alike; values of 60 or more paint nothing.
void InfoScreens::PaintMinuteCell(const screen::WindowRecord& box, uint16_t value, uint8_t colour) {
    if (value >= 2 * kMinuteRowCells) return;
    // Left to right along the upper row, then back right to left along the lower.
    const bool upper = value < kMinuteRowCells;
    const uint8_t row = upper ? kGaugeFirstRow : static_cast<uint8_t>(kGaugeFirstRow + 1);
    // The sweep turns at the right edge: 29 is column 34 of the upper row, 30 is column 34 of the
    // lower row, and 59 ends at column 5 under 0. The scale labels in DrawGauges follow the same
    // path, so 40 stands at column 24.
    const int column =
        upper ? kGaugeFirstColumn + value : kGaugeFirstColumn + (kMinuteRowCells - 1) - (value - kMinuteRowCells);
    screen_.PutChar(' ', &box, row, static_cast<uint8_t>(column), colour, kGaugeMonoPaintAttr);
}

void InfoScreens::DrawGauges() {
    struct Scale {
        uint8_t row, column;
        const char* text;
    };
    // Hours.
    screen_.ClearWindow(kHoursGaugeBox);
    screen_.DrawFrame(kHoursGaugeBox, false, 0);
    // The title goes into the frame's top line, so it has to follow DrawFrame.
    screen_.PutString(" Hours ", &kHoursGaugeBox, 0, 2, kHoursRowAttr, kGaugeMonoTitleAttr);
    DrawGaugeRows(kHoursGaugeBox, 1, kHoursRowAttr);
    static constexpr Scale kHourScale[] = {{3, 5, "0"}, {3, 17, "12"}, {3, 28, "23"}};
    for (const Scale& s : kHourScale) {
        screen_.PutString(s.text, &kHoursGaugeBox, s.row, s.column, kGaugeScaleAttr, kGaugeScaleAttr);
    }
    // Minutes and seconds share a layout.
    static constexpr Scale kSixtyScale[] = {{1, 5, "0"},   {1, 15, "10"}, {1, 25, "20"},
                                            {4, 34, "30"}, {4, 24, "40"}, {4, 14, "50"}};
    const struct {
        const screen::WindowRecord* box;
        const char* title;
        uint8_t rowAttr;
    } sixty[] = {{&kMinutesGaugeBox, " Minutes ", kMinutesRowAttr}, {&kSecondsGaugeBox, " Seconds ", kSecondsRowAttr}};
    for (const auto& gauge : sixty) {
        screen_.ClearWindow(*gauge.box);
        screen_.DrawFrame(*gauge.box, false, 0);
        screen_.PutString(gauge.title, gauge.box, 0, 2, gauge.rowAttr, kGaugeMonoTitleAttr);
        DrawGaugeRows(*gauge.box, 2, gauge.rowAttr);
        for (const Scale& s : kSixtyScale) {
            screen_.PutString(s.text, gauge.box, s.row, s.column, kGaugeScaleAttr, kGaugeScaleAttr);
        }
    }
    // The time so far.
    for (uint16_t h = 0; h <= clock_.hours && h < kHourCells; ++h) PaintHour(h);
    // The bound includes the current value, so minute 0 already shows one painted cell, as it does
    // when PaintSecond paints it.
    for (uint16_t m = 0; m <= clock_.minutes && m < 2 * kMinuteRowCells; ++m) {
        PaintMinuteCell(kMinutesGaugeBox, m, kMinutesPaintAttr);
    }
    for (uint16_t s = 0; s <= clock_.seconds && s < 2 * kMinuteRowCells; ++s) {
        PaintMinuteCell(kSecondsGaugeBox, s, kSecondsPaintAttr);
    }
}


// ---- Time, About and Quit ----

InputEvent InfoScreens::TimeScreen(uint16_t ownItem) {
    // Set before the settling wait and cleared only after the menu event, so the screen counts as
    // open for its whole life.
    app_.SetTimeScreenOpen(true);
    flags_.f6Permission = false;
    flags_.f7Permission = false;
    app_.ClearWorkArea();
    flags_.generalTickCount.store(0);
    // UpdateClock runs on each pass so that clock_ holds a time when DrawGauges fills the cells
    // from it. The loop ends only if the tick count advances while it idles.
    while (flags_.generalTickCount.load() < kTimeScreenSettleTicks) {
        machine_.IdleForTick(pc::kIrqTimer);
        app_.UpdateClock();
    }
    DrawGauges();
    // Raised only once the gauges are drawn, because from here on UpdateClock calls PaintSecond,
    // which paints single cells into boxes that must already be there.
    flags_.gaugesActive = true;
    flags_.helpTopic = 0;
    input_.FlushKeyboard();
    const InputEvent event = app_.WaitForMenuEvent(ownItem);
    // Lowered before returning, so that the clock does not paint gauge cells over the next screen.
    flags_.gaugesActive = false;
    app_.SetTimeScreenOpen(false);
    // Both permissions are set to true whatever they were on entry.
    flags_.f6Permission = true;
    flags_.f7Permission = true;
    return event;
}

// The pattern covers the rows the box lies on, so the box is cleared and framed after it. Nothing
// changes while the screen waits, so the shared menu wait can end it.
InputEvent InfoScreens::AboutScreen(uint16_t ownItem) {
    app_.ClearWorkArea();
    app_.FillBackgroundPattern();
    screen_.ClearWindow(kAboutBox);
    screen_.DrawFrame(kAboutBox, true, 0x00);
    screen_.PutString(kProductName, &kAboutBox, 2, 11, 0xF4, 0x0F);
    screen_.PutString("A Computer Chronograph", &kAboutBox, 3, 7, 0xF1, 0x0F);
    flags_.helpTopic = 0;
    input_.FlushKeyboard();
    return app_.WaitForMenuEvent(ownItem);
}

// Keeps no state of its own; QuitScreen remembers which look is on the screen.
void InfoScreens::DrawQuitBar(bool pressed) {
    screen_.PutCommandBar(kQuitBarLabel, &kQuitBox, kQuitBarRow, kQuitBarColumn, 0x1F,
                          pressed ? kInactiveShadow : kActiveShadow, pressed ? kInactiveMono : kActiveMono);
}

// Runs its own input loop instead of WaitForMenuEvent because Enter and the mouse bar also act
// here, and Esc exits directly rather than going back to the menu loop. Up, Down and a press on
// another left-menu item still return to it.
InputEvent InfoScreens::QuitScreen(uint16_t ownItem) {
    app_.ClearWorkArea();
    app_.FillBackgroundPattern();
    screen_.ClearWindow(kQuitBox);
    screen_.DrawFrame(kQuitBox, true, 0x00);
    screen_.PutString(kProductName, &kQuitBox, 1, 11, screen::kWindowAttr, 0x0F);
    screen_.PutString(kProductName, &kQuitBox, 9, 11, screen::kWindowAttr, 0x0F);
    DrawQuitBar(false);
    flags_.helpTopic = 0;
    input_.FlushKeyboard();

    // Tells which look of the bar is drawn, so that repeated mouse events on the same side of its
    // edge cause no redraw.
    bool pressed = false;
    for (;;) {
        const InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        if (!event.IsMouse()) {
            if (event.key == keys::kEsc || IsEnter(event.key)) app_.NormalExit();
            if (event.key == keys::kUp || event.key == keys::kDown) return event;
            continue;
        }
        // Tested before the bar, so a press on another menu item leaves at once; a press on the
        // Quit item itself falls through and does nothing.
        if (app_.LeavesFor(event, ownItem)) return event;
        // Mouse positions are screen cells while the bar is placed within its box, so the box
        // origin is added: row 8 + 5 = 13, columns 43 to 58.
        const bool onBar = event.row == kQuitBox.top + kQuitBarRow && event.column >= kQuitBox.left + kQuitBarColumn &&
                           event.column < kQuitBox.left + kQuitBarColumn + kQuitBarWidth;
        // The exit comes on release over the bar, not on the press, so moving off the bar before
        // letting go cancels it.
        if (event.mouseKind == screen::kMouseReleased) {
            if (onBar) app_.NormalExit();
            continue;
        }
        if (onBar && !pressed) {
            DrawQuitBar(true);
            pressed = true;
        } else if (!onBar && pressed) {
            DrawQuitBar(false);
            pressed = false;
        }
    }
}

}  // namespace shell
