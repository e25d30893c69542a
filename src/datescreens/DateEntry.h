// Date and time entry: nothing is typed. The user picks a field (day, month,
// year, hour, minute, second) with Left and Right and steps it with Up and
// Down or the matching Command Bars; every value wraps within its range and
// the day always stays valid for its month and year.
//
// This module owns the entry window, the date and time field groups, the
// stepping rules, the eight-bar Command Bar panel shown below the work area
// and the entry loops that the Dates functions, the calibration screens and
// the Real Time Clock synchronization run.
#pragma once

#include <array>
#include <cstdint>

#include "dates/DateArithmetic.h"
#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"

namespace datescreens {

// entryField value when no field is highlighted.
constexpr uint16_t kNoField = 0xFFFF;

// The eight bars of the panel.
constexpr int kPanelBars = 8;
using PanelMask = std::array<uint8_t, kPanelBars>;  // nonzero = enabled

constexpr PanelMask kEntryMask{1, 1, 1, 1, 1, 1, 0, 0};   // a date (and time) being entered
constexpr PanelMask kResultMask{0, 0, 0, 1, 0, 0, 1, 1};  // a result shown: Quit, Do Again, Calendar
constexpr PanelMask kDaysMask{0, 0, 1, 1, 1, 1, 1, 1};    // plus-or-minus days being entered
constexpr PanelMask kClockMask{1, 1, 1, 1, 1, 1, 0, 1};   // the Real Time Clock date and time

// The year ranges of the year field.
constexpr uint32_t kClockFirstYear = 1980;
constexpr uint32_t kClockLastYear = 2099;

// Screen positions of the entry window and of the panel's window (the
// Command Bar area below the work area).
constexpr int kEntryTop = 7, kEntryLeft = 33, kEntryBottom = 17, kEntryRight = 68;
constexpr uint8_t kEntryAttr = 0x71;
constexpr uint8_t kEntryTitleAttr = 0x74;
constexpr uint8_t kEntryMonoAttr = 0x0F;
constexpr int kPanelTop = 19, kPanelLeft = 22, kPanelBottom = 24, kPanelRight = 79;
constexpr size_t kEntrySaveCells = screen::SaveCells(kEntryTop, kEntryLeft, kEntryBottom, kEntryRight, true);

// Rows of the field groups inside the entry window.
constexpr uint8_t kFirstDateRow = 4;
constexpr uint8_t kDateInfoRow = 5;  // the Date Information entry
constexpr uint8_t kSecondGroupRow = 8;

// The values edited here and the panel's state: one instance, owned by the
// application object.
struct DateEntryState {
    dates::DateRecord workDate{};    // the first date being entered
    dates::DateRecord secondDate{};  // the second date (Date No. 2, the accepted birthday)
    uint16_t maxDay = 31;            // last day of workDate's month
    uint16_t maxDay2 = 31;           // last day of secondDate's month
    uint16_t entryHour = 0;          // 0..23; also the lived-time counter's hours
    uint16_t entryMinute = 0;
    uint16_t entrySecond = 0;
    uint16_t entryField = 0;      // 0..5, or kNoField
    bool clockDateRange = false;  // years 1980..2099 instead of 1600..3267
    PanelMask panelMask{};
    bool daysMode = false;
    bool calendarMode = false;
    std::array<pc::Cell, kEntrySaveCells> entrySave{};
};

// Which fields an entry loop offers.
enum class EntryKind : uint8_t {
    OneDate,      // fields 0..2: workDate
    TwoDates,     // fields 0..2: workDate, 3..5: secondDate (at row 8)
    DateAndTime,  // fields 0..2: workDate, 3..5: hour, minute, second (at row 8); S also ends
};

struct EntryLayout {
    EntryKind kind = EntryKind::OneDate;
    uint8_t firstRow = kFirstDateRow;  // row of the first date group
};

// ---- The stepping rules (pure; key: Up Arrow steps up, any other key down) ----

// Days of the record's month, from its year (29 for February of a leap year).
uint16_t MaxDayOf(const dates::DateRecord& date);
// Day within 1..maxDay, wrapping at both ends.
void StepDay(dates::DateRecord& date, uint16_t maxDay, uint16_t key);
// Month within 1..12 (the year stays); then maxDay follows the new month and
// the day is lowered to it when larger.
void StepMonth(dates::DateRecord& date, uint16_t& maxDay, uint16_t key);
// Year within 1600..3267 (1980..2099 with clockDateRange), wrapping; then the
// leap year flag, maxDay for February and the day are brought up to date.
void StepYear(dates::DateRecord& date, uint16_t& maxDay, uint16_t key, bool clockDateRange);
// Hour 0..23, minute and second 0..59, wrapping.
void StepTimeValue(uint16_t& value, uint16_t last, uint16_t key);
// Right Arrow: next field, past lastField back to 0; Left Arrow: previous
// field, below 0 (or from no field) to lastField.
uint16_t MoveField(uint16_t field, uint16_t lastField, uint16_t key);

// The panel bar keys a mouse click stands for.
uint16_t PanelBarKey(int bar, bool daysMode, bool calendarMode);

// A key word's test for ending an entry: Esc (scan 01h) or Q/q (scan 10h,
// character above 40h).
bool IsQuitKey(uint16_t key);

// The entry window, the panel and the loops.
class DateEntry {
public:
    DateEntry(screen::Input& input, DateEntryState& state);

