/*
 * Runs one calibration from clock start to stored figures, and the information screen around it.
 * CalibrateScreen lets the user pick a level, synchronizes the clock and calls CalibrateLevel; a
 * resumed calibration goes through ContinueLevel instead. Both count ticks inside a CountingPhase
 * until S, then hand over to FinishLevel, which asks for the stop moment, checks it, works out the
 * figures and stores or refuses them. The steps share work_: the start must be set before the
 * progress screen and the journal use it, and the count before the stop can be checked. The
 * drawing methods read work_ or the calibration record.
 */
#include "calibration/Calibrate.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dosio/CurrentFile.h"
#include "pc/Keys.h"
#include "screen/MainLayout.h"
#include "screen/ScopedChange.h"
#include "calibration/CalibrationJournal.h"
#include "screen/Dialogs.h"
#include "calibration/SynchronizeClock.h"
#include "screen/Dialogs.h"
#include "timebase/CountingPhase.h"

namespace calibration {

using namespace core;
using namespace timebase;
using timebase::PhaseMasks;
using timebase::PhaseTicks;

namespace {

namespace keys = pc::keys;

using pc::scan::kScanEnter;
using pc::scan::kScanC;

// Attributes: the work area's text is in its window attribute; values in
// yellow on blue; the progress box's titles and results in red on grey.
constexpr uint8_t kValueAttr = 0x1E, kValueMono = 0x07;
constexpr uint8_t kTextMono = 0x0F;
constexpr uint8_t kBoxAttr = 0x71;
constexpr uint8_t kBoxTitleAttr = 0x74, kBoxTitleMono = 0x0F;
constexpr uint8_t kBarAttr = 0x1E, kBarMono = 0xF0;
constexpr uint8_t kMessageAttr = 0xE4;

// ---- The information screen (work area positions) ----

constexpr int kInformationLines = 21;
// The empty entries at indexes 5 to 9 leave rows 6 to 10 free, because a line is drawn at
// kInformationRow plus its index. The three level rows 7, 8 and 9 lie in that gap, so adding or
// removing a line above it means moving kLevelRow too.
constexpr const char* kInformation[kInformationLines] = {
    "Calibrate provides three levels of calibration: Low,",
    "Medium and High. Each one measures how many ticks its",
    "time source delivers per second on this computer: the",
    "figures every timer of that level counts time with.",
    "Calibration:   Ticks/Second  Seconds/Tick  Cal. Date",
    "",
    "",
    "",
    "",
    "",
    "Select a level with the Left and Right Arrow keys or",
    "the mouse and press Enter. Set the Real Time Clock to",
    "an outside reference on the synchronization screen;",
    "counting starts from the clock's current second. Let",
    "it run for at least 24 hours, then press S at a moment",
    "whose date and time you know from the same reference,",
    "and enter that Stop Date and Time. While counting only",
    "S works, and the clock display stands still. Results",
    "go to HX16.CAL; Escape during the stop entry abandons",
    "the calibration and keeps the level's old figures.",
    "",
};
constexpr uint8_t kInformationRow = 1, kInformationColumn = 2;
constexpr uint8_t kLevelRow[3] = {7, 8, 9};
constexpr const char* kLevelLabel[3] = {"LOW:", "MEDIUM:", "HIGH:"};
constexpr uint8_t kNotCalibratedColumn = 15;
// Nineteen characters from column 10 end at column 28, just where "Not Calibrated" ends from
// column 15, and leave a gap before the seconds at column 32.
constexpr uint8_t kTicksColumn = 10;
constexpr uint8_t kSecondsColumn = 32;
constexpr uint8_t kDayColumn = 45, kMonthColumn = 48, kYearColumn = 52;
constexpr size_t kTicksShown = 19;

// ---- The progress box (box positions) ----

constexpr const char* kProgressTitle[3] = {"Low Precision Calibration", "Medium Precision Calibration",
                                           "High Precision Calibration"};
constexpr uint8_t kProgressTitleColumn[3] = {13, 11, 12};
constexpr uint8_t kProgressDivider = 11;
constexpr char kDividerChars[] = "\xC3\xC4\xB4";
constexpr char kBlankBar[] = "                 ";  // 17
constexpr uint8_t kDateBarColumn = 6, kTimeBarColumn = 26;
constexpr uint8_t kStartRow = 4, kStopRow = 7;
constexpr uint8_t kBoxDayColumn = 8, kBoxMonthColumn = 12, kBoxYearColumn = 17;
constexpr uint8_t kBoxTimeColumn = 31;
constexpr uint8_t kResultRow = 10, kResultTicksColumn = 2, kResultSecondsColumn = 30;
constexpr uint8_t kStopBarRow = 16, kStopBarColumn = 35;
constexpr char kStopBar[] =
    "   S\xFF\x1F"
    "top   ";
// Row 17 also holds "Calibration Complete." (text row 12 plus index 5); that text ends at column
// 22, so the bar at column 30 does not cover it.
constexpr uint8_t kContinueRow = 17, kContinueColumn = 30;
constexpr char kContinueBar[] =
    "  C\xFF\x1F"
    "ontinue  ";

// Both result texts have this many lines, and the last one must be the line about the file:
// FinishLevel overwrites it by position, at row 12 + 7 - 1 = 18, when the save fails.
constexpr int kResultLines = 7;
constexpr uint8_t kResultFirstRow = 12, kResultColumn = 2;
constexpr const char* kResultText[kResultLines] = {
    "The displayed calibration figures represent a",
    "measurement of this level's tick source against",
    "the reference time you entered. Every timer of",
    "this level uses them from now on.",
    "",
    "Calibration Complete.",
    "  HX16.CAL Updated.",
};
// Shown in place of the last line when the file could not be written.
constexpr char kNotUpdated[] = "  HX16.CAL not Updated.";
// The result text of a calibration that spanned a suspend, and its box (over
// the result screen, in the stop messages' wide box).
constexpr const char* kAsleepResultText[kResultLines] = {
    "The computer slept during this calibration. Its",
    "tick source did not count the time asleep, so",
    "these figures are not used: the level keeps the",
    "figures it had.",
    "",
    "Calibration Refused.",
    kNotUpdated,
};
constexpr char kAsleepPrefix[] = "The computer slept for ";
constexpr char kAsleepSuffix[] = " s";
constexpr char kAsleepReason1[] = "The tick source did not count that";
constexpr char kAsleepReason2[] = "time: the calibration is refused";

// ---- The stop entry and its message box (entry window positions) ----

constexpr char kStopTitle[] = "Stop Date and Time";
constexpr uint8_t kStopTitleColumn = 8;
constexpr uint8_t kStopLabelColumn = 15;
constexpr char kNotLaterText[] = "Stop must be later than Start";
constexpr char kTooFewTicksText[] = "Too few Ticks for this Stop";
constexpr char kTryAgainText[] = "Please Try Again";
constexpr uint8_t kMessageColumn = 4, kTryAgainColumn = 10;
constexpr uint8_t kOkRow = 7, kOkColumn = 14;
// The wider box: its columns are 4 more on each side.
constexpr char kOffNominalText[] = "Rate differs from nominal by over 1%";
constexpr char kCheckStopText[] = "Please Check the Stop Time";
// The wide box starts 4 columns further left than the narrow one, so 4 more columns keep the Ok
// bar at the same place on the screen.
constexpr uint8_t kOffNominalColumn = 4, kCheckStopColumn = 9, kWideOkColumn = kOkColumn + 4;

// A TickRate is ticks per second x 10,000; the nominal rates of the RTC
// levels in those units.
constexpr TickRate kTickRateScale = 10'000;
// That is 1,280,000 for Low and 40,960,000 for Medium. Both divide evenly by 100, so the 1% limit
// in CheckStop is exact for them.
constexpr TickRate kLowNominal = 128 * kTickRateScale, kMediumNominal = 4'096 * kTickRateScale;
constexpr char kOkBar[] =
    "  O\xFF\x1F"
    "k  ";

constexpr uint8_t kScanStop = pc::scan::kScanS;  // S pressed (a release has bit 7 set)

// Compares the scan code alone, so the character part of the key word does not matter.
bool IsEnter(uint16_t key) { return keys::ScanOf(key) == kScanEnter; }

// Seconds since day 0 of a moment, 64-bit.
int64_t AbsoluteSeconds(const ClockMoment& m) {
    // Day numbers are Julian days, in the millions: day 2,460,000 is already 212,544,000,000
    // seconds, far beyond 32 bits. Widening each factor before it is multiplied keeps the sum
    // exact, and the signed type lets a stop before the start give a negative difference.
    return static_cast<int64_t>(m.day) * 86'400 + static_cast<int64_t>(m.hours) * 3'600 +
           static_cast<int64_t>(m.minutes) * 60 + static_cast<int64_t>(m.seconds);
}

}  // namespace

// ---- Arithmetic ----

StopCheck CheckStop(const ClockMoment& start, const ClockMoment& stop, TickCount count, TickRate nominal) {
    // The order of the checks matters: a negative or zero difference must be gone before the value
    // is narrowed to 32 bits and used as a divisor.
    const int64_t difference = AbsoluteSeconds(stop) - AbsoluteSeconds(start);
    if (difference <= 0) return StopCheck::NotLater;
    // Without this limit the cast below would drop the high bits and give a plausible rate for a
    // stop centuries away.
    if (difference > static_cast<int64_t>(UINT32_MAX)) return StopCheck::TooFewTicks;
    const TickRate rate = TicksPerSecond(count, static_cast<uint32_t>(difference));
    // The division rounds down, so a count that is small for the time gives 0. Refusing it here
    // also keeps CalibrationFigures from deriving seconds per tick from a zero rate.
    if (rate == 0) return StopCheck::TooFewTicks;
    if (nominal != 0) {
        // More than 1% away: |rate - nominal| x 100 > nominal, without overflow.
        const TickRate away = rate > nominal ? rate - nominal : nominal - rate;
        // For example, 11,059,200 Low ticks over 86,400 seconds give exactly 1,280,000. With the
        // stop one hour late, 90,000 seconds give 1,228,800, which is 51,200 away and over the
        // limit of 12,800. One minute late gives 1,279,111, only 889 away, and passes. A rate
        // exactly 1% off passes too.
        if (away > nominal / 100) return StopCheck::OffNominal;
    }
    return StopCheck::Accepted;
}

// The result is in the units of a TickRate, ready to be compared in CheckStop. A zero, whether
// from a counter without a nominal rate or from one too fast to scale, switches the 1% check off
// there.
TickRate NominalTickRate(Precision level, uint64_t highCountsPerSecond) {
    switch (level) {
    case Precision::Low: return kLowNominal;
    case Precision::Medium: return kMediumNominal;
    case Precision::High: break;
    }
    // A rate beyond what a TickRate holds has no usable nominal figure.
    if (highCountsPerSecond > UINT64_MAX / kTickRateScale) return 0;
    // A counter of 10,000,000 counts per second gives 100,000,000,000. The test above keeps this
    // product within 64 bits.
    return highCountsPerSecond * kTickRateScale;
}

uint32_t ElapsedSeconds(const ClockMoment& start, const ClockMoment& stop) {
    uint32_t he = stop.hours, me = stop.minutes, se = stop.seconds;
    // Whole days become hours first, so that a stop with an earlier time of day on a later date
    // still has the larger hour. From day 10, 23:59:50 to day 11, 00:00:05 the hour becomes 24.
    he += (stop.day - start.day) * 24u;
    if (se < start.seconds) {
        se += 60;
        // In the same example, 5 seconds are less than 50, so they become 65. Minute 0 has nothing
        // to lend and turns into 59 with an hour borrowed, giving 23:59:65, and the result is 15
        // seconds.
        if (me == 0) {
            me = 59;
            he -= 1;
        } else {
            me -= 1;
        }
    }
    // This must follow the seconds' borrow, which may just have lowered the minute below the
    // start's. From 10:30:00 to 09:15:00 the next day, 33:15 becomes 32:75, which leaves 22 hours
    // and 45 minutes, or 81,900 seconds.
    if (me < start.minutes) {
        me += 60;
        he -= 1;
    }
    return (se - start.seconds) + (me - start.minutes) * 60u + (he - start.hours) * 3'600u;
}

LevelCalibration CalibrationFigures(Precision level, TickCount count, uint32_t seconds, uint32_t stopDay) {
    LevelCalibration figures;
    // Seconds per tick come from this rounded rate and not from the count, so the two stored
    // figures agree with each other. A Low rate of 1,280,000 gives 10^14 / 1,280,000 = 78,125,000.
    figures.ticksPerSecond = TicksPerSecond(count, seconds);
    figures.secondsPerTick =
        level == Precision::High ? FineSecondsPerTick(figures.ticksPerSecond) : SecondsPerTick(figures.ticksPerSecond);
    figures.calibrationDate = stopDay;
    return figures;
}

// ---- The screens ----

Calibrator::Calibrator(const context::ScreenContext& context, uint16_t ownItem)
    : context_(context),
      ownItem_(ownItem),
      entry_(context.input, entryState_),
      screen_(context.input.GetScreen()),
      selector_(screen_, selected_),
      workArea_(screen::kWorkArea),
      progressBox_(screen::MakeWindow(kProgressTop, kProgressLeft, kProgressBottom, kProgressRight, kBoxAttr, kBoxAttr,
                                      screen::kSingleFrame, progressSave_.data())),
      messageBox_(screen::MakeWindow(datescreens::kEntryTop, datescreens::kEntryLeft, datescreens::kEntryBottom,
                                     datescreens::kEntryRight, kMessageAttr, kMessageAttr, screen::kSingleFrame)),
      wideMessageBox_(screen::MakeWindow(datescreens::kEntryTop, kWideMessageLeft, datescreens::kEntryBottom,
                                         kWideMessageRight, kMessageAttr, kMessageAttr, screen::kSingleFrame)) {}

screen::InputEvent CalibrateScreen(const context::ScreenContext& context, uint16_t ownItem,
                                   const ContinuedCalibration* resume) {
    // A new object for each call means that the selection, the entry state and the last
    // measurement start afresh.
    Calibrator calibrator(context, ownItem);
    return calibrator.CalibrateScreen(resume);
}

screen::InputEvent Calibrator::CalibrateScreen(const ContinuedCalibration* resume) {
    screen::Input& input = context_.input;
    input.Flags().helpTopic = kCalibrateHelpTopic;
    context_.shell.SetClockLineShown(false);
    selector_.Draw(SelectorForm::ThreeLevels);
    // The selector has to show the journal's level before it is marked, because the calibration
    // runs without passing through the menu.
    if (resume != nullptr) selector_.Select(resume->journal.level);
    DrawInformation();
    if (resume != nullptr) {
        selector_.Mark();
        // ContinueLevel returns after the Continue bar or an abandoned stop entry, with the work
        // area used by other screens. The cleanup after it is the same as after a calibration
        // started from the menu.
        ContinueLevel(*resume);
        screen_.ClearWindow(workArea_);
        selector_.RemoveMarks();
        DrawInformation();
    }
    // Drops keys typed during the calibration or before the screen was ready, which would
    // otherwise act on the level selector.
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        // The shell is asked about a mouse event before the selector sees it, so a press that
        // leaves for another menu item ends the function and is handed back to the caller.
        if (event.IsMouse() && context_.shell.LeavesFor(event, ownItem_)) return event;
        const PrecisionSelector::MenuAction action = selector_.HandleMenuEvent(event);
        if (action == PrecisionSelector::MenuAction::Leave) return event;
        if (action != PrecisionSelector::MenuAction::Run) continue;

        selector_.Mark();
        // The synchronizer works with the same entry_ that the stop entry uses later, so it can
        // leave its modes and date behind there; EnterStop sets what it needs again.
        ClockSynchronizer synchronizer(context_.machine, input, entry_, context_.clock, context_.currentDate);
        const uint16_t ending = synchronizer.SynchronizeClock();
        // An abandoned synchronization skips the calibration, but the screen is restored below in
        // either case.
        if (!SyncAbandons(ending)) CalibrateLevel(selector_.Selected());
        // The synchronization screen and the calibration used the work area:
        // the information screen comes back with the level's figures.
        screen_.ClearWindow(workArea_);
        selector_.RemoveMarks();
        DrawInformation();
        input.FlushKeyboard();
    }
}

