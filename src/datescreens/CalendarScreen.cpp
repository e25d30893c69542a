// The monthly calendar (a Sunday-first grid with the observed days
// coloured) and the holiday list it opens. Both put back exactly what they
// covered when they close.
#include "dates/Calendar.h"

#include <array>
#include <cstring>

#include "datescreens/DatesScreen.h"
#include "pc/Keys.h"
#include "screen/ScopedChange.h"

namespace datescreens {

namespace {

namespace keys = pc::keys;

using pc::scan::kScanUp;
using pc::scan::kScanDown;
using pc::scan::kScanPgUp;
using pc::scan::kScanPgDn;
using pc::scan::kScanH;

// Key words hold the scan code in the high byte and the character in the low byte: 1051h is scan
// 10h with 'Q'. A click on the Quit bar therefore passes IsQuitKey just as the typed letter does.
constexpr uint16_t kKeyQ = 0x1051;
constexpr uint16_t kKeyH = 0x2348;

constexpr uint8_t kGridAttr = 0x71, kGridMono = 0x07;
constexpr uint8_t kTitleAttr = 0x74, kTitleMono = 0x0F;
constexpr uint8_t kMarkedMono = 0x0F, kPlainMono = 0x07;

// Seven cells of five characters, each with a left border, plus the closing border: 7 * 6 + 1 =
// 43.
constexpr int kGridWidth = 43;
constexpr int kGridRows = 22;
// Week rows alternate with separator lines, so week w is written at row 5 + 2 * w, from row 5 to
// row 15.
constexpr int kFirstWeekRow = 5;
constexpr int kWeekRows = 6;
constexpr uint8_t kMonthNameColumn = 26, kYearColumn = 37;

constexpr char kProductTitle[] = "Horologix \xFE 16";
// The byte after each FFh is the attribute for the text that follows ('t' = 74h, 'q' = 71h). These
// pairs take no screen column, which leaves 43 visible characters, the width of the grid.
constexpr char kWeekdayHeader[] = "\xB3 \xFFtSUN\xFFq \xB3 MON \xB3 TUE \xB3 WED \xB3 THU \xB3 FRI \xB3 SAT \xB3";

// The calendar's Command Bars: the hot key letters in yellow on blue.
struct BarLayout {
    const char* label;
    uint8_t row, column;
    bool repeats;
    uint16_t key;
};
constexpr int kCalendarBars = 6;
// The order matters: the index the panel reports for a fired bar is used by EventKey to look up
// the key in this same table.
constexpr BarLayout kCalendarBarLayouts[kCalendarBars] = {
    {"  < MONTH ", 17, 3, true, keys::kDown},
    {"  MONTH > ", 19, 3, true, keys::kUp},
    {"  < YEAR  ", 17, 29, true, keys::kPgDn},
    {"  YEAR >  ", 19, 29, true, keys::kPgUp},
    {"   \xFF\x1EQ\xFF\x1Fuit   ", 19, 16, false, kKeyQ},
    {" \xFF\x1EH\xFF\x1Folidays ", 17, 16, false, kKeyH},
};
constexpr int kListBars = 3;
constexpr BarLayout kListBarLayouts[kListBars] = {
    {"  < YEAR  ", 19, 3, true, keys::kPgDn},
    {"   \xFF\x1EQ\xFF\x1Fuit   ", 19, 17, false, kKeyQ},
    {"  YEAR >  ", 19, 31, true, keys::kPgUp},
};
constexpr uint8_t kBarAttr = 0x1F;

// Builds the panel's bars in table order. Each bar keeps the address of the window, so the window
// must outlive the returned array; both callers pass a member of Dates.
template <size_t N>
std::array<screen::CommandBar, N> MakeBars(const BarLayout (&layouts)[N], const screen::WindowRecord& window) {
    std::array<screen::CommandBar, N> bars{};
    for (size_t i = 0; i < N; ++i) {
        bars[i].label = layouts[i].label;
        bars[i].window = &window;
        bars[i].row = layouts[i].row;
        bars[i].column = layouts[i].column;
        bars[i].colourAttr = kBarAttr;
        bars[i].repeats = layouts[i].repeats;
    }
    return bars;
}

// The key an event stands for: a typed key as it is, a bar that fires as
// its key, any other mouse event as 0.
template <size_t N>
uint16_t EventKey(const screen::InputEvent& event, screen::CommandBarPanel& panel, const BarLayout (&layouts)[N]) {
    if (!event.IsMouse()) return event.key;
    const int fired = panel.Handle(event);
    // Zero tells the loops to wait again, so moving the mouse or clicking outside the bars changes
    // nothing.
    return fired < 0 ? 0 : layouts[fired].key;
}

// Cursor keys arrive with character 0, or E0h from the separate cursor block. The test keeps out
// keypad digits, which share their scan codes: with Num Lock on, keypad 8 gives 4838h, and its
// character 38h fails here.
bool IsExtendedKey(uint16_t key) {
    const uint8_t ch = keys::CharOf(key);
    return ch == 0 || ch == 0xE0;
}

// One grid line: the left end, five fill characters per cell with a join
// between cells, the right end.
using GridLine = std::array<char, kGridWidth + 1>;
GridLine CellLine(char left, char fill, char join, char right) {
    GridLine line{};
    line[0] = left;
    // Joins fall at columns 6, 12, up to 36. Column 42 is the right end and is set after the loop.
    for (int i = 1; i < kGridWidth - 1; ++i) line[static_cast<size_t>(i)] = (i % 6 == 0) ? join : fill;
    line[kGridWidth - 1] = right;
    line[kGridWidth] = '\0';
    return line;
}
GridLine PlainLine(char left, char fill, char right) { return CellLine(left, fill, fill, right); }

}  // namespace

// ---- The calendar ----

void Dates::DrawCalendarGrid() {
    GridLine lines[kGridRows];
    lines[0] = PlainLine('\xDA', '\xC4', '\xBF');
    lines[1] = PlainLine('\xB3', ' ', '\xB3');
    lines[2] = CellLine('\xC3', '\xC4', '\xC2', '\xB4');
    for (int week = 0; week < kWeekRows; ++week) {
        // Each week takes a separator and a number row: week 0 fills rows 4 and 5, week 5 fills
        // rows 14 and 15.
        lines[kFirstWeekRow - 1 + 2 * week] = CellLine('\xC3', '\xC4', '\xC5', '\xB4');
        lines[kFirstWeekRow + 2 * week] = CellLine('\xB3', ' ', '\xB3', '\xB3');
    }
    lines[16] = CellLine('\xC3', '\xC4', '\xC1', '\xB4');
    for (int r = 17; r <= 20; ++r) lines[r] = PlainLine('\xB3', ' ', '\xB3');
    lines[21] = PlainLine('\xC0', '\xC4', '\xD9');

    for (int r = 0; r < kGridRows; ++r) {
        const char* text = r == 3 ? kWeekdayHeader : lines[r].data();
        screen_.PutString(text, &calendarWindow_, static_cast<uint8_t>(r), 0, kGridAttr, kGridMono);
    }
    // Printed after the frame, because the blank line of row 1 would otherwise wipe it out.
    screen_.PutString(kProductTitle, &calendarWindow_, 1, 2, kGridAttr, kGridMono);
}

void Dates::DrawMonth() {
    dates::CalendarState& cal = state_.calendar;
    dates::DateRecord& date = cal.calendarDate;
    // The holiday table is rebuilt only when flagged, so a month step normally reuses it. The flag
    // must be set wherever the year is changed or the calendar is left.
    if (cal.holidaysStale) {
        cal.holidaysStale = false;
        state_.holidays.holidayDate = date;
        dates::ComputeHolidays(state_.holidays, date.year);
    }
    dates::DateToJulianDay(date);
    dates::ComputeWeekday(date);
    // The leap year flag must be current before DaysInMonth reads it below, or February could get
    // the wrong length.
    dates::ComputeLeapYear(date);
    screen_.PutString(dates::CalendarMonthName(date.month), &calendarWindow_, 1, kMonthNameColumn, kTitleAttr,
                      kTitleMono);
    screen_.PutString(dates::YearText(date.year).c_str(), &calendarWindow_, 1, kYearColumn, kTitleAttr, kTitleMono);

    // All 42 cells are blanked first, since months differ in starting column and length and old
    // numbers would remain around the new ones.
    for (int week = 0; week < kWeekRows; ++week) {
        for (int k = 0; k < 7; ++k) {
            screen_.PutString("  ", &calendarWindow_, static_cast<uint8_t>(kFirstWeekRow + 2 * week),
                              static_cast<uint8_t>(3 + 6 * k), kGridAttr, kGridMono);
        }
    }

    const uint32_t days = dates::DaysInMonth(date.month, date.leapYear);
    // Sunday counts as 0. The record must stand on day 1, which Calendar ensures, so that this is
    // the column of the first. A 31-day month starting on Saturday runs from position 6 to 36, and
    // 36 / 7 = 5 still fits the sixth week row.
    uint32_t position = dates::SundayWeekday(date);
    for (uint32_t day = 1; day <= days; ++day, ++position) {
        const uint32_t column = position % 7;
        const auto row = static_cast<uint8_t>(kFirstWeekRow + 2 * (position / 7));
        char text[3] = {static_cast<char>(day < 10 ? ' ' : '0' + day / 10), static_cast<char>('0' + day % 10), 0};
        const uint8_t attr = dates::CalendarCellAttr(state_.holidays, day, date.month, date.year, column);
        // Monochrome has no colours to tell the days apart, so any day that is not black is shown
        // bright instead.
        screen_.PutString(text, &calendarWindow_, row, static_cast<uint8_t>(3 + 6 * column), attr,
                          attr == dates::kCalendarBlack ? kPlainMono : kMarkedMono);
    }
}

void Dates::Calendar(const dates::DateRecord& date) {
    dates::CalendarState& cal = state_.calendar;
    cal.calendarDate = date;
    screen_.SaveArea(upperWorkArea_, false);
    screen_.ClearWindow(upperWorkArea_);
    screen_.SaveArea(lowerWorkArea_, false);
    screen_.ClearWindow(lowerWorkArea_);
    screen_.OpenWindow(calendarWindow_, true, 0x00);
    DrawCalendarGrid();
    auto bars = MakeBars(kCalendarBarLayouts, calendarWindow_);
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();
    // DrawMonth places the first of the month by this record's weekday, so the day passed in is
    // replaced by 1 before drawing.
    cal.calendarDate.day = 1;
    DrawMonth();
    screen::SharedFlags& flags = input_.Flags();
    const auto topic = screen::ChangeFor(flags.helpTopic, kHelpTopicCalendar);
    // Keys typed before the calendar appeared must not step or close it.
    input_.FlushKeyboard();

    for (;;) {
        const screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        const uint16_t key = EventKey(event, panel, kCalendarBarLayouts);
        if (key == 0) continue;
        const uint8_t scan = keys::ScanOf(key);
        if (IsExtendedKey(key) && (scan == kScanUp || scan == kScanDown)) {
            dates::StepCalendarMonth(cal.calendarDate, scan == kScanUp);
            DrawMonth();
        } else if (IsExtendedKey(key) && (scan == kScanPgUp || scan == kScanPgDn)) {
            dates::StepCalendarYear(cal.calendarDate, scan == kScanPgUp);
            // The table holds the holidays of one year, so a year step must flag it before
            // DrawMonth colours the days.
            cal.holidaysStale = true;
            DrawMonth();
        } else if (scan == kScanH && keys::CharOf(key) > 0x40) {
            // The character test accepts H and h but not Ctrl+H (08h) or Alt+H (0). No redraw
            // follows, because the list restores both the screen and the holiday table.
            HolidayList();
        } else if (IsQuitKey(key)) {
            break;
        }
    }

    // The window opened last and closes first. What it saved includes work areas already cleared,
    // so restoring it later could put blanks over the recovered text.
    screen_.RestoreArea(calendarWindow_, true);
    screen_.RestoreArea(upperWorkArea_, false);
    screen_.RestoreArea(lowerWorkArea_, false);
    cal.holidaysStale = true;
}

// ---- The holiday list ----

void Dates::DrawHolidayList() {
    const dates::HolidayTable& table = state_.holidays;
    screen_.PutString(table.title.data(), &holidayListWindow_, 1, 2, kGridAttr, kTitleMono);
    for (int i = 0; i < dates::kHolidayCount; ++i) {
        screen_.PutString(table.lines[static_cast<size_t>(i)].data(), &holidayListWindow_, static_cast<uint8_t>(2 + i),
                          2, kGridAttr, kGridMono);
    }
}

// Browses years with a local copy, leaving the calendar's own date alone. The first drawing uses
// the table as DrawMonth left it.
void Dates::HolidayList() {
    dates::CalendarState& cal = state_.calendar;
    uint32_t year = cal.calendarDate.year;
    screen_.OpenWindow(holidayListWindow_, true, 0x00);
    DrawHolidayList();
    auto bars = MakeBars(kListBarLayouts, holidayListWindow_);
    screen::CommandBarPanel panel(input_, bars);
    panel.DrawAll();
    input_.FlushKeyboard();

    for (;;) {
        const screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        const uint16_t key = EventKey(event, panel, kListBarLayouts);
        if (key == 0) continue;
        const uint8_t scan = keys::ScanOf(key);
        if (IsExtendedKey(key) && (scan == kScanPgUp || scan == kScanPgDn)) {
            if (scan == kScanPgUp) {
                // Years wrap at both ends of the supported range: Page Up from 3267 gives 1600,
                // and Page Down from 1600 gives 3267.
                year = year >= dates::LastYear ? dates::FirstYear : year + 1;
            } else {
                year = year <= dates::FirstYear ? dates::LastYear : year - 1;
            }
            dates::ComputeHolidays(state_.holidays, year);
            DrawHolidayList();
        } else if (IsQuitKey(key)) {
            break;
        }
    }

    screen_.RestoreArea(holidayListWindow_, true);
    // Browsing overwrote the table that DrawMonth colours from, and holidaysStale is false here.
    // Without this rebuild, the next month step would colour the calendar with another year's
    // holidays.
    state_.holidays.holidayDate = cal.calendarDate;
    dates::ComputeHolidays(state_.holidays, cal.calendarDate.year);
}

}  // namespace datescreens
