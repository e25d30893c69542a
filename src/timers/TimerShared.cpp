/*
 * Draws the fixed and changing parts that the timers' screens share: labels, Command Bars, the
 * divider, date and time stamps, elapsed rows and the suspend notice. Stamps and elapsed rows go
 * through TimerDisplay, which takes the run's start and fraction digits from the time base and the
 * running flags from the shared EventTimerState. ShowStamp also moves each timer's phase on, so a
 * caller changes the running flag first and calls it before changing that flag again. Elapsed
 * times are split and cut to text by TimeRow, then placed by ShowTimeRow.
 */
#include "timers/TimerShared.h"

#include <cstdio>
#include <cstring>

#include "pc/Keys.h"
#include "screen/Dialogs.h"

namespace timers {

namespace {

constexpr char kDividerChars[] = "\xCC\xCD\xB9";  // joined to the double frame
constexpr char kNoDividerChars[] = "\xBA \xBA";   // the plain frame sides

// 10^(10 - digits): what leaves the first `digits` of a ten-digit fraction.
uint64_t FractionScale(int digits) {
    // Four digits multiply six times and give 1,000,000; two digits give 100,000,000. Ten or more
    // leave the scale at 1.
    uint64_t scale = 1;
    for (int i = digits; i < 10; ++i) scale *= 10;
    return scale;
}

// The suspend notice: a message box in the Dates screen's colours, wide
// enough for the longest length.
constexpr uint8_t kSuspendTop = 7, kSuspendLeft = 22, kSuspendBottom = 17, kSuspendRight = 77;
// Both edge columns belong to the box, hence the 1: 77 - 22 + 1 = 56.
constexpr uint8_t kSuspendWidth = kSuspendRight - kSuspendLeft + 1;
constexpr uint8_t kSuspendAttr = 0xE4, kSuspendMono = 0x0F;
constexpr uint8_t kSuspendOkAttr = 0x1E, kSuspendOkRow = 7, kSuspendOkColumn = 25;
constexpr char kSuspendOkLabel[] = "  O\xFF\x1Fk  ";
constexpr char kSleptPrefix[] = "The computer slept for ";
constexpr char kSleptSuffix[] = " s during this timing";
constexpr char kUncalibrated[] = "That time was counted without calibration";

// The text must be no longer than the box, because the subtraction is unsigned and would wrap. The
// 41 characters of kUncalibrated give (56 - 41) / 2 = 7, the odd cell falling on the right.
uint8_t CentredColumn(const char* text) { return static_cast<uint8_t>((kSuspendWidth - std::strlen(text)) / 2); }

}  // namespace

void DrawLabels(screen::Screen& screen, std::span<const Label> labels, uint8_t rowOffset, uint8_t attr, uint8_t mono,
                const screen::WindowRecord* window, uint8_t columnOffset) {
    // One label table can serve two panels: a label at row 7 drawn with rowOffset 9 lands on row
    // 16, which is kElapsed2Row.
    for (const Label& label : labels) {
        screen.PutString(label.text, window, static_cast<uint8_t>(label.row + rowOffset),
                         static_cast<uint8_t>(label.column + columnOffset), attr, mono);
    }
}

void MakeBars(std::span<const BarSpec> specs, std::span<screen::CommandBar> bars, const screen::WindowRecord* window,
              uint8_t colourAttr, bool enabled) {
    // Stops at the shorter of the two spans; bars past the last spec keep what they held. Nothing
    // is drawn here.
    for (size_t i = 0; i < specs.size() && i < bars.size(); ++i) {
        screen::CommandBar& bar = bars[i];
        bar.label = specs[i].label;
        bar.window = window;
        bar.row = specs[i].row;
        bar.column = specs[i].column;
        bar.colourAttr = colourAttr;
        bar.hotScan = specs[i].hotScan;
        bar.letterHotKey = specs[i].letter;
        bar.enabled = enabled;
    }
}

void DrawBar(screen::Screen& screen, screen::CommandBar& bar, bool enabled) {
    // The state is kept in the bar as well as drawn, since DrawBars repaints each bar from this
    // field.
    bar.enabled = enabled;
    screen.PutCommandBar(bar.label, bar.window, bar.row, bar.column, bar.colourAttr, enabled ? 0x00 : 0x08,
                         enabled ? 0xF0 : 0x0F);
}

void DrawBars(screen::Screen& screen, std::span<screen::CommandBar> bars) {
    for (screen::CommandBar& bar : bars) DrawBar(screen, bar, bar.enabled);
}

void ReportNoCalibration(dosio::DosIo& dos, timebase::Precision level) {
    // Any level other than Low and Medium is reported with the High code.
    const uint8_t code = level == timebase::Precision::Low      ? kNoLowCalibration
                         : level == timebase::Precision::Medium ? kNoMediumCalibration
                                                                : kNoHighCalibration;
    dos.ReportError(kNoCalibrationFunction, code, kNoCalibrationClass, kNoCalibrationAction, kNoCalibrationLocus);
}

void DrawDivider(screen::Screen& screen) {
    screen.DrawHorizontalRule(kDividerChars, kWorkArea, kDividerRow, 0, screen::kDividerLength);
}

void RemoveDivider(screen::Screen& screen) {
    // Row, start column and length must stay the same as in DrawDivider, or part of the divider
    // would be left behind.
    screen.DrawHorizontalRule(kNoDividerChars, kWorkArea, kDividerRow, 0, screen::kDividerLength);
}

records::ClockStart ClockStartOf(const timebase::TimeBase& timeBase) {
    return records::ClockStart{timeBase.StartDay(), timeBase.StartHours(), timeBase.StartMinutes(),
                               timeBase.StartSeconds()};
}

// ---- TimerDisplay ----

void TimerDisplay::DrawStamp(const records::StampTexts& stamp, uint8_t row, uint8_t column) {
    // A stamp takes two rows, the date on the given row and the time on the one below.
    screen_.PutString(stamp.date.c_str(), &kWorkArea, row, column, kValueAttr, kValueMono);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, static_cast<uint8_t>(row + 1), column, kValueAttr, kValueMono);
}