void Calibrator::DrawInformation() {
    screen_.ClearWindow(workArea_);
    for (int i = 0; i < kInformationLines; ++i) {
        // Skipping the empty lines leaves their rows to the level figures.
        if (kInformation[i][0] == '\0') continue;
        screen_.PutString(kInformation[i], &workArea_, static_cast<uint8_t>(kInformationRow + i), kInformationColumn,
                          screen::kWindowAttr, kTextMono);
    }
    for (int i = 0; i < 3; ++i) {
        screen_.PutString(kLevelLabel[i], &workArea_, kLevelRow[i], kInformationColumn, kValueAttr, kValueMono);
        // The loop index serves as the level, so the tables indexed by it must keep the order Low,
        // Medium, High of Precision.
        DrawLevelRow(static_cast<Precision>(i));
    }
}

void Calibrator::DrawLevelRow(Precision level) {
    const uint8_t row = kLevelRow[static_cast<int>(level)];
    const LevelCalibration& figures = context_.calibration.Level(level);
    // A rate of zero marks a level without figures. Returning here also avoids showing a date for
    // it.
    if (figures.ticksPerSecond == 0) {
        screen_.PutString("Not Calibrated", &workArea_, row, kNotCalibratedColumn, kValueAttr, kValueMono);
        return;
    }
    const Separators& separators = context_.separators;
    screen_.PutString(FormatTickRate(figures.ticksPerSecond, separators).Tail(kTicksShown), &workArea_, row,
                      kTicksColumn, kValueAttr, kValueMono);
    const TimeValue shown = level == Precision::High ? FineToTimeValue(figures.secondsPerTick) : figures.secondsPerTick;
    screen_.PutString(FormatSeconds(shown, separators).From(kSecondsDecimalPosition), &workArea_, row, kSecondsColumn,
                      kValueAttr, kValueMono);
    const dates::DateRecord date = dates::DateFromJulianDay(figures.calibrationDate);
    screen_.PutString(dates::DayText(date.day).c_str(), &workArea_, row, kDayColumn, kValueAttr, kValueMono);
    screen_.PutString(dates::MonthAbbreviation(date.month), &workArea_, row, kMonthColumn, kValueAttr, kValueMono);
    screen_.PutString(dates::YearText(date.year).c_str(), &workArea_, row, kYearColumn, kValueAttr, kValueMono);
}

