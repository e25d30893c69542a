#include "calibration/SynchronizeClock.h"

#include "pc/Bcd.h"
#include "pc/Keys.h"
#include "screen/MainLayout.h"
#include "screen/ScopedChange.h"

namespace calibration {

using namespace core;
using namespace timebase;

namespace {

namespace keys = pc::keys;

using pc::scan::kScanEnter;
using pc::scan::kScanD;

// The divider above the Command Bar area of the main screen's work area.
using screen::kDividerLength;
using screen::kDividerRow;
constexpr char kDivider[] = "\xCC\xCD\xB9";  // joined to the double frame
constexpr char kNoDivider[] = "\xBA \xBA";   // the plain side borders

constexpr uint8_t kTimeRow = 8, kTimeColumn = 14;
constexpr uint8_t kTimeAttr = 0x1E, kTimeMono = 0x07;
using pc::ToBcd;


bool IsEnter(uint16_t key) { return keys::ScanOf(key) == kScanEnter; }
bool IsDoAgain(uint16_t key) { return keys::ScanOf(key) == kScanD && keys::CharOf(key) > 0x40; }

}  // namespace

bool SyncAbandons(uint16_t key) { return datescreens::IsQuitKey(key); }

ClockSynchronizer::ClockSynchronizer(pc::Machine& machine, screen::Input& input, datescreens::DateEntry& entry,
                                     RtcClock& clock, dates::DateRecord& currentDate)
    : machine_(machine),
      input_(input),
      screen_(input.GetScreen()),
      entry_(entry),
      clock_(clock),
      currentDate_(currentDate),
      workArea_(screen::kWorkArea) {}

uint16_t ClockSynchronizer::SynchronizeClock() {
    screen::SharedFlags& flags = input_.Flags();
    datescreens::DateEntryState& state = entry_.State();

    // Quick Help for this screen; the function keys' other pop-ups (printing
    // the image, lap or split file, the keyboard question) stay off.
    const auto topic = screen::ChangeFor(flags.helpTopic, kSyncHelpTopic);
    const auto f7 = screen::ChangeFor(flags.f7Permission, false);
    const auto lapSplit = screen::ChangeFor(flags.lapSplitPrintingAllowed, false);

    state.workDate = currentDate_;
    screen_.ClearWindow(workArea_);
    screen_.DrawHorizontalRule(kDivider, workArea_, kDividerRow, 0, kDividerLength);
    entry_.OpenEntryWindow();
    entry_.PutEntryTitle("Synchronize Real Time Clock", 4);
    entry_.PutEntryLabel("Date", 3, 16);
    entry_.PutEntryLabel("Time", 7, 16);
    // Bar 7 reads Skip here.
    state.daysMode = false;
    state.calendarMode = false;

    uint16_t key = 0;
    for (;;) {
        // Entering.
        entry_.SetPanelMask(datescreens::kClockMask);
        entry_.DrawDateCommandBars();
        state.clockDateRange = true;
        key = entry_.DateTimeEntry();
        if (!IsEnter(key)) break;  // Esc, Quit or Skip: the clock is left alone

        // Set: the moment of Enter is the moment the clock is set.
        state.entryField = datescreens::kNoField;
        entry_.DrawDateGroup(state.workDate, datescreens::kFirstDateRow, 0);
        SetClockFromEntry();
        entry_.ClearCommandBarArea();
        entry_.SetPanelMask(kSyncSetMask);
        entry_.DrawDateCommandBars();

        // The shown time runs on from the entered one: each pass idles until
        // a handler ran or the next RTC second began, and a new second is
        // drawn at once.
        bool again = false;
        for (;;) {
            screen::InputEvent event = input_.WaitInput(screen::WaitMode::Poll);
            if (entry_.TranslatePanelMouse(event) && !event.IsMouse() && event.key != 0) {
                if (IsEnter(event.key) || datescreens::IsQuitKey(event.key)) {
                    key = event.key;
                    break;
                }
                if (IsDoAgain(event.key)) {
                    again = true;
                    break;
                }
            }
            RefreshShownClock();
        }
        if (!again) break;
        entry_.ClearCommandBarArea();
    }

    state.clockDateRange = false;
    entry_.CloseEntryWindow();
    entry_.ClearCommandBarArea();
    screen_.DrawHorizontalRule(kNoDivider, workArea_, kDividerRow, 0, kDividerLength);
    // The main screen's date follows the clock as it now stands.
    ReadRtcDate(machine_, clock_, currentDate_);
    return key;
}

void ClockSynchronizer::SetClockFromEntry() {
    const datescreens::DateEntryState& state = entry_.State();
    pc::RtcTimeBcd time;
    time.hours = ToBcd(state.entryHour);
    time.minutes = ToBcd(state.entryMinute);
    time.seconds = ToBcd(state.entrySecond);
    machine_.SetRtcTime(time);
    shown_ = time;

    pc::RtcDateBcd date;
    date.century = ToBcd(state.workDate.year / 100);
    date.year = ToBcd(state.workDate.year % 100);
    date.month = ToBcd(state.workDate.month);
    date.day = ToBcd(state.workDate.day);
    machine_.SetRtcDate(date);
}

void ClockSynchronizer::ReadClock() {
    // The shown time must be the clock's whole reading, so this read is not
    // a change-only one.
    const bool changeOnly = clock_.changeOnly;
    clock_.changeOnly = false;
    ReadRtcTime(machine_, clock_);
    clock_.changeOnly = changeOnly;
    ReadRtcDate(machine_, clock_, currentDate_);
}

void ClockSynchronizer::RefreshShownClock() {
    pc::RtcTimeBcd now;
    if (!machine_.ReadRtcTime(now)) return;  // the clock is updating: the next pass shows it
    if (now.seconds == shown_.seconds && now.minutes == shown_.minutes && now.hours == shown_.hours) {
        return;
    }
    shown_ = now;
    ReadClock();
    datescreens::DateEntryState& state = entry_.State();
    state.workDate = currentDate_;
    entry_.DrawDateGroup(state.workDate, datescreens::kFirstDateRow, 0);
    screen_.PutString(clock_.TimeText(), &entry_.DateEntryWindow(), kTimeRow, kTimeColumn, kTimeAttr, kTimeMono);
}

}  // namespace calibration
