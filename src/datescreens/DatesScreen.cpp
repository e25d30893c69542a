// The Dates screen with today's figures, and the three date functions that
// compute on day numbers: Date Information, Days Between Dates and Plus or
// Minus Days. The Life display is in Life.cpp, the calendar and the holiday
// list in Calendar.cpp.
#include "datescreens/DatesScreen.h"

#include <cstring>

#include "pc/Keys.h"

namespace datescreens {

namespace {

namespace keys = pc::keys;

using pc::scan::kScanEnter;
using pc::scan::kScanEsc;
using pc::scan::kScanUp;
using pc::scan::kScanDown;
using pc::scan::kScanPgUp;
using pc::scan::kScanPgDn;

// Labels and values on the Dates window, and its titles on a monochrome adapter.
constexpr uint8_t kTextAttr = 0x1E, kTextMono = 0x07, kTitleMono = 0x0F;
// The plus-or-minus days in the entry window.
constexpr uint8_t kDaysAttr = 0x1F, kDaysMono = 0x0F;

constexpr uint8_t kValueColumn = 30;
constexpr uint8_t kLeapColumn = 43;
using screen::kDividerRow;
constexpr uint8_t kDividerWidth = screen::kDividerLength;

constexpr char kLeapYear[] = "(Leap Year)";
// As long as "(Leap Year)", so writing it at kLeapColumn wipes the mark exactly. It also clears
// the eleven cells where a count is about to be drawn.
constexpr char kBlanks11[] = "           ";
constexpr char kBlanks6[] = "      ";
constexpr char kRule11[] = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
constexpr char kJulianDayLabel[] = "Julian Day Number (Noon):";

// The Dates screen's five Command Bars (panel rows 1 and 3): the hot key
// letter in the bar's red, the rest blue on grey.
constexpr int kDatesBars = 5;
constexpr uint8_t kDatesBarAttr = 0x74;
// DatesScreen uses one entry in two ways: to place the bar on the panel, and to turn a mouse click
// on the bar into the key its letter would give.
struct DatesBarLayout {
    const char* label;
    uint8_t row, column, scan;
    char letter;
};
constexpr DatesBarLayout kDatesBarLayouts[kDatesBars] = {
    {"    I\xFFqnfo    ", 1, 5, 0x17, 'I'},  {"    D\xFFqelta   ", 1, 22, 0x20, 'D'},
    {" P\xFFqlus-Minus ", 1, 39, 0x19, 'P'}, {"    L\xFFqife    ", 3, 11, 0x26, 'L'},
    {"  C\xFFqalendar  ", 3, 33, 0x2E, 'C'},
};

// The BIOS gives cursor keys a character byte of 0 or 0xE0. The test is needed because a digit
// typed on the numeric keypad has the same scan code as the arrow or page key it shares, and only
// the character byte tells them apart.
bool IsExtendedKey(uint16_t key) {
    const uint8_t ch = keys::CharOf(key);
    return ch == 0 || ch == 0xE0;
}

// Matches both cases of a letter by adding 32 to the capital: 'D' matches 0x44 and 0x64. The
// argument must be a capital letter.
bool IsCharacter(uint16_t key, char upper) {
    const uint8_t ch = keys::CharOf(key);
    return ch == static_cast<uint8_t>(upper) || ch == static_cast<uint8_t>(upper + ('a' - 'A'));
}

// The grouped count's last n characters with the leading blanks dropped.
const char* TrimmedCount(const core::TextField& field, size_t n) {
    // The loop stops before the terminator, so a field of blanks alone still yields one blank and
    // not an empty string. With n = 3, a count of 5 held as two blanks and a digit comes back as
    // "5". Nothing is copied; the result is the pointer from Tail moved forward.
    const char* text = field.Tail(n);
    while (*text == ' ' && text[1] != '\0') ++text;
    return text;
}

}  // namespace

// ---- The plus-or-minus days ----

void StepPlusMinusDays(uint32_t& magnitude, bool& negative, uint16_t key) {
    // The pair stands for one signed number, and a negative flag must not come in with a magnitude
    // of zero. The branches keep to that on the way out, so callers need not check for a minus
    // zero.
    switch (keys::ScanOf(key)) {
    case kScanUp:
        // A negative number moves towards zero, so its magnitude shrinks. From -1 it becomes 0 and
        // the flag is cleared. With the flag set and a magnitude of zero the decrement would wrap
        // to the largest unsigned value.
        if (!negative) {
            ++magnitude;
        } else if (--magnitude == 0) {
            negative = false;
        }
        break;
    case kScanDown:
        if (negative) {
            ++magnitude;
        } else if (magnitude == 0) {
            // Zero is where the sign turns: the magnitude is unsigned and cannot go below it, so
            // the step becomes 1 with the flag set.
            magnitude = 1;
            negative = true;
        } else {
            --magnitude;
        }
        break;
    case kScanPgUp:
        if (!negative) {
            magnitude += 100;
        } else if (magnitude < 100) {
            // The step crosses zero, so the rest of the hundred lands on the other side: -30
            // becomes +70.
            magnitude = 100 - magnitude;
            negative = false;
        } else {
            magnitude -= 100;
            // Only exactly -100 arrives here with nothing left, and zero has to be positive.
            if (magnitude == 0) negative = false;
        }
        break;
    case kScanPgDn:
        if (negative) {
            magnitude += 100;
        } else if (magnitude < 100) {
            // The mirror of the upward crossing: +30 becomes -70, and 0 becomes -100.
            magnitude = 100 - magnitude;
            negative = true;
        } else {
            // From +100 this gives 0, and the flag is already clear.
            magnitude -= 100;
        }
        break;
    default: break;
    }
}

// Must run after each step. The magnitude is then at most 100 past the limit when it arrives, so
// the unsigned subtraction cannot wrap below zero. Three days after the first allowed date, -100
// is cut to -3.
void LimitPlusMinusDays(uint32_t& magnitude, bool& negative, uint32_t julianDay) {
    if (negative && julianDay - magnitude < dates::FirstJulianDay) magnitude = julianDay - dates::FirstJulianDay;
    if (!negative && julianDay + magnitude > dates::LastJulianDay) magnitude = dates::LastJulianDay - julianDay;
    // On the first allowed date itself a downward step is cut back to zero with the flag still
    // set. Without this line the next Up would decrement zero.
    if (magnitude == 0) negative = false;
}

// ---- The Dates object ----

screen::InputEvent DatesScreen(const context::ScreenContext& context, DatesState& state, uint16_t ownItem) {
    // The view lasts for this call only; what must survive to the next opening is in state.
    Dates view(context, state);
    return view.DatesScreen(ownItem);
}

// The context is copied, but the input, screen, editor, date and separators are held by reference
// and must outlive the object. The window records save the screen beneath them into arrays inside
// state, and entry_ works on state.entry, so the entry code and these functions see the same
// fields.
Dates::Dates(const context::ScreenContext& context, DatesState& state)
    : context_(context),
      input_(context.input),
      screen_(context.input.GetScreen()),
      editor_(context.editor),
      state_(state),
      currentDate_(context.currentDate),
      separators_(context.separators),
      entry_(context.input, state.entry),
      datesWindow_(screen::kWorkArea),
      upperWorkArea_(screen::MakeWindow(2, 22, 19, 79, 0x17, 0x17, screen::kNoFrame, state.upperWorkSave.data())),
      lowerWorkArea_(screen::MakeWindow(19, 22, 24, 79, 0x17, 0x17, screen::kNoFrame, state.lowerWorkSave.data())),
      calendarWindow_(screen::MakeWindow(kCalendarTop, kCalendarLeft, kCalendarBottom, kCalendarRight, 0x71, 0x71,
                                         screen::kSingleFrame, state.calendarSave.data())),
      holidayListWindow_(screen::MakeWindow(kHolidayListTop, kHolidayListLeft, kHolidayListBottom, kHolidayListRight,
                                            0x71, 0x71, screen::kSingleFrame, state.holidayListSave.data())),
      messageWindow_(screen::MakeWindow(kEntryTop, kEntryLeft, kEntryBottom, kEntryRight, 0xE4, 0xE4,
                                        screen::kSingleFrame, state.messageSave.data())) {}

// ---- Drawing on the Dates window ----

void Dates::Put(const char* text, uint8_t row, uint8_t column) {
    screen_.PutString(text, &datesWindow_, row, column, kTextAttr, kTextMono);
}

void Dates::PutTitle(const char* text, uint8_t row, uint8_t column) {
    screen_.PutString(text, &datesWindow_, row, column, kTextAttr, kTitleMono);
}

// Reads the leap year state of the record, so DaysBetweenDates and PlusMinusDays call
// ComputeLeapYear on a date before passing it here.
void Dates::PutDate(const dates::DateRecord& date, uint8_t row) {
    Put(dates::StandardDateText(date).c_str(), row, kValueColumn);
    if (dates::IsLeap(date)) {
        Put(kLeapYear, row, kLeapColumn);
    } else {
        // The row is reused from one result to the next, so a mark left by an earlier leap year
        // has to be wiped.
        screen_.PutString(kBlanks11, &datesWindow_, row, kLeapColumn, screen::kWindowAttr, kTextMono);
    }
}

void Dates::PutJulianDay(uint32_t julianDay, uint8_t row, uint8_t column) {
    Put(dates::JulianDayText(julianDay, separators_).c_str(), row, column);
}

void Dates::PutCount9(uint32_t value, uint8_t row, uint8_t column) {
    Put(core::FormatCount10(value, separators_).Tail(9), row, column);
    // Zero is written separately into the last of the nine places, column + 8, so it lines up with
    // the final digit of other counts.
    if (value == 0) Put("0", row, static_cast<uint8_t>(column + 8));
}

void Dates::PutTwoDigits(uint32_t value, uint8_t row, uint8_t column) {
    Put(dates::DayText(value).c_str(), row, column);
}

void Dates::ClearUpperWorkArea() {
    // A temporary record without a save buffer, enough for clearing. It covers the same cells as
    // upperWorkArea_, which does have a buffer.
    const screen::WindowRecord upper = screen::MakeWindow(2, 22, 19, 79, 0x17, 0x1F, screen::kNoFrame);
    screen_.ClearWindow(upper);
}

void Dates::DrawDivider() { screen_.DrawHorizontalRule("\xCC\xCD\xB9", datesWindow_, kDividerRow, 0, kDividerWidth); }

// Uses the row and width of DrawDivider so that it covers that rule exactly. Both ways out of the
// Dates screen call it, since the divider belongs to this screen alone.
void Dates::RemoveDivider() { screen_.DrawHorizontalRule("\xBA \xBA", datesWindow_, kDividerRow, 0, kDividerWidth); }

void Dates::DrawDatesLabels() {
    Put("Current Date:", 2, 15);
    Put("1 Julian Period Equals:  7,980 Years", 4, 5);
    Put("Year of Julian Period:", 5, 6);
    Put(kJulianDayLabel, 6, 3);
    Put("Chronological Cycles:", 8, 7);
    Put("Solar (28):  Year    of Cycle", 9, 17);
    Put("Lunar (19):  Year    of Cycle", 10, 17);
    Put("Roman Indiction (15):  Year    of Cycle", 11, 7);
    Put("Day of the Week:", 13, 12);
    Put("Day of the Year:", 14, 12);
    Put("Day of the Century:", 15, 9);
}

// Expects a complete record, because the cycle years and day counts are read from it as they
// stand. It draws over the old values in place, which lets DateInfo call it again for each new
// date.
void Dates::DrawDatesValues(const dates::DateRecord& date) {
    PutDate(date, 2);
    Put(dates::YearText(date.periodYear).c_str(), 5, kValueColumn);
    PutJulianDay(date.julianDay, 6, kValueColumn);

    // Two figures per cycle: the record holds the year within the cycle, and this call supplies
    // which cycle it is.
    const dates::CycleNumbers cycles = dates::ComputeCycleNumbers(date);
    const uint32_t years[3] = {date.solarYear, date.lunarYear, date.indictionYear};
    const uint32_t numbers[3] = {cycles.solarCycle, cycles.lunarCycle, cycles.indictionCycle};
    // Rows 9 to 11 match the three cycle labels. Each label leaves four blanks after "Year", from
    // column 34, so two digits at 35 sit in the gap, and the cycle number at 47 follows "of Cycle"
    // after one blank.
    for (int i = 0; i < 3; ++i) {
        const auto row = static_cast<uint8_t>(9 + i);
        PutTwoDigits(years[i], row, 35);
        Put(core::FormatCount10(numbers[i], separators_).Tail(3), row, 47);
    }

    Put(dates::WeekdayName(date.weekday), 13, kValueColumn);
    // The trimmed count starts at the left and varies in length, so the old one is blanked first;
    // otherwise 5 drawn over 365 would read 565.
    Put(kBlanks6, 14, kValueColumn);
    Put(TrimmedCount(core::FormatCount10(date.dayOfYear, separators_), 3), 14, kValueColumn);
    Put(kBlanks6, 15, kValueColumn);
    // Six characters are enough for the longest century, 36,525 days with its separator.
    Put(TrimmedCount(core::FormatCount10(date.dayOfCentury, separators_), 6), 15, kValueColumn);
}

void Dates::OpenDatesScreen() {
    screen_.ClearWindow(datesWindow_);
    // Date Information has no start date of its own and takes this one, so its entry begins at
    // today.
    state_.entry.workDate = currentDate_;
    DrawDivider();
    DrawDatesLabels();
    DrawDatesValues(currentDate_);
    // Set again on each redraw, because a function may have left another topic behind.
    input_.Flags().helpTopic = kHelpTopicDates;
}

// ---- Waiting ----

uint16_t Dates::NextPanelKey(screen::WaitMode mode) {
    // Returns 0 for whatever is not a key: nothing waiting in poll mode, or a mouse event the
    // panel did not turn into one. Callers in wait mode must loop on 0 rather than treat it as
    // input.
    screen::InputEvent event = input_.WaitInput(mode);
    if (!entry_.TranslatePanelMouse(event)) return 0;
    if (event.IsMouse()) return 0;
    return event.key;
}

TimeOfDay Dates::ClockTime() const { return {context_.clock.hours, context_.clock.minutes, context_.clock.seconds}; }

const char* Dates::ClockTimeText() const { return context_.clock.TimeText(); }

bool Dates::ResultWait(const dates::DateRecord& calendarOf) {
    // Keys other than these are ignored. Opening the calendar does not end the wait: when it
    // closes, the result is on the screen again and the loop goes on.
    for (;;) {
        const uint16_t key = NextPanelKey(screen::WaitMode::Wait);
        if (key == 0) continue;
        if (IsQuitKey(key)) return false;
        if (IsCharacter(key, 'D')) return true;
        if (IsCharacter(key, 'C')) Calendar(calendarOf);
    }
}

// ---- The Dates screen ----

screen::InputEvent Dates::DatesScreen(uint16_t ownItem) {
    std::array<screen::CommandBar, kDatesBars> bars{};
    // The bars are in the order of kDatesBarLayouts, so the index the panel reports for a click
    // also finds the scan code and letter.
    for (int i = 0; i < kDatesBars; ++i) {
        screen::CommandBar& bar = bars[static_cast<size_t>(i)];
        bar.label = kDatesBarLayouts[i].label;
        bar.window = &entry_.PanelWindow();
        bar.row = kDatesBarLayouts[i].row;
        bar.column = kDatesBarLayouts[i].column;
        bar.colourAttr = kDatesBarAttr;
        bar.hotScan = kDatesBarLayouts[i].scan;
    }

    // One pass draws the whole screen and then takes input until a function has run. The functions
    // leave their own labels and panel behind, so the next pass starts from a cleared window.
    for (;;) {
        OpenDatesScreen();
        screen::CommandBarPanel panel(input_, bars);
        panel.DrawAll();
        // Drops keys typed ahead while a function was closing, so they do not start another.
        input_.FlushKeyboard();

        bool redraw = false;
        while (!redraw) {
            const screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
            uint16_t key = event.key;
            if (event.IsMouse()) {
                if (context_.shell.LeavesFor(event, ownItem)) {
                    // The press belongs to another menu item, so the panel is released and the
                    // divider taken away before the event goes back to the caller to act on.
                    panel.Release();
                    RemoveDivider();
                    return event;
                }
                const int fired = panel.Handle(event);
                if (fired < 0) continue;
                // Builds the word the keyboard would give, scan code high and letter low, so
                // clicks and keys share the switch below. For Info that is 0x17 and 'I', or
                // 0x1749.
                key = static_cast<uint16_t>((kDatesBarLayouts[fired].scan << 8) | kDatesBarLayouts[fired].letter);
            } else {
                const uint8_t scan = keys::ScanOf(key);
                // The arrows count only as extended keys; a keypad 8 or 2 has the same scan code
                // but must not leave the screen.
                if (scan == kScanEsc || (IsExtendedKey(key) && (scan == kScanUp || scan == kScanDown))) {
                    RemoveDivider();
                    return event;
                }
            }
            if (keys::CharOf(key) <= 0x28) continue;

            // Choosing by scan code makes capital and small letters work alike.
            switch (keys::ScanOf(key)) {
            case 0x17: DateInfo(); break;
            case 0x20: DaysBetweenDates(); break;
            case 0x19: PlusMinusDays(); break;
            case 0x26: Life(); break;
            case 0x2E: Calendar(currentDate_); break;
            // Continues the inner loop, so an unassigned key costs no redraw.
            default: continue;
            }
            // The functions switch this on for their own panels; it has to be off again on the
            // Dates screen.
            state_.entry.calendarMode = false;
            redraw = true;
        }
    }
}

// ---- Date Information ----

void Dates::DateInfo() {
    DateEntryState& st = state_.entry;
    // Exactly as long as "Current Date:", which it replaces, as the date shown need no longer be
    // today's.
    Put("        Date:", 2, 15);
    entry_.ClearCommandBarArea();

    bool again = true;
    while (again) {
        st.daysMode = false;
        st.calendarMode = true;
        entry_.OpenEntry("Date Information", 10);
        entry_.PutEntryLabel("Date", 4, 16);
        const uint16_t key = entry_.BeginDateEntry(EntryLayout{EntryKind::OneDate, kDateInfoRow});
        entry_.CloseEntryWindow();
        // The window can be left half changed on quitting, because DatesScreen redraws it all
        // afterwards.
        if (IsQuitKey(key)) return;

        state_.resultDate = st.workDate;
        // Fills in the fields DrawDatesValues reads. The completed record is then copied back to
        // workDate, so another round starts from the date just shown.
        dates::CompleteDateRecord(state_.resultDate);
        st.workDate = state_.resultDate;
        DrawDatesValues(state_.resultDate);

        entry_.SetPanelMask(kResultMask);
        entry_.DrawDateCommandBars();
        again = ResultWait(state_.resultDate);
    }
}

// ---- Days Between Dates ----

void Dates::DaysBetweenDates() {
    DateEntryState& st = state_.entry;
    // Both dates start at today, which discards whatever an earlier function left in the shared
    // entry state.
    st.workDate = currentDate_;
    st.secondDate = currentDate_;
    ClearUpperWorkArea();
    entry_.ClearCommandBarArea();
    PutTitle("Days Between Dates", 2, 19);
    Put("Date No. 1:", 4, 17);
    Put(kJulianDayLabel, 5, 3);
    Put("Date No. 2:", 8, 17);
    Put(kJulianDayLabel, 9, 3);
    Put("-", 13, 30);
    Put(kRule11, 14, 30);
    Put("Days Between Dates", 15, 9);
    Put(":", 15, 27);

    bool again = true;
    while (again) {
        st.daysMode = false;
        st.calendarMode = true;
        entry_.OpenEntry("Days Between Dates", 9);
        entry_.PutEntryLabel("Date No. 1", 3, 13);
        entry_.PutEntryLabel("Date No. 2", 7, 13);
        const uint16_t key = entry_.BeginDateEntry(EntryLayout{EntryKind::TwoDates, kFirstDateRow});
        entry_.CloseEntryWindow();
        if (IsQuitKey(key)) return;

        // References to the entry's own records, completed in place. A further round therefore
        // begins with the two dates just compared.
        dates::DateRecord& first = st.workDate;
        dates::DateRecord& second = st.secondDate;
        dates::DateToJulianDay(first);
        dates::ComputeLeapYear(first);
        dates::DateToJulianDay(second);
        dates::ComputeLeapYear(second);
        PutDate(first, 4);
        PutJulianDay(first.julianDay, 5, kValueColumn);
        PutDate(second, 8);
        PutJulianDay(second.julianDay, 9, kValueColumn);

        // The dates may be entered in either order. Putting the larger day number on top keeps the
        // unsigned difference from wrapping: 2,451,545 and 2,451,550 give 5 both ways, and equal
        // dates give 0.
        const bool firstLarger = first.julianDay > second.julianDay;
        const uint32_t larger = firstLarger ? first.julianDay : second.julianDay;
        const uint32_t smaller = firstLarger ? second.julianDay : first.julianDay;
        PutJulianDay(larger, 12, 32);
        PutJulianDay(smaller, 13, 32);
        Put(kBlanks11, 15, 31);
        PutCount9(larger - smaller, 15, 32);

        entry_.SetPanelMask(kResultMask);
        entry_.DrawDateCommandBars();
        again = ResultWait(second);
    }
}

// ---- Plus or Minus Days ----

void Dates::DrawPlusMinusDays() {
    const screen::WindowRecord& window = entry_.DateEntryWindow();
    // Zero is drawn separately, with its digit in column 23 like the last digit of other counts.
    // Stepping reaches zero from a magnitude of at most 100, so three cells are enough to cover
    // the old figure.
    if (state_.plusMinusDays == 0) {
        state_.plusMinusNegative = false;
        screen_.PutString("+", &window, kSecondGroupRow, 12, kDaysAttr, kDaysMono);
        screen_.PutString("  0", &window, kSecondGroupRow, 21, kDaysAttr, kDaysMono);
        return;
    }
    // Seven characters hold the largest possible count, since the allowed range of dates spans
    // about 609,000 days.
    screen_.PutString(state_.plusMinusNegative ? "-" : "+", &window, kSecondGroupRow, 12, kDaysAttr, kDaysMono);
    screen_.PutString(core::FormatCount10(state_.plusMinusDays, separators_).Tail(7), &window, kSecondGroupRow, 17,
                      kDaysAttr, kDaysMono);
}

void Dates::PlusMinusDays() {
    DateEntryState& st = state_.entry;
    st.workDate = currentDate_;
    ClearUpperWorkArea();
    entry_.ClearCommandBarArea();
    PutTitle("Plus or Minus Days", 2, 19);
    Put("Date No. 1:", 4, 17);
    Put(kJulianDayLabel, 5, 3);
    Put("Plus or Minus Days", 9, 9);
    Put(":", 9, 27);
    Put(kRule11, 10, 30);
    Put("Date No. 2:", 14, 17);
    Put(kJulianDayLabel, 15, 3);

    // Shared by both ways of quitting, from the date and from the days, so each leaves the days
    // mode off, the result mask set and the entry window closed.
    auto quit = [&] {
        st.daysMode = false;
        entry_.SetPanelMask(kResultMask);
        entry_.CloseEntryWindow();
    };

    bool again = true;
    while (again) {
        // The date phase.
        st.daysMode = true;
        entry_.OpenEntry("Plus or Minus Days", 9);
        entry_.PutEntryLabel("Date", 3, 16);
        entry_.PutEntryLabel("\xF1 Days", 7, 15);
        entry_.DrawFieldBox(kSecondGroupRow);
        screen_.PutString("0", &entry_.DateEntryWindow(), kSecondGroupRow, 23, 0x1E, 0x07);
        uint16_t key = entry_.BeginDateEntry(EntryLayout{EntryKind::OneDate, kFirstDateRow});
        if (IsQuitKey(key)) {
            quit();
            return;
        }

        // Needed before the days phase, where each step is limited against this day number.
        dates::DateToJulianDay(st.workDate);
        st.entryField = kNoField;
        entry_.DrawDateGroup(st.workDate, kFirstDateRow, 0);
        // Each round starts again from zero days; the count of the previous round is not kept.
        state_.plusMinusDays = 0;
        state_.plusMinusNegative = false;
        DrawPlusMinusDays();
        entry_.SetPanelMask(kDaysMask);
        entry_.DrawDateCommandBars();

        // The days phase.
        for (;;) {
            key = NextPanelKey(screen::WaitMode::Wait);
            if (key == 0) continue;
            if (IsQuitKey(key)) {
                quit();
                return;
            }
            const uint8_t scan = keys::ScanOf(key);
            // Tested before the extended key check, which would discard Enter because it carries a
            // character.
            if (scan == kScanEnter) break;
            if (!IsExtendedKey(key)) continue;
            if (scan != kScanUp && scan != kScanDown && scan != kScanPgUp && scan != kScanPgDn) continue;
            StepPlusMinusDays(state_.plusMinusDays, state_.plusMinusNegative, key);
            // Limiting before drawing means the window never shows a count that leads outside the
            // calendar.
            LimitPlusMinusDays(state_.plusMinusDays, state_.plusMinusNegative, st.workDate.julianDay);
            DrawPlusMinusDays();
        }
        entry_.CloseEntryWindow();

        const uint32_t j = st.workDate.julianDay;
        const uint32_t m = state_.plusMinusDays;
        dates::DateRecord& result = state_.resultDate;
        // Cannot leave the supported range, because the count was limited against this same day
        // number after its last change.
        result.julianDay = state_.plusMinusNegative ? j - m : j + m;
        dates::JulianDayToDate(result);
        dates::ComputeLeapYear(result);
        dates::ComputeLeapYear(st.workDate);

        PutDate(st.workDate, 4);
        PutJulianDay(j, 5, kValueColumn);
        PutJulianDay(j, 8, 32);
        // Clears the sign and the digits of the previous round together: the blanks cover columns
        // 30 to 40, the sign goes at 30 and the count ends at 40.
        Put(kBlanks11, 9, kValueColumn);
        Put(state_.plusMinusNegative ? "-" : "+", 9, kValueColumn);
        if (m == 0) {
            Put("0", 9, 40);
        } else {
            Put(core::FormatCount10(m, separators_).Tail(7), 9, 34);
        }
        PutJulianDay(result.julianDay, 11, 32);
        PutJulianDay(result.julianDay, 15, kValueColumn);
        PutDate(result, 14);

        st.daysMode = false;
        st.calendarMode = true;
        entry_.SetPanelMask(kResultMask);
        entry_.DrawDateCommandBars();
        // The calendar opens on the computed date, not on the one entered.
        again = ResultWait(result);
    }
}

}  // namespace datescreens