void Calibrator::CalibrateLevel(Precision level) {
    TimeBase& tb = context_.timeBase;
    // Clears the results of an earlier calibration, so that an abandoned one does not leave old
    // figures or flags visible through Work().
    work_ = CalibrationWork{};

    // Take over the machine: only the keyboard and the level's tick source.
    // The pointer is hidden until the phase has ended.
    {
        // Declared before the phase so that it is destroyed after it: the pointer comes back once
        // the machine has been given back, also when the block is left early.
        auto pointer = screen::HidePointerFor(screen_);
        timebase::CountingPhase phase(tb, {level, PhaseTicks::Calibration, PhaseMasks::Level});
        // The stop key is armed before the clock start, so an S pressed while waiting for the
        // second is not lost. CountAtStop deals with the count such an early S has taken.
        HookStopKey(phase, level);
        phase.SynchroniseStart();
        // Read after the synchronisation, since these are the values of the second at which
        // counting began. DrawProgress and StartJournal both take the start from work_.
        work_.start = ClockMoment{tb.StartDay(), tb.StartHours(), tb.StartMinutes(), tb.StartSeconds()};
        DrawProgress(level);
        // The High counter at the start's second boundary.
        const uint64_t startCounter = tb.StartHighCounter();
        // Writing the journal takes time while the ticks go on. At High, the counter's advance
        // since startCounter is added below, so that this time is part of the count.
        StartJournal(level, startCounter);

        // Count until S.
        if (level == Precision::High) {
            // From the counter at the start, past the journal's writing.
            work_.count =
                tb.CountUntilStop(tb.CalibrationStartCount() + (context_.machine.HighCounter() - startCounter));
        } else {
            tb.WaitForStop();
            work_.count = CountAtStop(level);
        }
        // The phase ends here and gives the machine back.
        phase.End();
        work_.asleep = phase.AsleepSinceStart();
    }
    // Called outside the block because the stop entry needs the normal keyboard and pointer, which
    // the phase had taken over.
    FinishLevel(level);
}