void TimerDisplay::ShowStamp(TimeValue moment) {
    EventTimerState& s = state_;
    // Built once, before the loop, so two timers that change together show the same date and time.
    const records::StampTexts stamp =
        records::MakeStamp(ClockStartOf(timeBase_), moment, timeBase_.FractionDigits(), separators_);

    struct Timer {
        std::atomic<bool>& running;
        std::atomic<TimerPhase>& phase;
        uint8_t startRow, startColumn, stopRow;
    };
    // The race flag moves only Event Timer 1's start stamp; its stop stamp keeps its row and
    // column.
    const Timer timers[2] = {
        {s.running1, s.phase1, raceFlag_ ? positions::kRaceStart1Row : positions::kStart1Row,
         raceFlag_ ? positions::kRaceStampColumn : positions::kStampColumn, positions::kStop1Row},
        {s.running2, s.phase2, positions::kStart2Row, positions::kStampColumn, positions::kStop2Row},
    };
    for (const Timer& t : timers) {
        // Phase and running flag together tell what is still to be drawn. A timer in phase Stopped
        // matches neither branch, so its stamps stay until the state is reset. A timer started and
        // stopped between two calls would match neither as well and get no stamp.
        const bool running = t.running.load();
        const TimerPhase phase = t.phase.load();
        if (running && phase == TimerPhase::NotStarted) {
            DrawStamp(stamp, t.startRow, t.startColumn);
            t.phase.store(TimerPhase::Started);
        } else if (!running && phase == TimerPhase::Started) {
            DrawStamp(stamp, t.stopRow, positions::kStampColumn);
            t.phase.store(TimerPhase::Stopped);
        }
    }
}

void TimerDisplay::ShowElapsed1(TimeValue t) {
    ShowElapsed(raceFlag_ ? positions::kRaceElapsed1Row : positions::kElapsed1Row, t);
}

void TimerDisplay::ShowElapsed2(TimeValue t) {
    ShowElapsed(raceFlag_ ? positions::kRaceElapsed2Row : positions::kElapsed2Row, t);
}

