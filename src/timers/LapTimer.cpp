/*
 * Runs the Lap Timer from its menu through event entry, timing and the results bars. During a run
 * the key and tick hooks work in the interrupt: they stamp keys, advance elapsed_ and post mail,
 * sharing only atomics with the foreground, which takes the mail through LapStages and changes
 * record_ and the screen. RunsFrom repeats set up, timing and results until Escape, and keeps the
 * run journal in step so that an interrupted run can be continued. The unfiled_ flag says whether
 * the laps exist only in memory, which decides what a hang-up has to file.
 */
#include "timers/LapTimer.h"

#include <algorithm>

#include "calibration/SynchronizeClock.h"
#include "datescreens/DateEntry.h"
#include "pc/Keys.h"
#include "screen/FieldEditor.h"
#include "timers/HangUpRescue.h"
#include "screen/ScopedChange.h"
#include "timers/LapStages.h"
#include "timers/RunSkeleton.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::Precision;

using pc::scan::kScanEsc;
using pc::scan::kScanL;
using pc::scan::kScanS;

// ---- The menu screen (work area positions) ----

constexpr uint8_t kTitleRow = 1, kTitleColumn = 24;
constexpr uint8_t kIntroRow = 3, kIntroColumn = 2;
constexpr const char* kIntro[] = {
    "The Lap Timer measures an event made of consecutive",
    "laps at Low or Medium precision. Low counts the Real",
    "Time Clock 128 times a second and shows hundredths of",
    "a second; Medium counts it 4,096 times a second and",
    "shows ten-thousandths.",
    "",
    "Press S to start, L at the end of every lap (which is",
    "also the start of the next) and S to stop. Up to 1,024",
    "laps are recorded for printing as a report or for",
    "saving to the disk file HX16.LAP.",
    "",
    "The display shows the total elapsed time, the current",
    "lap running, the last eight lap times with their",
    "numbers and the average of all recorded laps. The",
    "elapsed time may run up to about 58.49 years.",
    "",
    "Select a level and press Enter; F8 prints HX16.LAP.",
};

// ---- The run screen (work area positions) ----

constexpr Label kLabels[] = {
    {"Event:", 2, 9},    {"Start Date:", 3, 4}, {"Start Time:", 4, 4},   {"Hours ", 4, 32},
    {"Minutes ", 4, 39}, {"Seconds ", 4, 48},   {"Elapsed Time:", 5, 2}, {"Lap Information", 7, 32},
    {"Number", 8, 23},   {"Hours ", 8, 32},     {"Minutes ", 8, 39},     {"Seconds ", 8, 48},
};
constexpr uint8_t kHeadingRow = 1, kHeadingColumn = 25;
constexpr uint8_t kEventRow = 2, kEventColumn = 16;
constexpr uint8_t kStampColumn = 16, kStartDateRow = 3, kStartTimeRow = 4;
constexpr uint8_t kElapsedRow = 5;
constexpr uint8_t kLapListRow = 9, kLapListLines = 8;
constexpr uint8_t kLapNumberColumn = 24;
constexpr uint8_t kLapListFirstColumn = 24, kLapListWidth = 33;  // columns 24..56

// ---- The lap box (screen rows 11..17, columns 24..40) ----

constexpr uint8_t kBoxAttr = 0xE4, kBoxHeadingAttr = 0xE1, kBoxMono = 0x70;
constexpr screen::WindowRecord kLapBox = screen::MakeWindow(11, 24, 17, 40, kBoxAttr, kBoxAttr, screen::kBlankFrame);
constexpr uint8_t kCurrentLapRow = 2, kAverageRow = 5;
constexpr uint8_t kLowValueColumn = 3, kMediumValueColumn = 2;

// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
// The Hot Key drawn in the bar's red, the rest in blue.
constexpr BarSpec kRunBars[kLapBars] = {
    {"   S\xFFqtart    ", 1, 7, kScanS, true},
    {"    L\xFFqap     ", 1, 23, kScanL, true},
    {"   S\xFFqtop     ", 1, 39, kScanS, true},
    {"   I\xFFqnfo     ", 3, 7, pc::scan::kScanI, true},
    {"  D\xFFqo Again  ", 3, 23, pc::scan::kScanD, true},
    {"  Esc\xFFq"
     "ape    ",
     3, 39, kScanEsc, false},
};
// The order and positions match the run's bars, because one set of bar indexes serves both sets:
// the first index is Start during a run and Report after it.
constexpr BarSpec kFinishedBars[kLapBars] = {
    {"  R\xFFqeport    ", 1, 7, 0x13, true},
    {"   F\xFFqile     ", 1, 23, 0x21, true},
    {"  P\xFFqrt File  ", 1, 39, 0x19, true},
    {"   I\xFFqnfo     ", 3, 7, pc::scan::kScanI, true},
    {"  D\xFFqo Again  ", 3, 23, pc::scan::kScanD, true},
    {"  Esc\xFFq"
     "ape    ",
     3, 39, kScanEsc, false},
};


}  // namespace