void Calibrator::FinishLevel(Precision level) {
    TimeBase& tb = context_.timeBase;
    screen_.SetCursor(0, screen::kCursorOffRow, 0, nullptr);

    // On Escape or Quit the calibration record has not been touched yet, so the old figures stay.
    // The journal goes, or the next start would find a calibration the user has given up.
    if (!EnterStop(level)) {
        RemoveJournalFile(context_.machine.Dos(), journal_);
        return;
    }

    // Relies on EnterStop having accepted the stop: the unsigned arithmetic needs a stop later
    // than the start and within 32 bits of seconds.
    work_.seconds = ElapsedSeconds(work_.start, work_.stop);
    work_.figures = CalibrationFigures(level, work_.count, work_.seconds, work_.stop.day);
    // The test comes before SetLevel, so refused figures do not reach the record or the running
    // timers. They are worked out first because the refusal screen shows them.
    if (work_.asleep > 0) {
        RefuseAfterSuspend(level);
        return;
    }
    context_.calibration.SetLevel(level, work_.figures);
    work_.stored = true;
    // The timers of this run count with the new figures too.
    tb.SetTickIncrements(context_.calibration.SecondsPerTick(Precision::Low),
                         context_.calibration.SecondsPerTick(Precision::Medium));
    // Drawn before the save, with a last line that already says the file is updated; a failed save
    // replaces that line below.
    ShowResult(level);

    {
        const dosio::CurrentFileScope name(context_.input.Flags(), kCalibrationFileName);
        work_.saved = SaveCalibration(context_.dos, context_.paths.calibration, context_.calibration, level);
    }
    if (!work_.saved) {
        // The figures stay in memory for the run; the screen must not claim
        // the file has them (the longer line covers the shorter one).
        screen_.PutString(kNotUpdated, &progressBox_, static_cast<uint8_t>(kResultFirstRow + kResultLines - 1),
                          kResultColumn, kBoxTitleAttr, kBoxTitleMono);
    }
    // Removed after the attempt to save, whether or not it worked. A program that ends before this
    // point leaves the journal behind, and the calibration can be continued from it.
    RemoveJournalFile(context_.machine.Dos(), journal_);
    WaitForContinue();
}

