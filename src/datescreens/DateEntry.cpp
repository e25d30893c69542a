/*
 * Turns key presses and Command Bar clicks into changes of one shared DateEntryState and redraws
 * the fields after each change. BeginDateEntry prepares day limits, boxes and fields, then hands
 * over to EntryLoop, which needs the entry window to be open already. A click is first rewritten
 * as the key of its bar, so mouse and keyboard follow the same path through the stepping rules.
 * Those rules rely on maxDay, maxDay2 and the leap year flags matching the dates: ComputeMaxDays
 * sets them, and the month and year steps keep them in line.
 */
#include "datescreens/DateEntry.h"

#include "pc/Keys.h"

namespace datescreens {

namespace {

namespace keys = pc::keys;

using pc::scan::kScanEsc;
using pc::scan::kScanQ;
using pc::scan::kScanEnter;
using pc::scan::kScanS;
using pc::scan::kScanD;
using pc::scan::kScanC;
using pc::scan::kScanUp;
using pc::scan::kScanDown;
using pc::scan::kScanLeft;
using pc::scan::kScanRight;

// Scan code in the high byte, capital letter in the low byte. The letters lie above 40h, so a bar
// click passes the same character tests as a typed letter.
constexpr uint16_t kKeyD = 0x2044;
constexpr uint16_t kKeyC = 0x2E43;
constexpr uint16_t kKeyS = 0x1F53;

// Field attributes: highlighted and not (colour, monochrome).
constexpr uint8_t kFieldHighlight = 0x1F, kFieldHighlightMono = 0x0F;
constexpr uint8_t kFieldNormal = 0x1E, kFieldNormalMono = 0x07;
constexpr uint8_t kBoxAttr = 0x17, kBoxMono = 0x07;
constexpr uint8_t kBoxColumn = 9;
// From column 9 the blanks cover columns 9 to 25, enough for a date (11 to 23) and a time (14 to
// 21).
constexpr char kBoxBlanks[] = "                 ";  // 17

// Field columns inside the entry window.
constexpr uint8_t kDayColumn = 11, kMonthColumn = 15, kYearColumn = 20;
// These match the digit pairs of the "00 00 00" text printed at column 14, so the values land
// exactly over its zeros.
constexpr uint8_t kHourColumn = 14, kMinuteColumn = 17, kSecondColumn = 20;

// Bar positions inside the panel window.
constexpr uint8_t kBarRow[kPanelBars] = {1, 1, 1, 1, 3, 3, 3, 3};
// Two rows of four bars, 14 columns apart. The index into these tables is also the index into
// PanelMask and the bar number PanelBarKey takes, so the three must keep one order.
constexpr uint8_t kBarColumn[kPanelBars] = {3, 17, 31, 45, 3, 17, 31, 45};

// Labels. The hot-key letter of Quit is marked red (FFh 't'), the rest of
// a lettered bar blue on grey (FFh 'q').
constexpr char kLabelPrevious[] = "   \x11\x11\xC4\xC4   ";
constexpr char kLabelNext[] = "   \xC4\xC4\x10\x10   ";
constexpr char kLabelEnter[] = "   \x11\xC4\xC4\xD9   ";
constexpr char kLabelQuit[] = "   \xFFtQ\xFFquit   ";
constexpr char kLabelUp[] = "   \x18\x18\x18\x18   ";
constexpr char kLabelDown[] = "   \x19\x19\x19\x19   ";
constexpr char kLabelDoAgain[] = " D\xFFqo Again ";
constexpr char kLabelPgUp[] = "   PgUp   ";
constexpr char kLabelCalendar[] = " C\xFFqalendar ";
constexpr char kLabelSkip[] = "   S\xFFqkip   ";
constexpr char kLabelPgDn[] = "   PgDn   ";

constexpr uint8_t kBarAttr = 0x71;
// Bars with a letter key start in red for the first letter, and the FFh 'q' in the label switches
// the rest to blue.
constexpr uint8_t kLetterBarAttr = 0x74;

// Only the scan code is compared, so Up counts whether its character byte is 0 or E0h.
bool StepsUp(uint16_t key) { return keys::ScanOf(key) == kScanUp; }

// Two digits with a leading zero, or four.
void TwoDigits(char (&out)[3], uint32_t value) {
    // The remainder keeps the tens place to one digit whatever the value: 7 gives "07" and 123
    // gives "23".
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
    out[2] = '\0';
}

}  // namespace

// ---- Stepping rules ----

uint16_t MaxDayOf(const dates::DateRecord& date) {
    // The leap year flag is worked out on a copy, so a stale flag in the caller's record does no
    // harm, but it is not brought up to date either.
    dates::DateRecord copy = date;
    dates::ComputeLeapYear(copy);
    return static_cast<uint16_t>(dates::DaysInMonth(copy.month, copy.leapYear));
}

void StepDay(dates::DateRecord& date, uint16_t maxDay, uint16_t key) {
    uint32_t day = date.day;
    if (StepsUp(key)) {
        ++day;
        // With maxDay 30, day 30 steps up to 31 and wraps to 1.
        if (day > maxDay) day = 1;
    } else {
        --day;  // unsigned: 0 - 1 wraps high, caught by the first test
        if (day < 1 || day > maxDay) day = maxDay;
    }
    date.day = day;
}

// Reads date.leapYear without recomputing it, so the flag must already fit the year.
// ComputeMaxDays and StepYear see to that.
void StepMonth(dates::DateRecord& date, uint16_t& maxDay, uint16_t key) {
    uint32_t month = date.month;
    if (StepsUp(key)) {
        ++month;
        if (month > 12) month = 1;
    } else {
        --month;
        // The upper test catches month 0, which wraps to a huge unsigned value when lowered.
        if (month < 1 || month > 12) month = 12;
    }
    date.month = month;
    maxDay = static_cast<uint16_t>(dates::DaysInMonth(month, date.leapYear));
    // From 31 January, a step up in a common year gives 28 February. The lowered day is kept, so
    // stepping back gives 28 January, not the 31st.
    if (date.day > maxDay) date.day = maxDay;
}

void StepYear(dates::DateRecord& date, uint16_t& maxDay, uint16_t key, bool clockDateRange) {
    const uint32_t first = clockDateRange ? kClockFirstYear : dates::FirstYear;
    const uint32_t last = clockDateRange ? kClockLastYear : dates::LastYear;
    uint32_t year = date.year;
    if (StepsUp(key)) {
        ++year;
        if (year > last) year = first;
    } else {
        --year;
        // With the clock range, 1980 steps down to 1979 and wraps to 2099.
        if (year < first) year = last;
    }
    date.year = year;
    // Must come before DaysInMonth, which takes the flag. Only February's length depends on the
    // year, so for other months maxDay is left as it was.
    dates::ComputeLeapYear(date);
    if (date.month == 2) maxDay = static_cast<uint16_t>(dates::DaysInMonth(2, date.leapYear));
    // 29 February 2024 stepped up becomes 28 February 2025.
    if (date.day > maxDay) date.day = maxDay;
}

void StepTimeValue(uint16_t& value, uint16_t last, uint16_t key) {
    if (StepsUp(key)) {
        // The limit is tested before the change, so a value already beyond last also goes to 0 on
        // the way up, and to last on the way down.
        value = value >= last ? 0 : static_cast<uint16_t>(value + 1);
    } else {
        value = (value == 0 || value > last) ? last : static_cast<uint16_t>(value - 1);
    }
}

// Any key but Right Arrow counts as a move left, so callers must filter first. kNoField (FFFFh)
// lies beyond every lastField: Right then selects field 0 and Left the last one.
uint16_t MoveField(uint16_t field, uint16_t lastField, uint16_t key) {
    if (keys::ScanOf(key) == kScanRight) {
        return field >= lastField ? 0 : static_cast<uint16_t>(field + 1);
    }
    return (field == 0 || field > lastField) ? lastField : static_cast<uint16_t>(field - 1);
}

// The modes must be tested here as in SetBar, or a bar would act differently from its label. An
// unknown bar gives 0, which EntryLoop ignores.
uint16_t PanelBarKey(int bar, bool daysMode, bool calendarMode) {
    switch (bar) {
    case 0: return keys::kLeft;
    case 1: return keys::kRight;
    case 2: return keys::kEnter;
    case 3: return keys::kEsc;
    case 4: return keys::kUp;
    case 5: return keys::kDown;
    case 6: return daysMode ? keys::kPgUp : kKeyD;
    case 7: return daysMode ? keys::kPgDn : (calendarMode ? kKeyC : kKeyS);
    default: return 0;
    }
}

bool IsQuitKey(uint16_t key) {
    const uint8_t scan = keys::ScanOf(key);
    // Esc is known by its scan code alone. For Q, the character test keeps out Ctrl+Q (11h) and
    // Alt+Q (0).
    return scan == kScanEsc || (scan == kScanQ && keys::CharOf(key) > 0x40);
}

// ---- The entry window and panel ----

DateEntry::DateEntry(screen::Input& input, DateEntryState& state)
    : input_(input),
      screen_(input.GetScreen()),
      state_(state),
      entryWindow_(screen::MakeWindow(kEntryTop, kEntryLeft, kEntryBottom, kEntryRight, kEntryAttr, kEntryAttr,
                                      screen::kSingleFrame, state.entrySave.data())),
      panelWindow_(screen::MakeWindow(kPanelTop, kPanelLeft, kPanelBottom, kPanelRight, 0x17, 0x17, screen::kNoFrame)),
      panel_(input, bars_) {
    // The bars copy the mask and modes as they stand now. Later changes to the state reach the
    // labels only through DrawDateCommandBars.
    for (int i = 0; i < kPanelBars; ++i) SetBar(i);
}

// The state has a single save buffer for this window, so each opening needs its CloseEntryWindow
// before the next; a second opening would overwrite the saved background.
void DateEntry::OpenEntryWindow() { screen_.OpenWindow(entryWindow_, true, 0x00); }

void DateEntry::CloseEntryWindow() { screen_.RestoreArea(entryWindow_, true); }

void DateEntry::PutEntryTitle(const char* text, uint8_t column) {
    screen_.PutString(text, &entryWindow_, 1, column, kEntryTitleAttr, kEntryMonoAttr);
}

void DateEntry::OpenEntry(const char* title, uint8_t column) {
    // The mask must be set before the bars are drawn, because SetBar turns it into their enabled
    // states.
    SetPanelMask(kEntryMask);
    DrawDateCommandBars();
    OpenEntryWindow();
    PutEntryTitle(title, column);
}

void DateEntry::PutEntryLabel(const char* text, uint8_t row, uint8_t column) {
    screen_.PutString(text, &entryWindow_, row, column, kEntryAttr, kEntryMonoAttr);
}

// The box blanks its whole width, so it must be drawn before the fields that stand on it.
void DateEntry::DrawFieldBox(uint8_t row) {
    screen_.PutCommandBar(kBoxBlanks, &entryWindow_, row, kBoxColumn, kBoxAttr, 0x00, kBoxMono);
}

void DateEntry::SetBar(int index) {
    screen::CommandBar& bar = bars_[static_cast<size_t>(index)];
    // The bar points to this object's own window. In a copied DateEntry the bars would still point
    // to the first object's window until SetBar ran again.
    bar.window = &panelWindow_;
    bar.row = kBarRow[index];
    bar.column = kBarColumn[index];
    // Everything a case may change is reset first, so nothing is left from the previous mode. Bar
    // 7, for example, repeats as PgDn but must not repeat as Calendar or Skip.
    bar.colourAttr = kBarAttr;
    bar.letterHotKey = false;
    bar.repeats = false;
    bar.hotScan = 0;
    switch (index) {
    case 0:
        bar.label = kLabelPrevious;
        bar.hotScan = kScanLeft;
        bar.repeats = true;
        break;
    case 1:
        bar.label = kLabelNext;
        bar.hotScan = kScanRight;
        bar.repeats = true;
        break;
    case 2:
        bar.label = kLabelEnter;
        bar.hotScan = kScanEnter;
        break;
    case 3:
        bar.label = kLabelQuit;
        bar.hotScan = kScanEsc;
        break;
    case 4:
        bar.label = kLabelUp;
        bar.hotScan = kScanUp;
        bar.repeats = true;
        break;
    case 5:
        bar.label = kLabelDown;
        bar.hotScan = kScanDown;
        bar.repeats = true;
        break;
    case 6:
        // Days mode takes precedence: calendarMode matters only for bar 7, and only while daysMode
        // is off.
        if (state_.daysMode) {
            bar.label = kLabelPgUp;
            bar.hotScan = 0x49;
            bar.repeats = true;
        } else {
            bar.label = kLabelDoAgain;
            bar.colourAttr = kLetterBarAttr;
            bar.hotScan = kScanD;
            bar.letterHotKey = true;
        }
        break;
    case 7:
        if (state_.daysMode) {
            bar.label = kLabelPgDn;
            bar.hotScan = 0x51;
            bar.repeats = true;
        } else {
            bar.label = state_.calendarMode ? kLabelCalendar : kLabelSkip;
            bar.colourAttr = kLetterBarAttr;
            bar.hotScan = state_.calendarMode ? kScanC : kScanS;
            bar.letterHotKey = true;
        }
        break;
    default: break;
    }
    bar.enabled = state_.panelMask[static_cast<size_t>(index)] != 0;
}

void DateEntry::DrawDateCommandBars() {
    // A new panel starts with no bar pressed and the auto-repeat countdown
    // at its delay; the labels and states follow the current mask and modes.
    panel_.Release();
    input_.ResetAutoRepeat();
    for (int i = 0; i < kPanelBars; ++i) SetBar(i);
    panel_.DrawAll();
}

// Clears the screen cells only. The bars and the mask keep their values, so a bar still enabled
// goes on answering clicks until the mask changes.
void DateEntry::ClearCommandBarArea() { screen_.ClearWindow(panelWindow_); }

bool DateEntry::TranslatePanelMouse(screen::InputEvent& event) {
    if (!event.IsMouse()) return true;
    // The bars' states may have changed since they were drawn (a caller
    // setting the mask); hit-testing follows the mask in force.
    for (int i = 0; i < kPanelBars; ++i)
        bars_[static_cast<size_t>(i)].enabled = state_.panelMask[static_cast<size_t>(i)] != 0;
    const int fired = panel_.Handle(event);
    if (fired < 0) return false;
    const uint16_t key = PanelBarKey(fired, state_.daysMode, state_.calendarMode);
    // Starting from a fresh event drops the mouse data, so the caller sees an ordinary key press.
    event = screen::InputEvent{};
    event.key = key;
    return true;
}

// ---- Stepping the work date ----

void DateEntry::StepDay(uint16_t key) { datescreens::StepDay(state_.workDate, state_.maxDay, key); }

// The namespace is spelled out because the member function hides the free function of the same
// name.
void DateEntry::StepMonth(uint16_t key) { datescreens::StepMonth(state_.workDate, state_.maxDay, key); }

void DateEntry::StepYear(uint16_t key) {
    datescreens::StepYear(state_.workDate, state_.maxDay, key, state_.clockDateRange);
}

void DateEntry::ComputeMaxDays() {
    // The flags are stored in the records themselves because MaxDayOf updates only its copy, while
    // StepMonth later reads the flag from the record. The days are not lowered here.
    dates::ComputeLeapYear(state_.workDate);
    dates::ComputeLeapYear(state_.secondDate);
    state_.maxDay = MaxDayOf(state_.workDate);
    state_.maxDay2 = MaxDayOf(state_.secondDate);
}

// ---- Drawing ----

void DateEntry::DrawDateGroup(const dates::DateRecord& date, uint8_t row, uint16_t firstIndex) {
    // The highlight follows from comparing entryField with the field's index: the first date uses
    // 0 to 2, the second 3 to 5. With kNoField nothing matches and all fields are drawn plain.
    auto put = [&](const char* text, uint8_t column, uint16_t index) {
        const bool lit = state_.entryField == index;
        screen_.PutString(text, &entryWindow_, row, column, lit ? kFieldHighlight : kFieldNormal,
                          lit ? kFieldHighlightMono : kFieldNormalMono);
    };
    char day[3];
    TwoDigits(day, date.day);
    // Held in a variable so that the text is still there when put reads it below.
    const auto year = dates::YearText(date.year);
    put(day, kDayColumn, firstIndex);
    put(dates::MonthAbbreviation(date.month), kMonthColumn, static_cast<uint16_t>(firstIndex + 1));
    put(year.c_str(), kYearColumn, static_cast<uint16_t>(firstIndex + 2));
}

void DateEntry::DrawTimeGroup() {
    const uint16_t values[3] = {state_.entryHour, state_.entryMinute, state_.entrySecond};
    const uint8_t columns[3] = {kHourColumn, kMinuteColumn, kSecondColumn};
    for (int i = 0; i < 3; ++i) {
        char text[3];
        TwoDigits(text, values[i]);
        // The time fields share numbers 3 to 5 with the second date; a layout offers one or the
        // other.
        const bool lit = state_.entryField == 3 + i;
        screen_.PutString(text, &entryWindow_, kSecondGroupRow, columns[i], lit ? kFieldHighlight : kFieldNormal,
                          lit ? kFieldHighlightMono : kFieldNormalMono);
    }
}

// All fields are redrawn each time, which also takes the highlight off the field just left.
void DateEntry::DrawGroups(const EntryLayout& layout) {
    DrawDateGroup(state_.workDate, layout.firstRow, 0);
    if (layout.kind == EntryKind::TwoDates) DrawDateGroup(state_.secondDate, kSecondGroupRow, 3);
    if (layout.kind == EntryKind::DateAndTime) DrawTimeGroup();
}

// ---- The entries ----

uint16_t DateEntry::DateTimeEntry() {
    state_.entryHour = 0;
    state_.entryMinute = 0;
    state_.entrySecond = 0;
    return BeginDateEntry(EntryLayout{EntryKind::DateAndTime, kFirstDateRow});
}

// Values, limits and the highlighted field carry over from the earlier loop, so the entry must
// have been started with DateTimeEntry.
uint16_t DateEntry::ContinueDateTimeEntry() { return EntryLoop(EntryLayout{EntryKind::DateAndTime, kFirstDateRow}); }

uint16_t DateEntry::BeginDateEntry(const EntryLayout& layout) {
    // The limits come first because the loop steps days against them. The boxes then go down
    // before the fields, and the field number is set before the first highlight is drawn.
    ComputeMaxDays();
    state_.entryField = 0;
    DrawFieldBox(layout.firstRow);
    if (layout.kind == EntryKind::TwoDates) DrawFieldBox(kSecondGroupRow);
    if (layout.kind == EntryKind::DateAndTime) {
        DrawFieldBox(kSecondGroupRow);
        // Supplies the blanks between the pairs in the field colour; DrawGroups then writes the
        // three values over the zeros.
        screen_.PutString("00 00 00", &entryWindow_, kSecondGroupRow, kHourColumn, kFieldNormal, kFieldNormalMono);
    }
    DrawGroups(layout);
    input_.FlushKeyboard();
    return EntryLoop(layout);
}

uint16_t DateEntry::EntryLoop(const EntryLayout& layout) {
    const uint16_t lastField = layout.kind == EntryKind::OneDate ? 2 : 5;
    for (;;) {
        screen::InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        if (!TranslatePanelMouse(event)) continue;
        if (event.IsMouse() || event.key == 0) continue;
        const uint16_t key = event.key;
        const uint8_t scan = keys::ScanOf(key);
        // The key is returned as received, so the caller can tell acceptance from leaving. A click
        // on the Quit bar comes back as Esc.
        if (IsQuitKey(key) || scan == kScanEnter) return key;
        // In the other layouts S is ignored. The character test keeps out Ctrl+S (13h) and Alt+S
        // (0).
        if (layout.kind == EntryKind::DateAndTime && scan == kScanS && keys::CharOf(key) > 0x40) return key;

        if (scan == kScanLeft || scan == kScanRight) {
            state_.entryField = MoveField(state_.entryField, lastField, key);
            DrawGroups(layout);
            continue;
        }
        // This filter is essential: the stepping rules treat any key other than Up as a step down,
        // so a stray letter would otherwise lower the field.
        if (scan != kScanUp && scan != kScanDown) continue;
        if (state_.entryField > lastField) continue;  // no field highlighted

        switch (state_.entryField) {
        case 0: StepDay(key); break;
        case 1: StepMonth(key); break;
        case 2: StepYear(key); break;
        case 3:
            if (layout.kind == EntryKind::TwoDates) {
                // The second date must be stepped with its own limit, maxDay2. With maxDay it
                // would wrap at the length of the first date's month.
                datescreens::StepDay(state_.secondDate, state_.maxDay2, key);
            } else {
                StepTimeValue(state_.entryHour, 23, key);
            }
            break;
        case 4:
            if (layout.kind == EntryKind::TwoDates) {
                datescreens::StepMonth(state_.secondDate, state_.maxDay2, key);
            } else {
                StepTimeValue(state_.entryMinute, 59, key);
            }
            break;
        case 5:
            if (layout.kind == EntryKind::TwoDates) {
                datescreens::StepYear(state_.secondDate, state_.maxDay2, key, state_.clockDateRange);
            } else {
                StepTimeValue(state_.entrySecond, 59, key);
            }
            break;
        default: break;
        }
        // A month or year step may also lower the day, so redrawing just the stepped field would
        // leave an old day on screen.
        DrawGroups(layout);
    }
}

}  // namespace datescreens