// The menu's print, the results bars and the hang-up rescue take their file from this one
// description, so they agree on the record size, the path and the test for a valid record.
records::RecordFileSpec LapFileSpec(const context::ScreenContext& context) {
    return records::RecordFileSpec{records::kLapRecordSize, context.paths.lap, "HX16.LAP", "  LAPS",
                                   records::IsLapRecordBytes};
}

namespace {

// Prt File into a record: each whole record read is decoded into it and
// its report printed; it holds the last one read afterwards (replaced is
// set once the first one is in).
records::PrintFileResult PrintLapFileInto(records::RecordFile& file, records::LapRecord& record,
                                          const core::Separators& separators, print::Printer& printer, bool& replaced) {
    records::LapRecordBytes buffer{};
    return file.PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
        record = records::ParseLapRecord(
            std::span<const uint8_t, records::kLapRecordSize>(bytes.data(), records::kLapRecordSize));
        // Set before the report is printed: the record has been overwritten even if its printing
        // then fails or is given up.
        replaced = true;
        return records::PrintLapReport(printer, record, separators);
    });
}

}  // namespace

// No run is held here, so the records are decoded into a scratch record and the replaced flag is
// not looked at.
void PrintLapFile(const context::ScreenContext& context) {
    records::RecordFile file(LapFileSpec(context), context.dos, context.printer, context.input, context.separators);
    records::LapRecord record;
    bool replaced = false;
    PrintLapFileInto(file, record, context.separators, context.printer, replaced);
}

// The hooks keep this object's address, so the timer must stay where it is for as long as a
// counting phase has them installed.
LapTimer::LapTimer(const context::ScreenContext& context, uint16_t ownItem)
    : context_(context),
      ownItem_(ownItem),
      screen_(context.input.GetScreen()),
      selector_(screen_, selected_),
      journal_(context.machine, context.paths.runJournal),
      continuedTickHook_{&LapTimer::ContinuedTick, this},
      preStartHook_{&LapTimer::PreStartKey, this},
      runningHook_{&LapTimer::RunningKey, this},
      tickHook_{&LapTimer::Tick, this} {
    MakeBars(kRunBars, runBars_, &kCommandBarArea, kBarAttr);
    MakeBars(kFinishedBars, finishedBars_, &kCommandBarArea, kBarAttr);
}

screen::InputEvent LapTimerMenu(const context::ScreenContext& context, uint16_t ownItem) {
    LapTimer timer(context, ownItem);
    return timer.Menu();
}

screen::InputEvent ContinueLapTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run) {
    LapTimer timer(context, ownItem);
    return timer.ContinueMenu(run);
}

records::RecordFile LapTimer::LapFile() {
    return records::RecordFile(LapFileSpec(context_), context_.dos, context_.printer, context_.input,
                               context_.separators);
}

// ---- Interrupt context ----

void LapTimer::PreStartKey(void* self, uint8_t scan) {
    auto* timer = static_cast<LapTimer*>(self);
    timebase::TimeBase& tb = timer->context_.timeBase;
    // A key after the start, before the foreground has put the running
    // action in, is the running action's: a lap typed that soon is not lost.
    if (timer->started_.load()) {
        RunningKey(self, scan);
        return;
    }
    if (scan == kScanEsc) {
        tb.PostFromKeyHook(timebase::kMailEscape, tb.state.runningClock.load(), 0);
    } else if (scan == kScanS) {
        // The clock at the key press is the run's start moment; it travels in the mail and becomes
        // startMoment_ in the foreground. The elapsed time is not touched here, as SetUp left it
        // at 0. Once started_ is set, the next key goes to RunningKey even while this hook is
        // still installed.
        const TimeValue start = tb.state.runningClock.load();
        timer->lapStart_.store(0);
        timer->started_.store(true);
        timer->counting_.store(true);
        tb.PostFromKeyHook(timebase::kMailS, start, 0);
    }
    // Every other key, and every release, changes nothing.
}