// ---- A calibration that outlives the program ----

void Calibrator::StartJournal(Precision level, uint64_t startCounter) {
    // The journal holds what ContinueLevel needs to rebuild the count: the raw start moment for
    // the Low and Medium schedules, and the start count with its counter value for High.
    CalibrationJournal journal;
    journal.level = level;
    journal.startRaw = context_.timeBase.StartRawMoment();
    journal.bootId = context_.machine.BootId();
    journal.start = work_.start;
    // Low and Medium counts are zeroed at the clock start, so they have no starting value to carry
    // over.
    journal.startCount = level == Precision::High ? context_.timeBase.CalibrationStartCount() : 0;
    journal.startCounter = startCounter;
    journal.slept = context_.machine.SleptSinceBoot();
    journal_ = WriteJournal(context_.machine, context_.paths.journal, journal);
}

void Calibrator::ContinueLevel(const ContinuedCalibration& continued) {
    TimeBase& tb = context_.timeBase;
    const CalibrationJournal& journal = continued.journal;
    const Precision level = journal.level;
    work_ = CalibrationWork{};
    // Takes over the file found at start-up, so that FinishLevel removes this journal in the same
    // way as one written by StartJournal.
    journal_ = continued.held;
    {
        auto pointer = screen::HidePointerFor(screen_);  // until the phase has ended
        timebase::CountingPhase phase(tb, {level, PhaseTicks::Calibration, PhaseMasks::Level});
        // The start stays the journal's even at Low and Medium, where the clock is synchronised
        // again below: the seconds must span the whole calibration and not just this run.
        work_.start = journal.start;
        HookStopKey(phase, level);
        if (level == Precision::High) {
            // Drawing comes before the counter is read, so the time it takes is already in the
            // advance passed to CountUntilStop. No new clock start is needed at High, because the
            // counter's values link the two runs.
            DrawProgress(level);
            // The counter ran on meanwhile: its advance since the start counts.
            work_.count =
                tb.CountUntilStop(journal.startCount + (context_.machine.HighCounter() - journal.startCounter));
        } else {
            // Counting starts again at an RTC second; the ticks the old
            // schedule had from its start to this one are added.
            phase.SynchroniseStart();
            const uint64_t perSecond = level == Precision::Low ? 128 : 4'096;
            const TickCount before = ScheduleTicksBetween(journal.startRaw, tb.StartRawMoment(), perSecond);
            DrawProgress(level);
            tb.WaitForStop();
            // The three parts must meet without a gap. If the schedule gives 12,800 Low ticks for
            // the 100 seconds before the new start and 6,400 are counted in the 50 seconds after
            // it, the total is 19,200 over 150 seconds, again 1,280,000 as a rate.
            work_.count = journal.startCount + before + CountAtStop(level);
        }
        phase.End();
        work_.asleep = phase.AsleepSinceStart();
    }
    FinishLevel(level);
}

