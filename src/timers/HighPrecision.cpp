/*
 * Times the span between two signals with the High precision counter and shows it as ticks,
 * seconds, and hours, minutes and seconds. RunsFrom is the loop behind both a new and a continued
 * run: it draws the box, takes the event name, lets TimeRun produce count_, then calls ShowResults
 * and AfterRun, until Escape is chosen. The name must be set before TimeRun, because the journal
 * state copies it. The journal is begun at the start signal, updated with the count at the stop,
 * and removed after the user leaves the results, so a run cut short in between can be taken up
 * again.
 */
#include "timers/HighPrecision.h"

#include "dates/DateArithmetic.h"
#include "pc/Bcd.h"

#include "core/Layouts.h"
#include "core/WideArithmetic.h"
#include "pc/Keys.h"
#include "screen/ScopedChange.h"
#include "timebase/CountingPhase.h"
#include "timers/TextEntry.h"
#include "timers/TimerShared.h"

namespace timers {

namespace {

using timebase::Precision;
using pc::scan::kScanD;
using pc::scan::kScanEsc;
using pc::scan::kScanI;

// ---- Box positions ----

constexpr uint8_t kLabelAttr = 0x74, kLabelMono = 0x0F;
constexpr uint8_t kBarValueAttr = 0x1E, kBarValueMono = 0x07;
// The monochrome shadow of a value bar: a row of upper half blocks.
constexpr uint8_t kMonoShadowChar = 0xDF, kMonoShadowAttr = 0x70;

// Each entry is the text with its row and column inside the box, not on the screen.
constexpr Label kLabels[] = {
    {"Event:", 1, 2},     {"Total  Ticks", 3, 20},    {"Multiplied  By", 6, 19}, {"Seconds per Tick", 7, 18},
    {"Equals", 10, 23},   {"Total  Seconds", 11, 19}, {"Hours ", 14, 7},         {"Minutes ", 14, 23},
    {"Seconds ", 14, 39},
};
struct ValueBar {
    uint8_t row, column;
    int width;
};
// Sizes the buffer in DrawValueBar, so it must be at least the largest width in the bars below
// (30, 20 and 28).
constexpr int kWidestValueBar = 30;
constexpr ValueBar kTicksBar{4, 11, 30}, kSecondsPerTickBar{8, 16, 20}, kSecondsBar{12, 12, 28};

constexpr uint8_t kNameRow = 1, kNameColumn = 9;
constexpr uint8_t kNameBackground = 0x7, kNameForeground = 0x4;
// The Esc bar of the name entry: box row 17, column 11, on the box's grey.
constexpr uint8_t kEscBarRow = kHighBoxTop + 17, kEscBarColumn = kHighBoxLeft + 11, kEscBarBackground = 0x70;

// The divider stands on row 15 while the box is armed and moves to row 16 for the results, because
// row 15 then carries the hours, minutes and seconds.
constexpr uint8_t kBoxDividerRow = 15, kResultDividerRow = 16;
constexpr char kDividerChars[] = "\xC3\xC4\xB4";
// Drawn like a divider, this erases one: the frame's sides stay and the row between them goes
// blank.
constexpr char kFrameSides[] = "\xB3 \xB3";
constexpr uint8_t kBoxWidth = kHighBoxRight - kHighBoxLeft + 1;

// The armed state: the mark left of the bar the next signal acts on.
constexpr uint8_t kMarkChar = 0xFB;
// The mark goes two columns left of the bar it belongs to: 9 for Start at 11, 29 for Stop at 31.
constexpr uint8_t kBarRow = 16, kMarkStartColumn = 9, kMarkStopColumn = 29;
constexpr uint8_t kStartColumn = 11, kStopColumn = 31;
constexpr char kStartBar[] = "   S\xFF\x1Ftart  ";
constexpr char kStopBar[] = "   S\xFF\x1Ftop   ";
constexpr char kArmedNote[] = "Values Displayed after Timer is Stopped.";
constexpr uint8_t kArmedNoteRow = 18, kArmedNoteColumn = 6;

// ---- Results (box positions) ----

constexpr uint8_t kTicksRow = 4, kTicksColumn = 13;
constexpr uint8_t kFineRow = 8, kFineColumn = 18;
constexpr uint8_t kSecondsRow = 12, kSecondsColumn = 14, kZeroSecondsColumn = 26;
constexpr uint8_t kHmsRow = 15;
constexpr uint8_t kHoursColumn = 5, kZeroHoursColumn = 11, kMinutesColumn = 26, kSecondsHmsColumn = 36;
constexpr uint8_t kDecimalsColumn = 38;

constexpr uint8_t kResultBarRow = 17;
// AfterRun refers to these bars by the kHighBar indexes, so the order here must agree with them.
constexpr BarSpec kResultBarSpecs[kHighResultBars] = {
    {"   I\xFF\x1Fnfo   ", kResultBarRow, 6, kScanI, true},
    {" D\xFF\x1Fo Again ", kResultBarRow, 21, kScanD, true},
    {"  Esc\xFF\x1F"
     "ape  ",
     kResultBarRow, 36, kScanEsc, false},
};

}  // namespace

HighPrecisionTimer::HighPrecisionTimer(const context::ScreenContext& context)
    : context_(context),
      screen_(context.input.GetScreen()),
      box_(screen::MakeWindow(kHighBoxTop, kHighBoxLeft, kHighBoxBottom, kHighBoxRight, kHighBoxAttr, kHighBoxAttr,
                              screen::kSingleFrame)),
      journal_(context.machine, context.paths.runJournal) {
    MakeBars(kResultBarSpecs, resultBars_, &box_, kBarValueAttr, true);
}

void RunHighPrecision(const context::ScreenContext& context) {
    HighPrecisionTimer timer(context);
    timer.RunHighPrecision();
}

void ContinueHighPrecision(const context::ScreenContext& context, const ContinuedRun& run) {
    HighPrecisionTimer timer(context);
    timer.ContinueRun(run);
}

// The calibration check comes first because the box shows the seconds per tick, and the total is
// worked out from it. Without that data no box is drawn and no run starts.
void HighPrecisionTimer::RunHighPrecision() {
    if (!context_.calibration.HasTimingData(Precision::High)) {
        ReportNoCalibration(context_.dos, Precision::High);
        lastEnd_ = HighRunEnd::NoCalibration;
        return;
    }
    RunsFrom(nullptr);
}

// The journal is taken over before the loop starts, since TimeRun updates it and the loop removes
// it. The loop keeps a pointer into run, which must therefore stay alive until this returns.
void HighPrecisionTimer::ContinueRun(const ContinuedRun& run) {
    journal_.Resume(run.held, run.sequence);
    RunsFrom(&run.record);
}

// A non-null continued applies to the first pass alone. It is cleared once TimeRun has used it, so
// Do Again starts with an empty name and a fresh count.
void HighPrecisionTimer::RunsFrom(const RunJournalRecord* continued) {
    // No synchronization screen: the timer shows no dates.
    for (;;) {
        screen_.ClearWindow(kWorkArea);
        DrawBox();
        if (continued != nullptr) {
            name_.Set(continued->Text("EVENT"), kHighEventNameWidth);
            // The stored name is shown without an edit, so a continued run gets back to its count
            // without waiting for the user.
            EventNameEntry(false);
        } else {
            name_.Set("", kHighEventNameWidth);
            EventNameEntry();
        }
        {
            // Hidden from the arming to the results drawn.
            auto pointer = screen::HidePointerFor(screen_);
            count_ = TimeRun(continued);
            continued = nullptr;
            ShowResults();
        }
        ShowSuspendNotice(context_.input, asleep_, context_.separators);
        const bool again = AfterRun();
        // Do Again or Escape after the results: the run is over.
        journal_.Remove();
        if (!again) break;
        screen_.DrawHorizontalRule(kFrameSides, box_, kResultDividerRow, 0, kBoxWidth);
    }
    lastEnd_ = HighRunEnd::Finished;
}

// Builds the whole record afresh from the members, so name_, startClock_ and sleptAtStart_ must be
// set before the call. STOPPED decides how TimeRun continues: 0 means the counter is still to be
// stopped, 1 means COUNT is final.
RunJournalRecord HighPrecisionTimer::JournalState(uint64_t startCounter, bool stopped, core::TickCount count) const {
    RunJournalRecord r;
    r.kind = RunKind::HighPrecision;
    r.level = Precision::High;
    r.bootId = context_.machine.BootId();
    r.slept = sleptAtStart_;
    r.start = startClock_;
    r.startCounter = startCounter;
    r.fractionDigits = 2;
    r.texts["EVENT"] = std::string(name_.Text());
    r.figures["STOPPED"] = stopped ? 1 : 0;
    r.figures["COUNT"] = count;
    return r;
}

// The window reaches one row beyond the range at each end, because its border rows are not part of
// its inside. For rows 16 to 18 it spans box rows 15 to 19.
void HighPrecisionTimer::ClearBoxRows(uint8_t first, uint8_t last) {
    // A window whose inside is those rows of the box.
    const screen::WindowRecord rows = screen::MakeWindow(kHighBoxTop + first - 1, kHighBoxLeft, kHighBoxTop + last + 1,
                                                         kHighBoxRight, kHighBoxAttr, kHighBoxAttr, screen::kNoFrame);
    screen_.ClearWindow(rows);
}

// The width must not exceed kWidestValueBar, which leaves one place for the closing NUL.
void HighPrecisionTimer::DrawValueBar(uint8_t row, uint8_t column, int width) {
    char blanks[kWidestValueBar + 1];
    for (int i = 0; i < width; ++i) blanks[i] = ' ';
    blanks[width] = '\0';
    screen_.PutCommandBar(blanks, &box_, row, column, kBarValueAttr, 0x00, kBarValueMono);
    if (!screen_.Colour()) {
        // The shadow lies one row down and one column to the right: the ticks bar at row 4,
        // columns 11 to 40, gets it on row 5, columns 12 to 41.
        for (int i = 1; i <= width; ++i) {
            screen_.PutChar(kMonoShadowChar, &box_, static_cast<uint8_t>(row + 1), static_cast<uint8_t>(column + i),
                            kMonoShadowAttr, kMonoShadowAttr);
        }
    }
}

void HighPrecisionTimer::DrawBox() {
    screen_.OpenWindow(box_, true, 0x00);
    DrawLabels(screen_, kLabels, 0, screen::kWindowAttr, kLabelMono, &box_);
    for (const ValueBar& bar : {kTicksBar, kSecondsPerTickBar, kSecondsBar})
        DrawValueBar(bar.row, bar.column, bar.width);
    // This factor is known before the run, so it is filled in now; the other two bars stay blank
    // until ShowResults. It has to follow the loop above, which would blank it.
    const auto fine =
        core::FormatFineSeconds(context_.calibration.SecondsPerTick(Precision::High), context_.separators);
    screen_.PutString(fine.Tail(core::kFineSecondsWidth), &box_, kFineRow, kFineColumn, kBarValueAttr, kBarValueMono);
    screen_.DrawHorizontalRule(kDividerChars, box_, kBoxDividerRow, 0, kBoxWidth);
}

void HighPrecisionTimer::EventNameEntry(bool edit) {
    // Enter or Escape ends the entry; Up and Down stay in the one field.
    const TextField field = FieldOf(name_, kHighEventNameWidth, kNameRow, kNameColumn);
    const TextEntryLayout layout{&box_, kNameBackground, kNameForeground, kEscBarRow, kEscBarColumn, kEscBarBackground};
    if (edit) {
        EditTextFields(context_.input, context_.editor, std::span(&field, 1), layout);
    } else {
        ShowEnteredFields(screen_, std::span(&field, 1), layout);
    }
}

// Gets the count in one of three ways: from the record of a run already stopped, from two signals
// for a new run, or from one signal and the stored start counter for a run that was still
// counting.
core::TickCount HighPrecisionTimer::TimeRun(const RunJournalRecord* continued) {
    if (continued != nullptr && continued->Figure("STOPPED") != 0) {
        // Killed at its results: they come back.
        asleep_ = 0;
        return continued->Figure("COUNT");
    }
    // Rows 16 to 18: the mark, the two bars and the note.
    ClearBoxRows(16, 18);
    screen_.PutChar(kMarkChar, &box_, kBarRow, kMarkStartColumn, kLabelAttr, kLabelMono);
    screen_.PutCommandBar(kStartBar, &box_, kBarRow, kStartColumn, kBarValueAttr, 0x00, 0xF0);
    screen_.PutCommandBar(kStopBar, &box_, kBarRow, kStopColumn, kBarValueAttr, 0x00, 0xF0);
    screen_.PutString(kArmedNote, &box_, kArmedNoteRow, kArmedNoteColumn, kLabelAttr, kLabelMono);

    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;
    timebase::CountingPhase phase(tb, timebase::PhaseSetup{Precision::High, timebase::PhaseTicks::None,
                                                           timebase::PhaseMasks::HighPrecisionTiming, true});
    ++runs_;
    // The value returned here selects the slot of the next signal: armed % slots. With 4 slots and
    // a value of 6, that signal's counter is found in slot 2.
    const uint32_t armed = tb.ArmStopSignals();
    phase.SetStopKey();
    const size_t slots = tb.state.stopCounters.size();
    uint64_t startCounter = 0;
    if (continued == nullptr) {
        // Armed: the first S or line signal starts the count.
        tb.WaitForSignalAfter(armed);
        // The counter stored with the signal is used, not one read now, so the time the foreground
        // takes to wake does not enter the journal's start.
        startCounter = tb.state.stopCounters[armed % slots].load();
        sleptAtStart_ = machine.SleptSinceBoot();
        // The box names the start by the RTC's second.
        pc::RtcTimeBcd time{};
        pc::RtcDateBcd date{};
        if (machine.ReadRtcTime(time) && machine.ReadRtcDate(date)) {
            using pc::FromBcd;
            // The RTC gives BCD, so each part is converted first; a century of 0x20 and a year of
            // 0x26 make 2026. The date and time are set together, and only when both reads
            // succeed.
            startClock_ = records::ClockStart{dates::JulianDayOf(FromBcd(date.day), FromBcd(date.month),
                                                                 FromBcd(date.century) * 100u + FromBcd(date.year)),
                                              FromBcd(time.hours), FromBcd(time.minutes), FromBcd(time.seconds)};
        }
        (void)journal_.Begin(JournalState(startCounter, false, 0));
    } else {
        // The original start is kept, so the count covers the time when the program was not
        // running, and the update at the stop writes the same start again.
        startCounter = continued->startCounter;
        sleptAtStart_ = continued->slept;
        startClock_ = continued->start;
    }
    phase.MarkTimingStart();
    screen_.PutChar(' ', &box_, kBarRow, kMarkStartColumn, kLabelAttr, kLabelMono);
    screen_.PutChar(kMarkChar, &box_, kBarRow, kMarkStopColumn, kLabelAttr, kLabelMono);
    core::TickCount count = 0;
    if (continued == nullptr) {
        // Counting: the foreground idles; the second signal ends it.
        count = tb.CountBetweenSignals(armed, timebase::kTimingStart);
    } else {
        // The counter ran on meanwhile: the next signal is the stop.
        tb.WaitForSignalAfter(armed);
        // This run armed the signals anew, so the first slot holds the stop, not the start. With a
        // start counter of 1,000 and a stop at 5,000 the result is kTimingStart + 4,000, on the
        // same base as the count of a new run.
        count = timebase::kTimingStart + (tb.state.stopCounters[armed % slots].load() - startCounter);
    }
    // The count is already fixed here, so ending the phase and writing the journal add nothing to
    // it.
    phase.End();
    asleep_ = phase.AsleepSinceStart();
    (void)journal_.Update(JournalState(startCounter, true, count));
    return count;
}

void HighPrecisionTimer::ShowResults() {
    const core::Separators& separators = context_.separators;
    screen_.DrawHorizontalRule(kFrameSides, box_, kBoxDividerRow, 0, kBoxWidth);
    screen_.DrawHorizontalRule(kDividerChars, box_, kResultDividerRow, 0, kBoxWidth);
    // Removes the armed note on row 18 and makes room for the result bars on row 17. The mark and
    // the Start and Stop bars on row 16 are covered by the divider just drawn.
    ClearBoxRows(17, 18);
    for (const screen::CommandBar& bar : resultBars_) {
        screen_.PutCommandBar(bar.label, bar.window, bar.row, bar.column, bar.colourAttr, 0x00, 0xF0);
    }

    const auto ticks = core::FormatCount20(count_, separators);
    screen_.PutString(ticks.c_str(), &box_, kTicksRow, kTicksColumn, kBarValueAttr, kBarValueMono);

    // The journal keeps ticks, not seconds, so a restored count is multiplied by the calibration
    // loaded now.
    total_ = core::HighElapsed(count_, context_.calibration.SecondsPerTick(Precision::High));
    const auto seconds = core::FormatSeconds(total_, separators);
    screen_.PutString(seconds.From(2), &box_, kSecondsRow, kSecondsColumn, kBarValueAttr, kBarValueMono);
    const core::SplitTimeResult split = core::SplitTime(total_);
    // A total below one second has no whole part, so its zero is put in by hand.
    if (split.seconds == 0) {
        screen_.PutChar('0', &box_, kSecondsRow, kZeroSecondsColumn, kBarValueAttr, kBarValueMono);
    }

    // Works on the whole seconds alone: 3,725 gives 1 hour, 2 minutes and 5 seconds. The fraction
    // is shown separately, after the seconds.
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);
    // The decimal separator and the ten decimals.
    char decimals[12];
    decimals[0] = separators.decimal;
    uint64_t fraction = split.fraction;
    // Filled from the last digit back, so leading zeros are kept: a fraction of 5 gives nine zeros
    // and then the 5.
    for (int i = 10; i >= 1; --i) {
        decimals[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    decimals[11] = '\0';
    screen_.PutString(decimals, &box_, kHmsRow, kDecimalsColumn, kLabelAttr, kLabelMono);
    screen_.PutString(core::FormatTwoDigits(hms.seconds).Tail(2), &box_, kHmsRow, kSecondsHmsColumn, kLabelAttr,
                      kLabelMono);
    screen_.PutString(core::FormatTwoDigits(hms.minutes).Tail(2), &box_, kHmsRow, kMinutesColumn, kLabelAttr,
                      kLabelMono);
    if (hms.hours == 0) {
        screen_.PutChar('0', &box_, kHmsRow, kZeroHoursColumn, kLabelAttr, kLabelMono);
    } else {
        // The remainder has at most six digits, which with the thousands separator fill the seven
        // columns from 5 to 11. The last digit falls on column 11, where the single zero above
        // also goes.
        const auto hours = core::FormatCount10(hms.hours % 1'000'000, separators);
        screen_.PutString(hours.Tail(7), &box_, kHmsRow, kHoursColumn, kLabelAttr, kLabelMono);
    }
}

bool HighPrecisionTimer::AfterRun() {
    screen::Input& input = context_.input;
    screen::CommandBarPanel panel(input, resultBars_);
    // Drops keys pressed while the count ran, such as an extra S, so that they are not taken as a
    // choice here.
    input.FlushKeyboard();
    return WaitAfterRun(input, panel, {kHighBarEscape, kHighBarInfo, kHighBarDoAgain}, [&] {
        // Info: the event name again, over rows 17 and 18.
        const screen::WindowRecord area =
            screen::MakeWindow(kHighBoxTop + 16, kHighBoxLeft, kHighBoxTop + 19, kHighBoxRight, kHighBoxAttr,
                               kHighBoxAttr, screen::kNoFrame, barAreaSave_.data());
        // The name entry has its Esc bar on row 17, where the result bars stand, so it runs over a
        // cleared area.
        EditOverClearedArea(screen_, area, [&] { EventNameEntry(); });
    });
}

}  // namespace timers