void LapTimer::RunningKey(void* self, uint8_t scan) {
    auto* timer = static_cast<LapTimer*>(self);
    timebase::TimeBase& tb = timer->context_.timeBase;
    if (timebase::IsKeyRelease(scan)) return;
    // Escape is tested before counting_, so it is posted even when the run has stopped but the
    // foreground has not caught up yet.
    if (scan == kScanEsc) {
        tb.PostFromKeyHook(timebase::kMailEscape, tb.state.runningClock.load(), 0);
        return;
    }
    // Once stopped (S, or the 1,024th lap) nothing more is taken.
    if (!timer->counting_.load()) return;
    // Read once, so that the end of this lap, the start of the next and the posted moment are the
    // same value.
    const TimeValue elapsed = timer->elapsed_.load();
    if (scan == kScanL) {
        timer->lapStart_.store(elapsed);
        // Laps are counted here and not taken from record_.counter, because the foreground may
        // still have laps waiting in the mail. With 1,023 taken, this L makes 1,024 and ends the
        // counting; the foreground sees the stop when it records that lap.
        const auto laps = static_cast<uint16_t>(timer->lapsTaken_.load() + 1);
        timer->lapsTaken_.store(laps);
        // The 1,024th lap stops the elapsed time at its key press.
        if (laps == records::kMaxLaps) timer->counting_.store(false);
        tb.PostFromKeyHook(kMailL, elapsed, elapsed);
    } else if (scan == kScanS) {
        timer->counting_.store(false);
        tb.PostFromKeyHook(timebase::kMailS, elapsed, elapsed);
    }
}

// Takes the whole difference between the running clock and the old start at every tick, where Tick
// adds up increments. With a start at 1,000 and the clock at 1,500 the elapsed time is 500,
// however few ticks this program has handled itself.
void LapTimer::ContinuedTick(void* self, TimeValue) {
    auto* timer = static_cast<LapTimer*>(self);
    if (!timer->counting_.load()) return;
    timer->elapsed_.store(timer->context_.timeBase.state.runningClock.load() - timer->continuedStart_.load());
    timer->refresh_.store(true);
}

// The separate load and store are enough because, while counting_ is true, the installed tick hook
// is the only writer of elapsed_. A stop clears counting_, which leaves elapsed_ at the value the
// key was stamped with.
void LapTimer::Tick(void* self, TimeValue increment) {
    auto* timer = static_cast<LapTimer*>(self);
    if (!timer->counting_.load()) return;
    timer->elapsed_.store(timer->elapsed_.load() + increment);
    timer->refresh_.store(true);
}

// ---- The menu ----

void LapTimer::DrawMenu() {
    context_.input.Flags().helpTopic = kLapTimerHelpTopic;
    context_.shell.SetClockLineShown(false);
    selector_.Draw(calibration::SelectorForm::LowAndMedium);
    screen_.ClearWindow(kWorkArea);
    screen_.PutString("LAP TIMER", &kWorkArea, kTitleRow, kTitleColumn, screen::kWindowAttr, kTextMono);
    for (size_t i = 0; i < std::size(kIntro); ++i) {
        // An empty line is skipped but keeps its row, since the row comes from the index: the line
        // at index 5 leaves row 8 blank.
        if (kIntro[i][0] == '\0') continue;
        screen_.PutString(kIntro[i], &kWorkArea, static_cast<uint8_t>(kIntroRow + i), kIntroColumn, screen::kWindowAttr,
                          kTextMono);
    }
}

screen::InputEvent LapTimer::Menu() {
    return selector_.MenuLoop(
        context_, ownItem_, [&] { DrawMenu(); },
        [&](Precision level) {
            // F8 does nothing from here until the run is back on the menu.
            context_.shell.SetItemBusy(ownItem_, true);
            Run(level);
            context_.shell.SetItemBusy(ownItem_, false);
        });
}

