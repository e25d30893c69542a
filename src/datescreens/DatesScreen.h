// The Dates screen of the main menu and its functions: today's figures with
// five Command Bars, Date Information, Days Between Dates, Plus or Minus
// Days, the Life display, the monthly calendar and the holiday list.
//
// All state lives in DatesState, which the application object owns; a
// Dates object is a short-lived view over it for one call from the menu,
// on the screen context every function screen receives (the shell's left
// menu through its menu host, the clock it reads, today's date).
#pragma once

#include <array>
#include <cstdint>

#include "dates/Calendar.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DateEntry.h"
#include "dates/Holidays.h"
#include "datescreens/Life.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/MainLayout.h"
#include "screen/Screen.h"
#include "context/ScreenContext.h"
#include "core/Layouts.h"

namespace datescreens {

// Help topics of the Dates pages and of the calendar pages.
constexpr uint16_t kHelpTopicDates = 35;
constexpr uint16_t kHelpTopicCalendar = 40;

// The calendar window, the holiday list window, the two parts of the work
// area the calendar saves, and the future-moment message box.
constexpr int kCalendarTop = 2, kCalendarLeft = 30, kCalendarBottom = 23, kCalendarRight = 72;
constexpr int kHolidayListTop = 2, kHolidayListLeft = 29, kHolidayListBottom = 23, kHolidayListRight = 72;
constexpr size_t kCalendarSaveCells =
    screen::SaveCells(kCalendarTop, kCalendarLeft, kCalendarBottom, kCalendarRight, true);
constexpr size_t kHolidayListSaveCells =
    screen::SaveCells(kHolidayListTop, kHolidayListLeft, kHolidayListBottom, kHolidayListRight, true);
constexpr size_t kUpperWorkSaveCells = screen::SaveCells(2, 22, 19, 79, false);
constexpr size_t kLowerWorkSaveCells = screen::SaveCells(19, 22, 24, 79, false);
constexpr size_t kMessageSaveCells = screen::SaveCells(kEntryTop, kEntryLeft, kEntryBottom, kEntryRight, false);

// Everything the Dates functions keep: one instance for the run.
struct DatesState {
    DateEntryState entry;            // WorkDate, SecondDate, the entry fields and the panel
    dates::DateRecord resultDate{};  // the date a function computed or accepted
    uint32_t plusMinusDays = 0;      // magnitude of the plus-or-minus days
    bool plusMinusNegative = false;  // set when the days are subtracted; zero is positive
    LifeState life;
    dates::CalendarState calendar;
    dates::HolidayTable holidays;
    std::array<pc::Cell, kCalendarSaveCells> calendarSave{};
    std::array<pc::Cell, kUpperWorkSaveCells> upperWorkSave{};
    std::array<pc::Cell, kLowerWorkSaveCells> lowerWorkSave{};
    std::array<pc::Cell, kHolidayListSaveCells> holidayListSave{};
    std::array<pc::Cell, kMessageSaveCells> messageSave{};

    // The clock update's call on each new Real Time Clock second it shows,
    // with today's Julian day (see AdvanceLife).
    void OnSecond(uint32_t todayJulianDay, const TimeOfDay& reading) {
        AdvanceLife(life, entry, todayJulianDay, reading);
    }
};

// The signed stepping of the plus-or-minus days: Up +1, Down -1, PgUp
// +100, PgDn -100 on a magnitude and a negative flag (zero is positive).
// Other keys change nothing.
void StepPlusMinusDays(uint32_t& magnitude, bool& negative, uint16_t key);
// Keeps julianDay plus (or minus) the days inside 1 January 1600 ..
// 31 December 3267; a magnitude limited to zero is positive.
void LimitPlusMinusDays(uint32_t& magnitude, bool& negative, uint32_t julianDay);

// The Dates screen of the main menu, on item ownItem, over the state the
// shell keeps for it between openings (the clock update advances its Life
// counter): returns the event that made it leave, as Dates::DatesScreen.
screen::InputEvent DatesScreen(const context::ScreenContext& context, DatesState& state, uint16_t ownItem);

class Dates {
public:
    Dates(const context::ScreenContext& context, DatesState& state);
    Dates(const Dates&) = delete;
    Dates& operator=(const Dates&) = delete;

    // The Dates screen of the main menu, on item ownItem. Returns the event
    // that made it leave: Esc, Up, Down, or a press on another left-menu item.
    screen::InputEvent DatesScreen(uint16_t ownItem = screen::kItemDates);

    // The functions; each returns when the user quits it.
    void DateInfo();
    void DaysBetweenDates();
    void PlusMinusDays();
    void Life();
    // Shows the month of `date` (not changed) until the user quits, then
    // puts back exactly the screen it was opened from.
    void Calendar(const dates::DateRecord& date);
    // The list of the year's holidays over the calendar.
    void HolidayList();

    DateEntry& Entry() { return entry_; }
    const screen::WindowRecord& DatesWindow() const { return datesWindow_; }

private:
    // ---- The Dates window ----
    void OpenDatesScreen();
    void DrawDivider();
    void RemoveDivider();
    void DrawDatesLabels();
    void DrawDatesValues(const dates::DateRecord& date);
    void ClearUpperWorkArea();
    void Put(const char* text, uint8_t row, uint8_t column);
    void PutTitle(const char* text, uint8_t row, uint8_t column);
    void PutDate(const dates::DateRecord& date, uint8_t row);  // date at 30, "(Leap Year)" or blanks at 43
    void PutJulianDay(uint32_t julianDay, uint8_t row, uint8_t column);
    // The last nine characters of the grouped count, "0" in the last place for zero.
    void PutCount9(uint32_t value, uint8_t row, uint8_t column);
    void PutTwoDigits(uint32_t value, uint8_t row, uint8_t column);
    // Waits on a shown result: Esc or Q/q returns false; D/d returns true
    // (do again); C/c opens the calendar of `calendarOf`.
    bool ResultWait(const dates::DateRecord& calendarOf);
    // The next key from the input wait after the panel's mouse translation
    // (0 in poll mode when nothing came).
    uint16_t NextPanelKey(screen::WaitMode mode);
    // The time of day the clock update last read, and its eight-character
    // text (hh:mm:ss with the country's time separator).
    TimeOfDay ClockTime() const;
    const char* ClockTimeText() const;

    // ---- Plus-Minus ----
    void DrawPlusMinusDays();

    // ---- Life ----
    void DrawLifeLabels();
    void EditLifeName();
    bool BirthMomentInFuture();
    void FutureMomentMessage();
    void DrawLifeToday();
    void DrawLivedTime();

    // ---- Calendar ----
    void DrawCalendarGrid();
    void DrawMonth();
    void DrawHolidayList();

    context::ScreenContext context_;
    screen::Input& input_;
    screen::Screen& screen_;
    screen::FieldEditor& editor_;
    DatesState& state_;
    dates::DateRecord& currentDate_;
    const core::Separators& separators_;
    DateEntry entry_;
    screen::WindowRecord datesWindow_;
    screen::WindowRecord upperWorkArea_;
    screen::WindowRecord lowerWorkArea_;
    screen::WindowRecord calendarWindow_;
    screen::WindowRecord holidayListWindow_;
    screen::WindowRecord messageWindow_;
};

}  // namespace datescreens