void Calibrator::HookStopKey(timebase::CountingPhase& phase, Precision level) {
    if (level == Precision::High) {
        phase.SetStopKey();
        return;
    }
    // The level, the empty stop count and the cleared signal must be in place before SetKeyAction,
    // since StopKey may run as soon as it is installed. A leftover signal would end the new count
    // at once, and a leftover count would be taken for this one's.
    countingLevel_ = level;
    stopCount_.store(kNoStopCount);
    context_.timeBase.state.stopSignal.store(0);
    phase.SetKeyAction(&stopKey_);
}

TickCount Calibrator::CountAtStop(Precision level) const {
    const SharedState& state = context_.timeBase.state;
    const TickCount now = level == Precision::Low ? state.lowCount.load() : state.mediumCount.load();
    // If S took 11,059,200 and three more ticks arrived before the wait ended, the smaller value
    // drops those three. If an early S took 40 before the start zeroed the count and 2 ticks have
    // come since, the result is 2.
    return std::min(now, stopCount_.load());
}

void Calibrator::StopKey(void* context, uint8_t scanCode) {
    // A key release carries bit 7 and so does not match; other keys are ignored while counting.
    if (scanCode != kScanStop) return;
    auto* self = static_cast<Calibrator*>(context);
    SharedState& state = self->context_.timeBase.state;
    // The first S decides. Holding the key down or pressing it again does not move the count to a
    // later moment.
    if (self->stopCount_.load() == kNoStopCount) {
        self->stopCount_.store(self->countingLevel_ == Precision::Low ? state.lowCount.load()
                                                                      : state.mediumCount.load());
    }
    // Set after the count is stored, so that a foreground woken by the signal finds the count of
    // the key already there.
    state.stopSignal.store(1);
}

void Calibrator::DrawDateTime(const ClockMoment& moment, uint8_t row) {
    const dates::DateRecord date = dates::DateFromJulianDay(moment.day);
    screen_.PutString(dates::DayText(date.day).c_str(), &progressBox_, row, kBoxDayColumn, kValueAttr, kValueMono);
    screen_.PutString(dates::MonthAbbreviation(date.month), &progressBox_, row, kBoxMonthColumn, kValueAttr,
                      kValueMono);
    screen_.PutString(dates::YearText(date.year).c_str(), &progressBox_, row, kBoxYearColumn, kValueAttr, kValueMono);
    const auto time = FormatClockTime(moment.hours, moment.minutes, moment.seconds, context_.separators);
    screen_.PutString(time.c_str(), &progressBox_, row, kBoxTimeColumn, kValueAttr, kValueMono);
}