// Plays the old run to its end first and then becomes the ordinary menu. It does not pass through
// Run, so neither the calibration check nor the clock synchronization comes before a continued
// run.
screen::InputEvent LapTimer::ContinueMenu(const ContinuedRun& run) {
    const RunJournalRecord continued = run.record;
    journal_.Resume(run.held, run.sequence);
    DrawMenu();
    selector_.Select(continued.level);
    selector_.Mark();
    context_.shell.SetItemBusy(ownItem_, true);
    // The handlers count with the figures the run started with.
    const timebase::CalibrationRecord& calibration = context_.calibration;
    TimeValue low = calibration.SecondsPerTick(Precision::Low), medium = calibration.SecondsPerTick(Precision::Medium);
    (continued.level == Precision::Low ? low : medium) = continued.increment;
    context_.timeBase.SetTickIncrements(low, medium);
    RunsFrom(continued.level, &continued);
    context_.shell.SetItemBusy(ownItem_, false);
    selector_.RemoveMarks();
    timebase::ReadRtcDate(context_.machine, context_.clock, context_.currentDate);
    return Menu();
}

// ---- One run ----

void LapTimer::Run(Precision level) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    // Both ways out before RunsFrom leave the work area's run screen undrawn and the hooks
    // uninstalled; they only set lastEnd_.
    if (!calibration.HasTimingData(level)) {
        ReportNoCalibration(context_.dos, level);
        lastEnd_ = LapRunEnd::NoCalibration;
        return;
    }

    datescreens::DateEntryState entryState;
    datescreens::DateEntry entry{context_.input, entryState};
    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, entry, context_.clock,
                                                context_.currentDate);
    if (calibration::SyncAbandons(synchronizer.SynchronizeClock())) {
        lastEnd_ = LapRunEnd::Abandoned;
        return;
    }

    // The handlers count with the record's figures as they now stand.
    context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                        calibration.SecondsPerTick(Precision::Medium));
    RunsFrom(level, nullptr);
}

// The journal record applies to the first pass alone. It is dropped straight after that pass, so
// Do Again always starts a fresh run with its own event entry. The second function is the rescue,
// which works on the same timer at whatever stage the run had reached.
void LapTimer::RunsFrom(Precision level, const RunJournalRecord* continued) {
    RescueOnHangUp(
        [&] {
            for (;;) {
                SetUp(level);
                // A continued run has its event text in the journal's record, and RestoreRun shows
                // it.
                if (continued == nullptr) EventEntry();
                const bool timed = TimeRun(level, continued);
                continued = nullptr;
                // False means the run was dropped by Escape or could not be restored from its
                // journal; either way there are no results to show.
                if (!timed) {
                    journal_.Remove();
                    lastEnd_ = LapRunEnd::Discarded;
                    return;
                }
                const bool again = Finished(level);
                // Do Again or Escape after the stop: the run is over.
                journal_.Remove();
                if (!again) {
                    lastEnd_ = LapRunEnd::Finished;
                    return;
                }
                // Do Again must count with the calibration record's figures, because ContinueMenu
                // may have put the old run's increment in their place.
                const timebase::CalibrationRecord& calibration = context_.calibration;
                context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                                    calibration.SecondsPerTick(Precision::Medium));
            }
        },
        [&](int signal) { RescueRun(level, signal); });
}

// Rebuilds the record, the screen and the interrupt's counters from a journal. False tells TimeRun
// to drop the run. The size is checked before parsing, since the span below has a fixed length.
bool LapTimer::RestoreRun(const RunJournalRecord& continued) {
    if (continued.record.size() != records::kLapRecordSize) return false;
    record_ = records::ParseLapRecord(
        std::span<const uint8_t, records::kLapRecordSize>(continued.record.data(), records::kLapRecordSize));
    // The lap count is used as an index into the table and as the number of laps to list, so a
    // count beyond the table is refused before anything is drawn.
    if (record_.Laps() > records::kMaxLaps) return false;
    record_.fractionDigits = continued.level == Precision::Low ? 2 : 4;
    const TextField field{&record_.eventLength, record_.eventText.data(), static_cast<int>(records::kLapEventWidth),
                          kEventRow, kEventColumn};
    ShowEnteredFields(screen_, std::span(&field, 1), kWorkAreaEntry);
    startMoment_ = continued.startMoment;
    // Also writes the date and time texts into record_, so it needs the fraction digits set above.
    ShowStartStamp(startMoment_);
    ShowLapList();
    ShowLapBoxValue(kAverageRow, record_.Average());
    // The interrupt applies the 1,024 limit by its own count, which has to start from the restored
    // laps: with 1,000 restored, the 24th new lap stops the run.
    lapsTaken_.store(record_.Laps());
    // The lap that was running began at the last recorded lap, or at the start when there was
    // none.
    lapStart_.store(record_.Laps() > 0 ? record_.lapMoment : 0);
    started_.store(true);
    // A journal without the mark is of a run not filed.
    unfiled_ = continued.Figure("FILED") == 0;
    return true;
}