    DateEntryState& State() { return state_; }
    const screen::WindowRecord& DateEntryWindow() const { return entryWindow_; }
    const screen::WindowRecord& PanelWindow() const { return panelWindow_; }

    // Opens the entry window (with drop shadow, saving the area under it)
    // and closes it again (putting the area back).
    void OpenEntryWindow();
    void CloseEntryWindow();
    // Title at row 1 (74h) and labels (the window's attribute); 0Fh in monochrome.
    void PutEntryTitle(const char* text, uint8_t column);
    void PutEntryLabel(const char* text, uint8_t row, uint8_t column);
    // The opening of an entry: the panel's bars for entering a date, then
    // the entry window with its title at column.
    void OpenEntry(const char* title, uint8_t column);
    // The 17-character blank bar with shadow that holds a group (column 9).
    void DrawFieldBox(uint8_t row);

    // The panel: panelMask chooses the enabled bars, daysMode and
    // calendarMode the labels of bars 6 and 7.
    void SetPanelMask(const PanelMask& mask) { state_.panelMask = mask; }
    void DrawDateCommandBars();
    // Clears the Command Bar area (the panel's window interior).
    void ClearCommandBarArea();
    // Translates a mouse event on the panel into the key of the bar it
    // fires (release, or auto-repeat of a held repeatable bar). Keyboard
    // events pass unchanged. Returns false when the event yields nothing.
    bool TranslatePanelMouse(screen::InputEvent& event);

    // The rules above on workDate with maxDay.
    void StepDay(uint16_t key);
    void StepMonth(uint16_t key);
    void StepYear(uint16_t key);
    // maxDay and maxDay2 from the two dates' months and years.
    void ComputeMaxDays();

    void DrawDateGroup(const dates::DateRecord& date, uint8_t row, uint16_t firstIndex);
    void DrawTimeGroup();

    // One date and one time of day in an already opened entry window:
    // maxDay, field 0 highlighted, the date box and fields at row 4, the
    // time box at row 8 with "00 00 00", time 00:00:00, pending keys
    // discarded, then the six-field loop. Returns Enter, Esc, Q/q or S/s.
    uint16_t DateTimeEntry();
    // The same loop again, nothing reset (after an error message, or to
    // ignore the key that ended it).
    uint16_t ContinueDateTimeEntry();

    // The one-date and two-date entries of the Dates functions: maxDay (and
    // maxDay2), field 0 highlighted, the date box(es) and fields drawn,
    // pending keys discarded, then the loop. Returns Enter, Esc or Q/q.
    uint16_t BeginDateEntry(const EntryLayout& layout);
    // The entry cycle itself, nothing reset: wait, translate panel clicks,
    // end on Esc, Q/q, Enter (and S/s for DateAndTime), move and step on the
    // arrows, ignore everything else.
    uint16_t EntryLoop(const EntryLayout& layout);
    // Redraws every group of the layout against entryField.
    void DrawGroups(const EntryLayout& layout);

private:
    void SetBar(int index);

    screen::Input& input_;
    screen::Screen& screen_;
    DateEntryState& state_;
    screen::WindowRecord entryWindow_;
    screen::WindowRecord panelWindow_;
    std::array<screen::CommandBar, kPanelBars> bars_{};
    screen::CommandBarPanel panel_;
};

}  // namespace datescreens
