// The main screen: its layout, the left menu and the menu loop, the top bar
// with the clock line and its hourly chime, and the Time, About and Quit
// screens.
#include <cstring>

#include "pc/Keys.h"
#include "shell/App.h"

namespace shell {

namespace {

using screen::InputEvent;
namespace keys = pc::keys;

struct MenuItemLabels {
    const char* inactive;  // 14 characters, also the monochrome label when active
    const char* active;    // 12 characters, drawn between the two arrows
    uint8_t colour;
};
constexpr MenuItemLabels kMenuLabels[kMenuItemCount] = {
    {"     Time     ", "    Time    ", 0x6F},  {"  Calibrate   ", " Calibrate  ", 0x4F},
    {"   Up Timer   ", "  Up Timer  ", 0x1F},  {"  Down Timer  ", " Down Timer ", 0x1F},
    {"  Lap Timer   ", " Lap Timer  ", 0x1F},  {"  Game/Split  ", " Game/Split ", 0x1F},
    {"     Dates    ", "    Dates   ", 0x4F},  {"     About    ", "    About   ", 0x6F},
    {"     Quit     ", "    Quit    ", 0x1F},  {"     Help     ", "    Help    ", 0x4F},
};
// The Help item names its key when there is no mouse to click it with.
constexpr const char* kNoMouseHelpLabel = "  F1 = Help   ";
constexpr const char* kNoMouseHelpActive = " F1 = Help  ";

constexpr uint8_t kActiveShadow = 0x00, kActiveMono = 0xF0;
constexpr uint8_t kInactiveShadow = 0x08, kInactiveMono = 0x0F;

constexpr const char* kTitle = "Computer Chronograph";
constexpr const char* kTopBarBlanks = "                                                        ";  // 56
static_assert(std::char_traits<char>::length(kTopBarBlanks) == 56);

constexpr const char* kBackgroundPattern = "Horologix \xFE 16       Horologix \xFE 16       Horologix \xFE 16";
constexpr const char* kProductName = "Horologix \xFE 16";

// The Quit Command Bar: "  ◄──┘ to Quit  " at Quit box row 5, column 10.
constexpr const char* kQuitBarLabel = "  \x11\xC4\xC4\xD9 to Quit  ";
constexpr uint8_t kQuitBarRow = 5, kQuitBarColumn = 10, kQuitBarWidth = 16;

// Gauges: the cell rows of "\xB0" and the first cell column.
constexpr uint8_t kGaugeFirstRow = 2;
constexpr uint8_t kGaugeFirstColumn = 5;
constexpr uint8_t kHourCells = 24;
constexpr uint8_t kMinuteRowCells = 30;
constexpr uint8_t kGaugeScaleAttr = 0x70;
constexpr uint8_t kGaugeMonoCellsAttr = 0x07;
constexpr uint8_t kGaugeMonoPaintAttr = 0x70;
constexpr uint8_t kGaugeMonoTitleAttr = 0x0F;
constexpr uint8_t kHoursRowAttr = 0x71, kHoursPaintAttr = 0x17;
constexpr uint8_t kMinutesRowAttr = 0x7E, kMinutesPaintAttr = 0xE7;
constexpr uint8_t kSecondsRowAttr = 0x74, kSecondsPaintAttr = 0x47, kSecondsTickPaintAttr = 0x40;

// Ticks the Time screen waits so that the clock has been read.
constexpr uint16_t kTimeScreenSettleTicks = 20;
// Ticks between two clock updates.
constexpr uint8_t kClockUpdateTicks = 18;

bool IsEnter(uint16_t key) { return key == keys::kEnter || key == keys::kKeypadEnter; }

}  // namespace

// ---- Hit test ----

MenuHit MenuHitTest(uint16_t selectedItem, uint16_t row, uint16_t column) {
    MenuHit hit;
    if (column >= kMenuColumn && column < kMenuColumn + kMenuItemWidth && row >= kMenuFirstRow &&
        row <= MenuItemRow(kItemQuit) && (row - kMenuFirstRow) % 2 == 0) {
        hit.kind = MenuHit::Kind::LeftItem;
        hit.index = static_cast<uint16_t>((row - kMenuFirstRow) / 2);
        return hit;
    }
    if (row != kTopBarRow || column < 21) return hit;
    const int relative = static_cast<int>(column) - 22;
    struct Span {
        int first, last;
    };
    static constexpr Span kGameSplit[] = {{11, 23}, {34, 46}};
    static constexpr Span kOthers[] = {{5, 16}, {23, 34}, {41, 52}};
    const Span* spans = nullptr;
    int count = 0;
    if (selectedItem == kItemTime || selectedItem == kItemDates) return hit;
    if (selectedItem == kItemGameSplit) {
        spans = kGameSplit;
        count = 2;
    } else {
        spans = kOthers;
        count = 3;
    }
    for (int i = 0; i < count; ++i) {
        if (relative >= spans[i].first && relative <= spans[i].last) {
            hit.kind = MenuHit::Kind::TopRight;
            hit.index = static_cast<uint16_t>(i);
            return hit;
        }
    }
    return hit;
}

MenuHit App::MenuHitTest(uint16_t row, uint16_t column) const {
    return shell::MenuHitTest(menu_.selected, row, column);
}

bool App::LeavesFor(const InputEvent& event, uint16_t ownItem) const {
    if (!event.IsMouse() || event.mouseKind != screen::kMouseDown) return false;
    const MenuHit hit = MenuHitTest(event.row, event.column);
    return hit.kind == MenuHit::Kind::LeftItem && hit.index != ownItem;
}

InputEvent App::WaitForMenuEvent(uint16_t ownItem) {
    for (;;) {
        const InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        if (event.IsMouse()) {
            if (LeavesFor(event, ownItem)) return event;
            continue;
        }
        if (event.key == keys::kEsc || event.key == keys::kUp || event.key == keys::kDown) return event;
    }
}

// ---- The main screen ----

void App::DrawMenuItem(uint16_t item, bool active) {
    if (item >= kMenuItemCount) return;
    const MenuItemLabels& labels = kMenuLabels[item];
    const bool noMouseHelp = item == kItemHelp && !menu_.mouseHelpLabel;
    const char* inactive = noMouseHelp ? kNoMouseHelpLabel : labels.inactive;
    const uint8_t row = MenuItemRow(item);
    if (!active) {
        screen_.PutCommandBar(inactive, &kLeftPanelBox, row, kMenuColumn, labels.colour, kInactiveShadow,
                              kInactiveMono);
        return;
    }
    if (!screen_.Colour()) {
        screen_.PutCommandBar(inactive, &kLeftPanelBox, row, kMenuColumn, labels.colour, kActiveShadow, kActiveMono);
        return;
    }
    char label[kMenuItemWidth + 1] = {};
    label[0] = '\x10';
    std::memcpy(label + 1, noMouseHelp ? kNoMouseHelpActive : labels.active, kMenuItemWidth - 2);
    label[kMenuItemWidth - 1] = '\x11';
    screen_.PutCommandBar(label, &kLeftPanelBox, row, kMenuColumn, labels.colour, kActiveShadow, kActiveMono);
}

void App::ShowItemActive(uint16_t item) { DrawMenuItem(item, true); }
void App::ShowItemInactive(uint16_t item) { DrawMenuItem(item, false); }

void App::DrawMainScreen() {
    screen_.ClearWindow(kBackgroundBox);
    screen_.DrawFrame(kBackgroundBox, false, 0);
    screen_.ClearWindow(kLeftPanelBox);
    screen_.DrawFrame(kLeftPanelBox, false, 0);
    screen_.ClearWindow(kRightPanelBox);
    screen_.DrawFrame(kRightPanelBox, false, 0);
    screen_.DrawHorizontalRule("\xCC\xCD\xB9", kRightPanelBox, 2, 0,
                               static_cast<uint8_t>(kRightPanelBox.right - kRightPanelBox.left + 1));

    // The title block, with its shadow in colour.
    screen_.PutString(" VELDRAMOX (TM) ", &kLeftPanelBox, 1, 2, 0x4E, 0xF0);
    screen_.PutString(" Horologix \xFE 16 ", &kLeftPanelBox, 2, 2, 0x4F, 0xF0);
    if (screen_.Colour()) {
        screen_.PutChar(0xDC, &kLeftPanelBox, 1, 18, 0x78, 0x07);
        screen_.PutChar(0xDB, &kLeftPanelBox, 2, 18, 0x78, 0x07);
        for (uint8_t column = 3; column <= 18; ++column) screen_.PutChar(0xDF, &kLeftPanelBox, 3, column, 0x78, 0x07);
    }

    for (uint16_t item = 0; item < kMenuItemCount; ++item) DrawMenuItem(item, item == menu_.selected);
}

void App::RedrawTopBar() {
    screen_.PutString(kTopBarBlanks, nullptr, kTopBarRow, 23, 0x17, 0x07);
    screen_.PutString(kTitle, nullptr, kTopBarRow, 24, 0x1F, 0x0F);
}

void App::ClearWorkArea() { screen_.ClearWindow(kWorkAreaBox); }

void App::FillBackgroundPattern() {
    for (uint8_t row = 3; row <= 23; ++row) screen_.PutString(kBackgroundPattern, nullptr, row, 23, 0x17, 0x07);
}

// ---- The menu loop ----

void App::MenuLoop() {
    menu_.selected = kItemTime;
    InputEvent event = kFunctionScreens[kItemTime](*this, kItemTime);
    for (;;) {
        if (!event.IsMouse() && event.key == keys::kEsc) NormalExit();
        clock_.changeOnly = true;
        ShowItemInactive(menu_.selected);
        const uint16_t previous = menu_.selected;
        if (event.IsMouse()) {
            const MenuHit hit = MenuHitTest(event.row, event.column);
            if (hit.kind == MenuHit::Kind::LeftItem) menu_.selected = hit.index;
        } else if (event.key == keys::kUp) {
            menu_.selected = menu_.selected == 0 ? uint16_t{kItemQuit} : static_cast<uint16_t>(menu_.selected - 1);
        } else if (event.key == keys::kDown) {
            menu_.selected = menu_.selected == kItemQuit ? uint16_t{0} : static_cast<uint16_t>(menu_.selected + 1);
        }
        ShowItemActive(menu_.selected);
        event = kFunctionScreens[menu_.selected](*this, previous);
    }
}

// ---- The clock ----

void App::UpdateClock() {
    // The ticks are taken with one exchange; when it is not yet time, or the
    // clock has not changed, they are given back with an add, so a tick that
    // arrives meanwhile is never lost.
    const uint8_t ticks = flags_.clockUpdateCount.exchange(0);
    if (ticks < kClockUpdateTicks || timebase::ReadRtcTime(machine_, clock_) != timebase::RtcTimeRead::Changed) {
        flags_.clockUpdateCount.fetch_add(ticks);
        return;
    }

    const uint16_t hours = clock_.hours, minutes = clock_.minutes, seconds = clock_.seconds;
    // The Life display's lived-time counter, while it runs.
    datesState_.OnSecond(dates::TimeOfDay{hours, minutes, seconds});
    if (hours == 0 && minutes == 0 && seconds == 0) {
        if (!timebase::ReadRtcDate(machine_, clock_, currentDate_)) return;
    }
    if (!menu_.clockLineShown) return;
    screen_.PutString(clock_.Text(), nullptr, kTopBarRow, kClockLineColumn, 0x1F, 0x0F);

    if (minutes == 0 && seconds == 0) Beep();

    // The gauges are left alone while a pop-up lies over them; the screen
    // redraws them when it closes.
    const bool popUp = flags_.quickHelpOpen || flags_.errorScreenOpen || flags_.criticalErrorInProgress ||
                       flags_.printerErrorScreenUp || flags_.keyboardQuestionUp;
    if (!flags_.gaugesActive || popUp) return;
    if (hours == 0) DrawGaugeRows(kHoursGaugeBox, 1, kHoursRowAttr);
    PaintHour(hours);
    if (minutes == 0) DrawGaugeRows(kMinutesGaugeBox, 2, kMinutesRowAttr);
    PaintMinuteCell(kMinutesGaugeBox, minutes, kMinutesPaintAttr);
    if (seconds == 0) DrawGaugeRows(kSecondsGaugeBox, 2, kSecondsRowAttr);
    PaintMinuteCell(kSecondsGaugeBox, seconds, kSecondsTickPaintAttr);
}

// ---- Gauges ----

void App::DrawGaugeRows(const screen::WindowRecord& box, int rows, uint8_t colour) {
    const int cells = rows == 1 ? kHourCells : kMinuteRowCells;
    char row[kMinuteRowCells + 1] = {};
    std::memset(row, 0xB0, static_cast<size_t>(cells));
    for (int r = 0; r < rows; ++r) {
        screen_.PutString(row, &box, static_cast<uint8_t>(kGaugeFirstRow + r), kGaugeFirstColumn, colour,
                          kGaugeMonoCellsAttr);
    }
}

void App::PaintHour(uint16_t hour) {
    if (hour >= kHourCells) return;
    screen_.PutChar(' ', &kHoursGaugeBox, kGaugeFirstRow, static_cast<uint8_t>(kGaugeFirstColumn + hour),
                    kHoursPaintAttr, kGaugeMonoPaintAttr);
}

void App::PaintMinuteCell(const screen::WindowRecord& box, uint16_t value, uint8_t colour) {
    if (value >= 2 * kMinuteRowCells) return;
    // Left to right along the upper row, then back right to left along the lower.
    const bool upper = value < kMinuteRowCells;
    const uint8_t row = upper ? kGaugeFirstRow : static_cast<uint8_t>(kGaugeFirstRow + 1);
    const int column = upper ? kGaugeFirstColumn + value : kGaugeFirstColumn + (kMinuteRowCells - 1) -
                                                              (value - kMinuteRowCells);
    screen_.PutChar(' ', &box, row, static_cast<uint8_t>(column), colour, kGaugeMonoPaintAttr);
}

void App::DrawGauges() {
    struct Scale {
        uint8_t row, column;
        const char* text;
    };
    // Hours.
    screen_.ClearWindow(kHoursGaugeBox);
    screen_.DrawFrame(kHoursGaugeBox, false, 0);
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
    for (uint16_t m = 0; m <= clock_.minutes && m < 2 * kMinuteRowCells; ++m) {
        PaintMinuteCell(kMinutesGaugeBox, m, kMinutesPaintAttr);
    }
    for (uint16_t s = 0; s <= clock_.seconds && s < 2 * kMinuteRowCells; ++s) {
        PaintMinuteCell(kSecondsGaugeBox, s, kSecondsPaintAttr);
    }
}

void App::RedrawGauges() { DrawGauges(); }

// ---- Time, About and Quit ----

InputEvent App::TimeScreen(uint16_t previousItem) {
    menu_.timeScreenOpen = true;
    flags_.f6Permission = false;
    flags_.f7Permission = false;
    if (previousItem <= kItemGameSplit) RedrawTopBar();
    ClearWorkArea();
    menu_.clockLineShown = true;
    flags_.generalTickCount.store(0);
    while (flags_.generalTickCount.load() < kTimeScreenSettleTicks) {
        machine_.Idle();
        UpdateClock();
    }
    DrawGauges();
    flags_.gaugesActive = true;
    flags_.helpTopic = 0;
    input_.FlushKeyboard();
    const InputEvent event = WaitForMenuEvent(kItemTime);
    flags_.gaugesActive = false;
    menu_.timeScreenOpen = false;
    flags_.f6Permission = true;
    flags_.f7Permission = true;
    return event;
}

InputEvent App::AboutScreen(uint16_t previousItem) {
    if (previousItem >= kItemCalibrate && previousItem <= kItemGameSplit) {
        RedrawTopBar();
        menu_.clockLineShown = true;
    }
    ClearWorkArea();
    FillBackgroundPattern();
    screen_.ClearWindow(kAboutBox);
    screen_.DrawFrame(kAboutBox, true, 0x00);
    screen_.PutString(kProductName, &kAboutBox, 2, 11, 0xF4, 0x0F);
    screen_.PutString("A Computer Chronograph", &kAboutBox, 3, 7, 0xF1, 0x0F);
    flags_.helpTopic = 0;
    input_.FlushKeyboard();
    return WaitForMenuEvent(kItemAbout);
}

void App::DrawQuitBar(bool pressed) {
    screen_.PutCommandBar(kQuitBarLabel, &kQuitBox, kQuitBarRow, kQuitBarColumn, 0x1F,
                          pressed ? kInactiveShadow : kActiveShadow, pressed ? kInactiveMono : kActiveMono);
}

InputEvent App::QuitScreen(uint16_t previousItem) {
    if (previousItem >= kItemCalibrate && previousItem <= kItemGameSplit) {
        RedrawTopBar();
        menu_.clockLineShown = true;
    }
    ClearWorkArea();
    FillBackgroundPattern();
    screen_.ClearWindow(kQuitBox);
    screen_.DrawFrame(kQuitBox, true, 0x00);
    screen_.PutString(kProductName, &kQuitBox, 1, 11, screen::kWindowAttr, 0x0F);
    screen_.PutString(kProductName, &kQuitBox, 9, 11, screen::kWindowAttr, 0x0F);
    DrawQuitBar(false);
    flags_.helpTopic = 0;
    input_.FlushKeyboard();

    bool pressed = false;
    for (;;) {
        const InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        if (!event.IsMouse()) {
            if (event.key == keys::kEsc || IsEnter(event.key)) NormalExit();
            if (event.key == keys::kUp || event.key == keys::kDown) return event;
            continue;
        }
        if (LeavesFor(event, kItemQuit)) return event;
        const bool onBar = event.row == kQuitBox.top + kQuitBarRow &&
                           event.column >= kQuitBox.left + kQuitBarColumn &&
                           event.column < kQuitBox.left + kQuitBarColumn + kQuitBarWidth;
        if (event.mouseKind == screen::kMouseReleased) {
            if (onBar) NormalExit();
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

InputEvent App::DatesScreen(uint16_t previousItem) {
    // The Dates screen has no top-right menu: after a function that put one
    // there, the title and the clock line come back.
    if (previousItem >= kItemCalibrate && previousItem <= kItemGameSplit) {
        RedrawTopBar();
        menu_.clockLineShown = true;
    }
    dates::Dates view(input_, editor_, datesState_, currentDate_, separators_, *this);
    return view.DatesScreen();
}

InputEvent App::EmptyFunctionScreen(uint16_t ownItem) {
    // Nothing of its own goes in the top bar yet, so the title and the clock
    // line take the place of the previous function's menu.
    RedrawTopBar();
    menu_.clockLineShown = true;
    ClearWorkArea();
    flags_.helpTopic = 0;
    input_.FlushKeyboard();
    return WaitForMenuEvent(ownItem);
}

}  // namespace shell