void Calibrator::DrawProgress(Precision level) {
    const int index = static_cast<int>(level);
    screen_.ClearWindow(workArea_);
    screen_.OpenWindow(progressBox_, true, 0x00);
    // The rule covers the full width of the box, 75 - 24 + 1 = 52 columns, so its end characters
    // fall on the left and right frame.
    screen_.DrawHorizontalRule(kDividerChars, progressBox_, kProgressDivider, 0,
                               static_cast<uint8_t>(kProgressRight - kProgressLeft + 1));
    screen_.PutString(kProgressTitle[index], &progressBox_, 1, kProgressTitleColumn[index], kBoxTitleAttr,
                      kBoxTitleMono);
    screen_.PutString("Start Date", &progressBox_, 3, 10, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutString("Start Time", &progressBox_, 3, 30, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutCommandBar(kBlankBar, &progressBox_, kStartRow, kDateBarColumn, kValueAttr, 0x00, kValueMono);
    screen_.PutCommandBar(kBlankBar, &progressBox_, kStartRow, kTimeBarColumn, kValueAttr, 0x00, kValueMono);
    screen_.PutString("Stop  Date", &progressBox_, 6, 10, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutString("Stop  Time", &progressBox_, 6, 30, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutCommandBar(kBlankBar, &progressBox_, kStopRow, kDateBarColumn, kValueAttr, 0x00, kValueMono);
    screen_.PutCommandBar(kBlankBar, &progressBox_, kStopRow, kTimeBarColumn, kValueAttr, 0x00, kValueMono);
    screen_.PutString("Ticks/Second", &progressBox_, 9, 9, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutString("Seconds/Tick", &progressBox_, 9, 29, kBoxTitleAttr, kBoxTitleMono);
    screen_.PutString("Calibration should run for a minimum of 24 hours", &progressBox_, 12, 2, screen::kWindowAttr,
                      kTextMono);
    screen_.PutString("to ensure accurate results.", &progressBox_, 13, 2, screen::kWindowAttr, kTextMono);
    screen_.PutString("Calibration in Progress \xC4\xC4\x10\x10 ", &progressBox_, kStopBarRow, 2, kBoxTitleAttr,
                      kBoxTitleMono);
    screen_.PutCommandBar(kStopBar, &progressBox_, kStopBarRow, kStopBarColumn, kBarAttr, 0x00, kBarMono);
    // Only the start is filled in; the stop bars stay blank until ShowResultWith puts the accepted
    // stop there.
    DrawDateTime(work_.start, kStartRow);
}

bool Calibrator::EnterStop(Precision level) {
    const TickRate nominal = NominalTickRate(level, context_.machine.HighNominalRate());
    datescreens::DateEntry& entry = entry_;
    datescreens::DateEntryState& state = entry.State();

    // Keeps the progress box with its start date and time, because the entry window takes its
    // place. ShowResultWith brings it back from this copy.
    screen_.SaveArea(progressBox_, true);
    screen_.ClearWindow(workArea_);
    entry.OpenEntryWindow();
    entry.PutEntryTitle(kStopTitle, kStopTitleColumn);
    entry.PutEntryLabel("Date", 3, kStopLabelColumn);
    entry.PutEntryLabel("Time", 7, kStopLabelColumn);
    state.daysMode = false;
    state.calendarMode = false;
    state.clockDateRange = false;
    entry.SetPanelMask(datescreens::kEntryMask);
    entry.DrawDateCommandBars();
    // A calibration may run for days, so the date known at its start can be out of date. Reading
    // the clock again lets the entry open at today's date, usually the day of the stop.
    ReadRtcDate(context_.machine, context_.clock, context_.currentDate);
    state.workDate = context_.currentDate;

    uint16_t key = entry.DateTimeEntry();
    for (;;) {
        if (datescreens::IsQuitKey(key)) {
            entry.CloseEntryWindow();
            entry.ClearCommandBarArea();
            return false;
        }
        if (IsEnter(key)) {
            // The entry edits day, month and year; this call works out the day number that the
            // next line reads, so the order cannot be changed.
            dates::DateToJulianDay(state.workDate);
            const ClockMoment stop{state.workDate.julianDay, state.entryHour, state.entryMinute, state.entrySecond};
            const StopCheck check = CheckStop(work_.start, stop, work_.count, nominal);
            if (check == StopCheck::Accepted) {
                // Set for an accepted stop only, so later steps can use work_.stop without
                // checking it again. After a refused one the loop goes on with the same count.
                work_.stop = stop;
                entry.CloseEntryWindow();
                entry.ClearCommandBarArea();
                return true;
            }
            ShowStopMessage(check);
        }
        // S, and a refused stop, go back to the entry with its values kept.
        key = entry.ContinueDateTimeEntry();
    }
}

// Expects a refusal: any value other than OffNominal and NotLater is shown as too few ticks.
void Calibrator::ShowStopMessage(StopCheck check) {
    const bool offNominal = check == StopCheck::OffNominal;
    const screen::BoxLine lines[2] = {
        offNominal ? screen::BoxLine{kOffNominalText, 2, kOffNominalColumn, screen::kWindowAttr, kTextMono}
                   : screen::BoxLine{check == StopCheck::NotLater ? kNotLaterText : kTooFewTicksText, 2, kMessageColumn,
                                     screen::kWindowAttr, kTextMono},
        offNominal ? screen::BoxLine{kCheckStopText, 3, kCheckStopColumn, screen::kWindowAttr, kTextMono}
                   : screen::BoxLine{kTryAgainText, 3, kTryAgainColumn, screen::kWindowAttr, kTextMono},
    };
    screen::CommandBar ok;
    ok.label = kOkBar;
    ok.row = kOkRow;
    ok.column = offNominal ? kWideOkColumn : kOkColumn;
    ok.colourAttr = kBarAttr;
    screen::ShowMessageBox(context_.input, offNominal ? wideMessageBox_ : messageBox_, lines, ok);
}

void Calibrator::ShowResult(Precision level) { ShowResultWith(level, kResultText); }

void Calibrator::ShowResultWith(Precision level, std::span<const char* const> text) {
    screen_.ClearWindow(workArea_);
    // Needs the copy saved by EnterStop. The part below the results is then cleared of the
    // progress notes and the Stop bar before the new text goes in.
    screen_.RestoreArea(progressBox_, true);
    const screen::WindowRecord lower =
        screen::MakeWindow(14, kProgressLeft, kProgressBottom, kProgressRight, kBoxAttr, kBoxAttr, screen::kNoFrame);
    screen_.ClearWindow(lower);
    // The loop runs over kResultLines and not over the length of text, so a text passed in must
    // have at least that many entries.
    for (int i = 0; i < kResultLines; ++i) {
        if (text[static_cast<size_t>(i)][0] == '\0') continue;
        // The last two lines, the outcome and the state of the file, take the title colour to
        // stand out from the explanation.
        const bool closing = i >= kResultLines - 2;
        screen_.PutString(text[static_cast<size_t>(i)], &progressBox_, static_cast<uint8_t>(kResultFirstRow + i),
                          kResultColumn, closing ? kBoxTitleAttr : screen::kWindowAttr,
                          closing ? kBoxTitleMono : kTextMono);
    }
    screen_.PutCommandBar(kContinueBar, &progressBox_, kContinueRow, kContinueColumn, kBarAttr, 0x00, kBarMono);
    DrawDateTime(work_.stop, kStopRow);

    const Separators& separators = context_.separators;
    screen_.PutString(FormatTickRate(work_.figures.ticksPerSecond, separators).Tail(kTicksShown), &progressBox_,
                      kResultRow, kResultTicksColumn, kBoxTitleAttr, kBoxTitleMono);
    const TimeValue shown =
        level == Precision::High ? FineToTimeValue(work_.figures.secondsPerTick) : work_.figures.secondsPerTick;
    screen_.PutString(FormatSeconds(shown, separators).From(kSecondsDecimalPosition), &progressBox_, kResultRow,
                      kResultSecondsColumn, kBoxTitleAttr, kBoxTitleMono);
}

void Calibrator::RefuseAfterSuspend(Precision level) {
    ShowResultWith(level, kAsleepResultText);
    // A named string, because the box line below holds a pointer into it and it must last until
    // the message box has been shown.
    const std::string slept =
        kAsleepPrefix + core::FormatAsleepSeconds(work_.asleep, context_.separators) + kAsleepSuffix;
    const auto centred = [](size_t length) {
        // Half of the columns left over go in front of the text. The text must not be longer than
        // the box is wide, or the negative result would turn into a large column number.
        return static_cast<uint8_t>((kWideMessageRight - kWideMessageLeft + 1 - static_cast<int>(length)) / 2);
    };
    const screen::BoxLine lines[] = {
        {slept.c_str(), 2, centred(slept.size()), screen::kWindowAttr, kTextMono},
        {kAsleepReason1, 3, centred(sizeof kAsleepReason1 - 1), screen::kWindowAttr, kTextMono},
        {kAsleepReason2, 4, centred(sizeof kAsleepReason2 - 1), screen::kWindowAttr, kTextMono},
    };
    const screen::CommandBar ok{
        .label = kOkBar, .row = kOkRow, .column = kWideOkColumn, .colourAttr = kBarAttr, .hotScan = pc::scan::kScanO};
    screen::ShowMessageBox(context_.input, wideMessageBox_, lines, ok);
    WaitForContinue();
}

void Calibrator::WaitForContinue() {
    screen::Input& input = context_.input;
    std::array<screen::CommandBar, 1> bars{};
    bars[0].label = kContinueBar;
    bars[0].window = &progressBox_;
    bars[0].row = kContinueRow;
    bars[0].column = kContinueColumn;
    bars[0].colourAttr = kBarAttr;
    bars[0].hotScan = kScanC;
    screen::CommandBarPanel panel(input, bars);
    // Without this, an Enter still waiting from the stop entry or a message box would close the
    // result before the user has read it.
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        // The panel has a single bar, so index 0 means that Continue was chosen, with the mouse or
        // with its key.
        if (panel.Handle(event) == 0) return;
        // Enter and Escape also continue. The key is looked at only for events that did not come
        // from the mouse.
        if (!event.IsMouse() && (IsEnter(event.key) || event.key == keys::kEsc)) return;
    }
}

}  // namespace calibration
