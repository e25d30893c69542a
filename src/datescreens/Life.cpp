// The Life display: a name, a birth date and time, and the time lived since,
// worked out afresh from the birth moment for each second the clock shows.
#include <cstring>

#include "datescreens/DatesScreen.h"
#include "pc/Keys.h"
#include "screen/ScopedChange.h"

namespace datescreens {

namespace {

namespace keys = pc::keys;

using pc::scan::kScanEnter;
using pc::scan::kScanEsc;
constexpr uint8_t kTextAttr = 0x1E, kTextMono = 0x07, kTitleMono = 0x0F;

// The future-moment message box.
constexpr uint8_t kMessageMono = 0x0F;
constexpr char kOkLabel[] = "  O\xFF\x1Fk  ";
constexpr uint8_t kOkAttr = 0x1E;

bool IsCharacter(uint16_t key, char upper) {
    const uint8_t ch = keys::CharOf(key);
    return ch == static_cast<uint8_t>(upper) || ch == static_cast<uint8_t>(upper + ('a' - 'A'));
}

// -1, 0 or 1 as a is before, equal to or after b.
int Compare(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// ---- The counter ----

LivedTime ComputeLivedTime(uint32_t birthJulianDay, const TimeOfDay& birth, uint32_t todayJulianDay,
                           const TimeOfDay& now) {
    // The moment now must not be before the birth, or the unsigned day count wraps; LivedUntil
    // checks this first. Born at 23:50:30 and read at 00:10:20 the next day: the seconds borrow a
    // minute and give 50, the minutes borrow an hour and give 19, the hour borrows the day, and
    // the result is 0 days 00:19:50.
    uint32_t days = todayJulianDay - birthJulianDay;
    uint32_t h = now.hours, m = now.minutes, s = now.seconds;
    // Borrow a minute (and through it an hour and a day) when the seconds
    // of the birth time are larger, and so on up.
    if (s < birth.seconds) {
        s += 60;
        // With no minute to lend, the loan comes from the hour and leaves 59 minutes; at midnight
        // it comes from the day and leaves 23 hours.
        if (m == 0) {
            m = 59;
            if (h == 0) {
                h = 23;
                --days;
            } else {
                --h;
            }
        } else {
            --m;
        }
    }
    LivedTime lived;
    lived.seconds = static_cast<uint16_t>(s - birth.seconds);
    if (m < birth.minutes) {
        m += 60;
        if (h == 0) {
            h = 23;
            --days;
        } else {
            --h;
        }
    }
    lived.minutes = static_cast<uint16_t>(m - birth.minutes);
    // The hour already reflects what the seconds and minutes borrowed, so this comparison has to
    // come last.
    if (h < birth.hours) {
        h += 24;
        --days;
    }
    lived.hours = static_cast<uint16_t>(h - birth.hours);
    lived.days = days;
    return lived;
}

LivedTime LivedUntil(const LifeState& life, uint32_t todayJulianDay, const TimeOfDay& now) {
    // Seconds since midnight make two times comparable as single numbers: 01:01:01 is 3,661.
    const auto secondOf = [](const TimeOfDay& t) { return (t.hours * 60u + t.minutes) * 60u + t.seconds; };
    if (todayJulianDay < life.birthJulianDay ||
        (todayJulianDay == life.birthJulianDay && secondOf(now) < secondOf(life.birthTime))) {
        // The date or clock can be set back to before the birth while the counter runs. An empty
        // result is returned then instead of a wrapped day count.
        return LivedTime{};
    }
    return ComputeLivedTime(life.birthJulianDay, life.birthTime, todayJulianDay, now);
}

// The hours, minutes and seconds lived go into the entry fields, over the time of birth typed
// there. Life must therefore copy that time to birthTime before the first call.
void SetLivedTime(LifeState& life, DateEntryState& entry, uint32_t todayJulianDay, const TimeOfDay& now) {
    const LivedTime lived = LivedUntil(life, todayJulianDay, now);
    life.livedDays = lived.days;
    entry.entryHour = lived.hours;
    entry.entryMinute = lived.minutes;
    entry.entrySecond = lived.seconds;
    life.lastJulianDay = todayJulianDay;
    life.lastReading = now;
}

void AdvanceLife(LifeState& life, DateEntryState& entry, uint32_t todayJulianDay, const TimeOfDay& reading) {
    // The clock update reaches this through DatesState on every new second, also when Life is not
    // shown. The entry fields belong to other functions then and must stay untouched.
    if (!life.lifeRunning) return;
    // The day is compared too, because the same time of day on another date is a new reading.
    if (reading == life.lastReading && todayJulianDay == life.lastJulianDay) return;
    SetLivedTime(life, entry, todayJulianDay, reading);
    // Nothing is drawn here; the flag tells the loop in Life to do it.
    life.lifeChanged = true;
}

// ---- The screen ----

void Dates::DrawLifeLabels() {
    screen_.PutString("Life", &datesWindow_, 1, 26, kTextAttr, kTitleMono);
    Put("Name:", 3, 23);
    Put("Birthday", 4, 19);
    Put(":", 4, 27);
    Put("Time of Birth", 5, 14);
    Put(":", 5, 27);
    Put("Julian Day Number (Noon):", 6, 3);
    Put("Current Date:", 8, 15);
    Put("Current Time", 9, 15);
    Put(":", 9, 27);
    Put("Julian Day Number (Noon):", 10, 3);
    Put("Days Between Dates", 11, 9);
    Put(":", 11, 27);
    Put("You have lived for:", 13, 9);
    Put("Days", 13, 41);
    Put("Hours", 14, 41);
    Put("Minutes", 15, 41);
    Put("Seconds", 16, 41);
}

void Dates::EditLifeName() {
    screen::SharedFlags& flags = input_.Flags();
    auto topic = screen::ChangeFor(flags.helpTopic, screen::kHelpTopicDataEntry);
    LifeState& life = state_.life;
    // A name from an earlier round is dropped. The terminator goes after the full width, so the
    // buffer must hold kLifeNameWidth + 1 characters.
    life.nameLength = 0;
    std::memset(life.name, ' ', kLifeNameWidth);
    life.name[kLifeNameWidth] = '\0';

    // The Esc bar at panel row 3, column 14, on the blue panel.
    editor_.SetEscBarPosition(kPanelTop + 3, kPanelLeft + 14, 0x10);
    editor_.DrawEscBar(false, 1);
    for (;;) {
        const screen::EditResult result =
            editor_.EditField(life.nameLength, life.name, kLifeNameWidth, 0, 3, 30, &datesWindow_, 0x1, 0xE);
        // Only Esc or Enter ends the name. Another key that leaves the editor goes back into the
        // field with the text so far, and Esc moves on to the date entry without quitting Life.
        if (result.cancelled || keys::CharOf(result.key) == 0x0D) break;
    }
    topic.Restore();
    entry_.ClearCommandBarArea();
}

bool Dates::BirthMomentInFuture() {
    const dates::DateRecord& birth = state_.entry.workDate;
    // Compares from the year down, and a smaller unit counts only when the larger ones are equal.
    // A later month in an earlier year is therefore not in the future.
    int order = Compare(birth.year, currentDate_.year);
    if (order == 0) order = Compare(birth.month, currentDate_.month);
    if (order == 0) order = Compare(birth.day, currentDate_.day);
    if (order != 0) return order > 0;

    // Today: the time of birth against the clock, read afresh.
    input_.GetServices().UpdateClock();
    const TimeOfDay now = ClockTime();
    const DateEntryState& st = state_.entry;
    order = Compare(st.entryHour, now.hours);
    if (order == 0) order = Compare(st.entryMinute, now.minutes);
    if (order == 0) order = Compare(st.entrySecond, now.seconds);
    // A birth at this very second is accepted and gives a count of zero.
    return order > 0;
}

void Dates::FutureMomentMessage() {
    screen_.OpenWindow(messageWindow_, false, 0x00);
    screen_.PutString("Future Date/Time not Allowed", &messageWindow_, 2, 4, screen::kWindowAttr, kMessageMono);
    screen_.PutString("Please Try Again", &messageWindow_, 3, 10, screen::kWindowAttr, kMessageMono);

    screen::CommandBar ok;
    ok.label = kOkLabel;
    ok.window = &messageWindow_;
    ok.row = 7;
    ok.column = 14;
    ok.colourAttr = kOkAttr;
    screen::WaitOnOneBar(input_, ok);
    // Puts back what the box covered, so the entry can go on with the date and time still on the
    // screen.
    screen_.RestoreArea(messageWindow_, false);
}

void Dates::DrawLifeToday() {
    // Takes the birth from secondDate, so Life has to copy the accepted date there before drawing.
    const dates::DateRecord& birth = state_.entry.secondDate;
    PutDate(currentDate_, 8);
    Put(ClockTimeText(), 9, 30);
    PutJulianDay(currentDate_.julianDay, 10, 30);
    // Counts calendar days and ignores the time of day, so it can be one more than the days lived:
    // born yesterday at 18:00 and read at 09:00, it shows 1 while the lived days are 0.
    PutCount9(currentDate_.julianDay - birth.julianDay, 11, 30);
}

void Dates::DrawLivedTime() {
    const DateEntryState& st = state_.entry;
    PutCount9(state_.life.livedDays, 13, 30);
    // These fields hold the time lived only after SetLivedTime; before that they still hold the
    // time of birth.
    PutTwoDigits(st.entryHour, 14, 37);
    PutTwoDigits(st.entryMinute, 15, 37);
    PutTwoDigits(st.entrySecond, 16, 37);
}

void Dates::Life() {
    DateEntryState& st = state_.entry;
    LifeState& life = state_.life;
    // However Life is left, the clock update stops advancing the counter.
    struct StopCounter {
        LifeState& life;
        ~StopCounter() { life.lifeRunning = false; }
    } stopCounter{life};
    st.workDate = currentDate_;

    // One pass asks for the name, date and time and then runs the counter; D starts another pass
    // with everything entered afresh.
    for (;;) {
        ClearUpperWorkArea();
        entry_.ClearCommandBarArea();
        DrawLifeLabels();
        EditLifeName();

        st.daysMode = false;
        st.calendarMode = true;
        entry_.OpenEntry("Life", 16);
        entry_.PutEntryLabel("Birthday", 3, 14);
        entry_.PutEntryLabel("Time of Birth", 7, 11);
        uint16_t key = entry_.DateTimeEntry();
        for (;;) {
            if (IsQuitKey(key)) {
                entry_.CloseEntryWindow();
                return;
            }
            // Anything but Enter goes back to the entry, so the checks below see only a date and
            // time the user has confirmed.
            if (keys::ScanOf(key) != kScanEnter) {  // S or s
                key = entry_.ContinueDateTimeEntry();
                continue;
            }
            // The day number has to be worked out before the date is accepted, as the counter and
            // the display both start from it.
            dates::DateToJulianDay(st.workDate);
            if (!BirthMomentInFuture()) break;
            FutureMomentMessage();
            key = entry_.ContinueDateTimeEntry();
        }

        // Accepted.
        st.secondDate = st.workDate;
        dates::ComputeLeapYear(st.secondDate);
        entry_.CloseEntryWindow();
        const dates::DateRecord& birth = st.secondDate;
        PutDate(birth, 4);
        // Two digits each for hours, minutes and seconds with blanks between, and a terminator:
        // nine bytes in all.
        char birthTime[9];
        std::memcpy(birthTime, dates::DayText(st.entryHour).c_str(), 2);
        birthTime[2] = ' ';
        std::memcpy(birthTime + 3, dates::DayText(st.entryMinute).c_str(), 2);
        birthTime[5] = ' ';
        std::memcpy(birthTime + 6, dates::DayText(st.entrySecond).c_str(), 2);
        birthTime[8] = '\0';
        Put(birthTime, 5, 30);
        PutJulianDay(birth.julianDay, 6, 30);
        DrawLifeToday();

        life.birthJulianDay = birth.julianDay;
        // Must come before SetLivedTime, which replaces these entry fields with the time lived.
        life.birthTime = TimeOfDay{st.entryHour, st.entryMinute, st.entrySecond};
        SetLivedTime(life, st, currentDate_.julianDay, ClockTime());
        DrawLifeToday();
        DrawLivedTime();

        life.lifeChanged = false;
        // Switched on last, when the birth moment, the first count and the cleared flag are in
        // place, since the clock update may advance the counter from here on.
        life.lifeRunning = true;
        entry_.SetPanelMask(kResultMask);
        entry_.DrawDateCommandBars();

        bool again = false;
        while (!again) {
            // Polls instead of waiting, so the loop keeps turning without a key and can show each
            // new second.
            key = NextPanelKey(screen::WaitMode::Poll);
            if (IsQuitKey(key)) {
                life.lifeRunning = false;
                return;
            }
            if (IsCharacter(key, 'D')) {
                // The counter has to stop before the next entry, or the clock update would write
                // over the time being typed.
                life.lifeRunning = false;
                again = true;
                continue;
            }
            // The calendar first: the seconds that passed under it show as
            // soon as it closes.
            if (IsCharacter(key, 'C')) Calendar(st.secondDate);
            if (life.lifeChanged) {
                // Cleared before drawing, so a second that arrives while the figures are drawn
                // sets it again and is shown on the next turn.
                life.lifeChanged = false;
                DrawLifeToday();
                DrawLivedTime();
            }
        }
    }
}

}  // namespace datescreens