TimeRowTexts TimeRow(TimeValue t, int fractionDigits, const core::Separators& separators) {
    const core::SplitTimeResult split = core::SplitTime(t);
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);
    // Any count other than 2 is shown with four digits, the same rule ShowTimeRow uses to pick its
    // columns.
    const int digits = fractionDigits == 2 ? 2 : 4;
    TimeRowTexts texts;
    // Six digits and one thousands separator fill the seven characters, as in 512,723.
    texts.hours = core::FormatCount10(core::ToDigits32(hms.hours, 6), separators).Tail(7);
    // With no hours the row still needs a figure: the last of the seven characters, column 36 on
    // screen, becomes 0.
    if (hms.hours == 0) texts.hours.back() = '0';
    texts.minutes = core::FormatTwoDigits(hms.minutes).Tail(2);
    texts.seconds = core::FormatTwoDigits(hms.seconds).Tail(2);
    texts.fraction.assign(static_cast<size_t>(digits) + 1, '0');
    texts.fraction[0] = separators.decimal;
    // The fraction is a ten-digit whole number and the division cuts it without rounding, so a
    // carry into the seconds cannot arise. 1234567890 shows as 1234 with four digits and as 12
    // with two.
    uint64_t shown = split.fraction / FractionScale(digits);
    // Filled from the right so that leading zeros survive: 50,000,000 divided by 1,000,000 is 50
    // and comes out as 0050.
    for (int i = digits; i >= 1; --i) {
        texts.fraction[static_cast<size_t>(i)] = static_cast<char>('0' + shown % 10);
        shown /= 10;
    }
    return texts;
}

void ShowTimeRow(screen::Screen& screen, uint8_t row, TimeValue t, int fractionDigits,
                 const core::Separators& separators) {
    // The seconds' two characters must end just before the decimal separator: columns 49 and 50
    // before 51 with two digits, 48 and 49 before 50 with four.
    const bool low = fractionDigits == 2;
    const TimeRowTexts texts = TimeRow(t, fractionDigits, separators);
    screen.PutString(texts.hours.c_str(), &kWorkArea, row, positions::kHoursColumn, kValueAttr, kValueMono);
    screen.PutString(texts.minutes.c_str(), &kWorkArea, row, positions::kMinutesColumn, kValueAttr, kValueMono);
    screen.PutString(texts.seconds.c_str(), &kWorkArea, row,
                     low ? positions::kLowSecondsColumn : positions::kSecondsColumn, kValueAttr, kValueMono);
    screen.PutString(texts.fraction.c_str(), &kWorkArea, row,
                     low ? positions::kLowFractionColumn : positions::kFractionColumn, kValueAttr, kValueMono);
}

void TimerDisplay::ShowElapsed(uint8_t row, TimeValue t) {
    ShowTimeRow(screen_, row, t, timeBase_.FractionDigits() == 2 ? 2 : 4, separators_);
}

void ShowSuspendNotice(screen::Input& input, int64_t asleepNanos, const core::Separators& separators) {
    if (asleepNanos <= 0) return;
    char slept[64];
    // The two fixed texts take 44 characters, which leaves 12 for the figure within the box's 56
    // columns. A longer result is cut at the buffer's end, still terminated.
    std::snprintf(slept, sizeof slept, "%s%s%s", kSleptPrefix,
                  core::FormatAsleepSeconds(asleepNanos, separators).c_str(), kSleptSuffix);
    const screen::WindowRecord box = screen::MakeWindow(kSuspendTop, kSuspendLeft, kSuspendBottom, kSuspendRight,
                                                        kSuspendAttr, kSuspendAttr, screen::kSingleFrame);
    const screen::BoxLine lines[] = {
        {slept, 2, CentredColumn(slept), screen::kWindowAttr, kSuspendMono},
        {kUncalibrated, 3, CentredColumn(kUncalibrated), screen::kWindowAttr, kSuspendMono},
    };
    const screen::CommandBar ok{.label = kSuspendOkLabel,
                                .row = kSuspendOkRow,
                                .column = kSuspendOkColumn,
                                .colourAttr = kSuspendOkAttr,
                                .hotScan = pc::scan::kScanO};
    screen::ShowMessageBox(input, box, lines, ok);
}

bool LeaveAfterRun(screen::Screen& screen, bool again) {
    // Do Again wipes the finished run from the work area, while Escape leaves its results standing
    // and restores only the frame sides at the divider row.
    if (again) {
        screen.ClearWindow(kWorkArea);
    } else {
        RemoveDivider(screen);
    }
    return again;
}

}  // namespace timers