// The record is a parameter because the caller decides which one counts: record_ while the run is
// timed or rescued, shown_ at the results. TimeRun reads STOPPED and STOP back, and RestoreRun
// reads FILED.
RunJournalRecord LapTimer::JournalState(Precision level, bool stopped, TimeValue stoppedAt,
                                        const records::LapRecord& record) const {
    RunJournalRecord r = NewRunJournal(context_, RunKind::Lap, level, sleptAtStart_, startMoment_);
    r.fractionDigits = record.Digits() == 2 ? 2 : 4;
    r.figures["STOPPED"] = stopped ? 1 : 0;
    r.figures["STOP"] = stoppedAt;
    r.figures["FILED"] = unfiled_ ? 0 : 1;
    const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
    r.record.assign(bytes.begin(), bytes.end());
    return r;
}

// Uses shown_ because Prt File may have put another record into record_. The outcome is dropped,
// so a journal that cannot be written does not disturb the results.
void LapTimer::JournalResults(Precision level) { (void)journal_.Update(JournalState(level, true, stoppedAt_, shown_)); }

void LapTimer::RescueRun(Precision level, int signal) {
    // Keys the key action took that the foreground had not recorded yet (a
    // run at its results has none): an Escape among them was the user's
    // choice to discard the run; laps and a stop go into the run.
    bool taken = false, stopped = false;
    TimeValue stoppedAt = 0;
    for (timebase::PostedKey key = context_.timeBase.TakeKey(); key.key != timebase::kMailNone;
         key = context_.timeBase.TakeKey()) {
        if (key.key == timebase::kMailEscape) {
            journal_.Remove();
            return;
        }
        // After the stop the remaining keys are still drawn from the mail, but only to find an
        // Escape.
        if (stopped) continue;
        // The journal on disk does not know these keys yet, so a run with keys taken needs a
        // successful update below before the journal can be relied on. With none taken, the
        // journal stands as last written.
        taken = true;
        if (key.key == kMailL) RecordLap(key.moment);
        if (key.key == timebase::kMailS || record_.counter == records::kMaxLaps + 1) {
            stopped = true;
            stoppedAt = key.moment;
        }
    }
    // The journal keeps the run as it stood, the lap running too: the next
    // start continues it, and the user files it.
    if (journal_.Kept() && (!taken || journal_.Update(JournalState(level, stopped, stoppedAt, record_)))) return;
    // No journal could be kept: the laps are filed, up to the last one.
    if (!unfiled_ || record_.Laps() == 0) return;
    // Cleared ahead of the write, so this path files the laps at most once.
    unfiled_ = false;
    const records::LapRecordBytes bytes = records::SerializeLapRecord(record_);
    const SavedRun run{"lap timing", std::string_view(record_.startDate.data(), record_.startDate.size()),
                       std::string_view(record_.startTime.data(), record_.startTime.size()), signal};
    // The journal goes only when the file has the laps; after a failure it is left alone.
    if (FileRescuedRecord(context_, LapFileSpec(context_), bytes, run)) journal_.Remove();
}

void LapTimer::DrawLabels() {
    screen_.PutString("Lap Timer", &kWorkArea, kHeadingRow, kHeadingColumn, screen::kWindowAttr, kTextMono);
    timers::DrawLabels(screen_, kLabels, 0, screen::kWindowAttr, kTextMono);
    DrawDivider(screen_);
}

// Returns everything a run changes to its starting state, and has to come before TimeRun installs
// the hooks that use these atomics. Clearing the record comes before setting its digits, and both
// before the lap box, whose format and column depend on them.
void LapTimer::SetUp(Precision level) {
    screen_.ClearWindow(kWorkArea);
    DrawLabels();
    record_.Clear();
    // The level's form from the first frame: the lap box is drawn below.
    record_.fractionDigits = level == Precision::Low ? 2 : 4;
    elapsed_.store(0);
    lapStart_.store(0);
    lapsTaken_.store(0);
    counting_.store(false);
    started_.store(false);
    refresh_.store(false);
    unfiled_ = false;
    context_.timeBase.ResetTimerState();
    DrawLapBox();
}

// Edits the event text directly in record_; it serves both the entry before a run and Info at the
// results.
void LapTimer::EventEntry() {
    const TextField field{&record_.eventLength, record_.eventText.data(), static_cast<int>(records::kLapEventWidth),
                          kEventRow, kEventColumn};
    EditTextFields(context_.input, context_.editor, std::span(&field, 1), kWorkAreaEntry);
}

void LapTimer::DrawLapBox() {
    screen_.DrawFrame(kLapBox, false, 0x00);
    screen_.ClearWindow(kLapBox);
    screen_.PutString("Current Lap", &kLapBox, 1, 3, kBoxHeadingAttr, kBoxMono);
    screen_.PutString("Avg. Lap Time", &kLapBox, 4, 2, kBoxHeadingAttr, kBoxMono);
    ShowLapBoxValue(kCurrentLapRow, 0);
    ShowLapBoxValue(kAverageRow, 0);
}

// Four fraction digits make a longer text, which therefore starts one column further left than the
// two-digit one.
void LapTimer::ShowLapBoxValue(uint8_t row, TimeValue t) {
    const int digits = record_.Digits();
    const core::FixedText<core::kShortLapMediumWidth> text = core::FormatShortLapTime(t, digits, context_.separators);
    screen_.PutString(text.c_str(), &kLapBox, row, digits == 2 ? kLowValueColumn : kMediumValueColumn, kBoxAttr,
                      kBoxMono);
}

// A time row with the record's fraction digits.
void LapTimer::ShowTime(uint8_t row, TimeValue t) {
    ShowTimeRow(screen_, row, t, record_.Digits(), context_.separators);
}

// Redraws all eight lines from the record. After 10 laps, row 9 shows lap 10 and row 16 shows lap
// 3; after 3 laps the last five rows are left blank.
void LapTimer::ShowLapList() {
    // Newest lap on the first row; the list scrolls down with every lap.
    const uint16_t laps = record_.Laps();
    char blank[kLapListWidth + 1];
    std::fill_n(blank, kLapListWidth, ' ');
    blank[kLapListWidth] = '\0';
    for (uint8_t line = 0; line < kLapListLines; ++line) {
        const auto row = static_cast<uint8_t>(kLapListRow + line);
        // Each row is blanked over its full width first, so nothing of a longer earlier entry
        // remains.
        screen_.PutString(blank, &kWorkArea, row, kLapListFirstColumn, kValueAttr, kValueMono);
        if (line >= laps) continue;
        const auto lap = static_cast<uint16_t>(laps - line);
        const core::TextField number = core::FormatCount10(lap, context_.separators);
        // Five characters hold the largest number with its separator, 1,024.
        screen_.PutString(number.Tail(5), &kWorkArea, row, kLapNumberColumn, kValueAttr, kValueMono);
        ShowTime(row, record_.LapTime(lap));
    }
}

// Shows the stamp and stores the same texts in record_, so the screen, the report and the file
// agree on the start.
void LapTimer::ShowStartStamp(TimeValue startMoment) {
    const records::StampTexts stamp =
        records::MakeStamp(ClockStartOf(context_.timeBase), startMoment, record_.Digits(), context_.separators);
    screen_.PutString(stamp.date.c_str(), &kWorkArea, kStartDateRow, kStampColumn, kValueAttr, kValueMono);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, kStartTimeRow, kStampColumn, kValueAttr, kValueMono);
    record_.SetStart(stamp.date.View(), std::string_view(stamp.time.c_str(), stamp.time.length));
}

void LapTimer::ShowElapsed(TimeValue elapsed, TimeValue currentLap) {
    ShowTime(kElapsedRow, elapsed);
    ShowLapBoxValue(kCurrentLapRow, currentLap);
}

// Changes only how the bars look. While the run counts, the key hooks decide which keys do
// something, not the enabled flags.
void LapTimer::DrawRunningBars() {
    DrawBar(screen_, runBars_[kLapBarTop1], false);
    DrawBar(screen_, runBars_[kLapBarTop2], true);
    DrawBar(screen_, runBars_[kLapBarTop3], true);
}

// Stores the time since the start, not the length of the lap. The counter is the index of the next
// free entry, so the first lap goes where it points and a full table ignores the key. It is raised
// before the list and the average are drawn, so that both include the new lap.
void LapTimer::RecordLap(TimeValue lapMoment) {
    const uint16_t n = record_.counter;
    if (n > records::kMaxLaps) return;
    record_.table[n] = lapMoment;
    record_.lapMoment = lapMoment;
    record_.counter = static_cast<uint16_t>(n + 1);
    ShowLapList();
    ShowLapBoxValue(kCurrentLapRow, 0);
    ShowLapBoxValue(kAverageRow, record_.Average());
}

bool LapTimer::TimeRun(Precision level, const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;

    screen_.ClearWindow(kCommandBarArea);
    // Hidden while the run times; back at its end, or when Escape drops it.
    auto pointer = screen::HidePointerFor(screen_);
    // Before the start only Start and Escape can be chosen. The flags are set for every run, so
    // those of an earlier one do not carry over.
    for (size_t i = 0; i < kLapBars; ++i) runBars_[i].enabled = i == kLapBarTop1 || i == kLapBarEscape;
    DrawBars(screen_, runBars_);

    timebase::CountingPhase phase(
        tb, timebase::PhaseSetup{level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});

    // Ticks can arrive from here on, but counting_ is still false from SetUp, so they change
    // nothing until S is pressed or the old run is restored. A new run gets the adding tick hook,
    // a continued one the hook that works from the old start.
    sleptAtStart_ = StartRunClock(phase, machine, continued, {&tickHook_, &preStartHook_}, {&continuedTickHook_});
    bool restored = true, stopped = false;
    TimeValue stoppedAt = 0;
    if (continued != nullptr) {
        // The clock goes on from the old start, the laps as they were.
        restored = RestoreRun(*continued);
        stopped = continued->Figure("STOPPED") != 0;
        stoppedAt = continued->Figure("STOP");
        if (restored && !stopped) {
            // The start and a first elapsed time must be in place before counting_ is set, because
            // the next tick or key uses them at once.
            continuedStart_.store(startMoment_);
            elapsed_.store(tb.state.runningClock.load() - startMoment_);
            counting_.store(true);
            phase.SetKeyAction(&runningHook_);
        }
        if (restored) DrawRunningBars();
    }
    LapStages stages(*this, phase, level, pointer, stopped, stoppedAt);
    // The skeleton is not entered for a journal that cannot be restored, so the phase is ended
    // here and the pointer and divider are put back by the same stage that serves an Escape.
    if (!restored) {
        phase.End();
        journal_.Remove();
        stages.Discarded();
        return false;
    }
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended;
}

// Handles the results bars until Do Again (true) or Escape (false). The caller removes the journal
// after either.
bool LapTimer::Finished(Precision level) {
    screen::Input& input = context_.input;
    screen::CommandBarPanel panel(input, finishedBars_);
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        const int fired = panel.Handle(event);
        switch (fired) {
        case kLapBarEscape:
            // Leaving is the user's decision not to keep the laps, so a hang-up after this files
            // nothing.
            unfiled_ = false;
            RemoveDivider(screen_);
            return false;
        case kLapBarTop1: {
            records::RecordFile file = LapFile();
            // Prints record_, which after Prt File is the last record read from the file.
            file.Report([&] { return records::PrintLapReport(context_.printer, record_, context_.separators); });
            break;
        }
        case kLapBarTop2: {
            records::RecordFile file = LapFile();
            const records::LapRecordBytes bytes = records::SerializeLapRecord(record_);
            // Any other outcome leaves unfiled_ set, so the laps can still be filed by another try
            // or by the rescue.
            if (file.Append(bytes) == records::RecordFileOutcome::Done) {
                // In the file: a continued run does not file it again.
                unfiled_ = false;
                JournalResults(level);
            }
            break;
        }
        case kLapBarTop3: {
            records::RecordFile file = LapFile();
            // The record shown is the file's last one from here: the run's
            // own, if not filed, is no longer held.
            bool replaced = false;
            PrintLapFileInto(file, record_, context_.separators, context_.printer, replaced);
            // If no record was read from the file, the run's own laps are still in record_ and
            // keep their unfiled state.
            if (replaced) {
                unfiled_ = false;
                JournalResults(level);
            }
            break;
        }
        case kLapBarInfo: {
            EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { EventEntry(); });
            // The event shown is the one entered, and so is its journal's.
            shown_.eventLength = record_.eventLength;
            shown_.eventText = record_.eventText;
            JournalResults(level);
            break;
        }
        case kLapBarDoAgain:
            unfiled_ = false;
            screen_.ClearWindow(kWorkArea);
            return true;
        default: break;
        }
    }
}

}  // namespace timers
