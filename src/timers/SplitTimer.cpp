#include "timers/SplitTimer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "calibration/SynchronizeClock.h"
#include "datescreens/DateEntry.h"
#include "pc/Keys.h"
#include "screen/FieldEditor.h"
#include "screen/ScopedChange.h"
#include "timers/HangUpRescue.h"
#include "records/SplitReport.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::Precision;

constexpr uint8_t kEscChar = 0x1B;

// ---- The screen (work area positions) ----

constexpr Label kLabels[] = {
    {"Start Date:", 3, 2},    {"Start Time:", 4, 2},      {"Stop Date:", 5, 3},       {"Stop Time:", 6, 3},
    {"Total Time:", 7, 2},    {"Source:", 3, 36},         {"Call Letters:", 4, 30},   {"Frequency:", 5, 33},
    {"City:", 6, 38},         {"State:", 7, 37},          {"Event No. 1", 9, 2},      {"Event No. 2", 9, 30},
    {"Switches Left:", 12, 2}, {"Event No. 2 Cnt:", 12, 30}, {"Hours ", 14, 2},        {"Minutes ", 14, 9},
    {"Seconds ", 14, 18},     {"Hours ", 14, 30},         {"Minutes ", 14, 37},       {"Seconds ", 14, 46},
};
constexpr uint8_t kHeadingRow = 1, kHeadingColumn = 23;
constexpr uint8_t kValueColumn = 14;
constexpr uint8_t kStartDateRow = 3, kStopDateRow = 5, kTotalTimeRow = 7;
constexpr uint8_t kInfoColumn = 44;
constexpr uint8_t kDescriptionRow = 10;
// The boxes of the switches left and the counter.
constexpr uint8_t kBoxRow = 12;
constexpr uint8_t kSwitchesBoxColumn = 17, kSwitchesColumn = 19, kSwitchesZeroColumn = 23;
constexpr uint8_t kCounterBoxColumn = 47, kCounterColumn = 49;
constexpr uint8_t kBoxAttr = 0x71, kBoxMono = 0x70;
// The accumulated times, row 15.
constexpr uint8_t kTimeRow = 15;
struct TimeColumns {
    uint8_t hours, zeroHours, minutes, seconds, fraction;
};
constexpr TimeColumns kEventColumns[2] = {{1, 6, 12, 19, 21}, {29, 34, 40, 47, 49}};


// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
constexpr const char* kStartLabel = "   S\xFFqtart    ";
constexpr const char* kCountLabel = "   C\xFFqount    ";
constexpr BarSpec kRunBars[kSplitBars] = {
    {kStartLabel, 1, 7, pc::scan::kScanS, true},
    {"   S\xFFqwitch   ", 1, 23, pc::scan::kScanS, true},
    {"    H\xFFqalt    ", 1, 39, pc::scan::kScanH, true},
    {"   I\xFFqnfo     ", 3, 7, pc::scan::kScanI, true},
    {"  D\xFFqo Again  ", 3, 23, pc::scan::kScanD, true},
    {"  Esc\xFFq" "ape    ", 3, 39, pc::scan::kScanEsc, false},
};
constexpr BarSpec kFinishedBars[kSplitBars] = {
    {"  R\xFFqeport    ", 1, 7, pc::scan::kScanR, true},
    {"   F\xFFqile     ", 1, 23, 0x21, true},
    {"  P\xFFqrt File  ", 1, 39, pc::scan::kScanP, true},
    {"   I\xFFqnfo     ", 3, 7, pc::scan::kScanI, true},
    {"  D\xFFqo Again  ", 3, 23, pc::scan::kScanD, true},
    {"  Esc\xFFq" "ape    ", 3, 39, pc::scan::kScanEsc, false},
};

char Upper(uint16_t key) {
    const auto c = static_cast<char>(keys::CharOf(key));
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <size_t N>
void CopyText(std::array<char, N>& to, std::string_view from) {
    to.fill(' ');
    std::memcpy(to.data(), from.data(), std::min(from.size(), N));
}

// Prt File into a record: each whole record read is decoded into it and
// its report printed with its own clock start; it holds the last one read
// afterwards.
PrintFileResult PrintSplitFileInto(RecordFile& file, SplitRecord& record, const core::Separators& separators,
                                   print::Printer& printer, bool& replaced) {
    SplitRecordBytes buffer{};
    return file.PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
        record = ParseSplitRecord(std::span<const uint8_t, kSplitRecordSize>(bytes.data(), kSplitRecordSize));
        replaced = true;
        return PrintSplitReport(printer, record, separators);
    });
}

}  // namespace

RecordFileSpec SplitFileSpec(const calibration::ScreenContext& context) {
    return RecordFileSpec{kSplitRecordSize, context.paths.split, "HX16.SWH", " SPLITS", IsSplitRecordBytes};
}

void RunSplitTimer(const calibration::ScreenContext& context) {
    SplitTimer timer(context);
    timer.Run();
}

void PrintSplitFile(const calibration::ScreenContext& context) {
    RecordFile file(SplitFileSpec(context), context.dos, context.printer, context.input, context.separators);
    SplitRecord record;
    bool replaced = false;
    PrintSplitFileInto(file, record, context.separators, context.printer, replaced);
}

SplitTimer::SplitTimer(const calibration::ScreenContext& context)
    : context_(context), screen_(context.input.GetScreen()), tickHook_{&SplitTimer::Tick, this} {
    MakeBars(kRunBars, runBars_, &kCommandBarArea, kBarAttr);
    MakeBars(kFinishedBars, finishedBars_, &kCommandBarArea, kBarAttr);
}

RecordFile SplitTimer::SplitFile() {
    return RecordFile(SplitFileSpec(context_), context_.dos, context_.printer, context_.input, context_.separators);
}

// ---- Interrupt context ----

void SplitTimer::Tick(void* self, TimeValue increment) {
    auto* timer = static_cast<SplitTimer*>(self);
    // The Pause key must not hold up the polling foreground.
    timer->context_.timeBase.GetMachine().ClearKeyboardPause();
    if (!timer->running_.load()) return;
    std::atomic<TimeValue>& sum = timer->activeEvent_.load() == 1 ? timer->event1Time_ : timer->event2Time_;
    sum.store(sum.load() + increment);
    timer->refresh_.store(true);
}

// ---- One run ----

void SplitTimer::Run() {
    context_.input.Flags().helpTopic = kSplitTimerHelpTopic;
    DrawTopBar();
    const timebase::CalibrationRecord& calibration = context_.calibration;
    if (!calibration.HasTimingData(Precision::Low)) {
        ReportNoCalibration(context_.dos, Precision::Low);
        lastEnd_ = SplitRunEnd::NoCalibration;
        return;
    }

    dates::DateEntryState entryState;
    dates::DateEntry entry{context_.input, entryState};
    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, entry, context_.clock,
                                                context_.currentDate);
    const bool abandoned = calibration::SyncAbandons(synchronizer.SynchronizeClock());
    context_.input.Flags().helpTopic = kSplitTimerHelpTopic;
    if (abandoned) {
        lastEnd_ = SplitRunEnd::Abandoned;
        return;
    }

    // The handler counts with the record's figures as they now stand.
    context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                        calibration.SecondsPerTick(Precision::Medium));
    RescueOnHangUp(
        [&] {
            for (;;) {
                SetUp();
                InfoEntry();
                if (!TimeRun()) {
                    lastEnd_ = SplitRunEnd::Discarded;
                    break;
                }
                if (!Finished()) {
                    lastEnd_ = SplitRunEnd::Finished;
                    break;
                }
            }
        },
        [&] { RescueRun(); });
    RemoveDivider(screen_);
}

void SplitTimer::DrawTopBar() {
    // The title alone: the clock line stays off during the run.
    context_.shell.SetClockLineShown(false);
    screen::DrawTopBarTitle(screen_);
}

void SplitTimer::DrawLabels() {
    screen_.PutString("Split Timer", &kWorkArea, kHeadingRow, kHeadingColumn, screen::kWindowAttr, kTextMono);
    timers::DrawLabels(screen_, kLabels, 0, screen::kWindowAttr, kTextMono);
    DrawDivider(screen_);
}

void SplitTimer::SetUp() {
    screen_.ClearWindow(kWorkArea);
    DrawLabels();
    context_.timeBase.ResetTimerState();
    running_.store(false);
    activeEvent_.store(1);
    event1Time_.store(0);
    event2Time_.store(0);
    refresh_.store(false);
    record_.Clear();
    counter_ = 1;
    switchesLeft_ = kMaxSegments;
    startMoment_ = 0;
    screen_.PutCommandBar("  1,024  ", &kWorkArea, kBoxRow, kSwitchesBoxColumn, kBoxAttr, 0x00, kBoxMono);
    ShowSwitchesLeft();
    screen_.PutCommandBar("       ", &kWorkArea, kBoxRow, kCounterBoxColumn, kBoxAttr, 0x00, kBoxMono);
    ShowEventTime(1, 0);
    ShowEventTime(2, 0);
}

// Source, Call Letters, Frequency, City, State, then the two descriptions.
void SplitTimer::InfoEntry() {
    const TextField fields[] = {
        {&record_.source.length, record_.source.text.data(), kSplitInfoWidth, 3, kInfoColumn},
        {&record_.callLetters.length, record_.callLetters.text.data(), kSplitInfoWidth, 4, kInfoColumn},
        {&record_.frequency.length, record_.frequency.text.data(), kSplitInfoWidth, 5, kInfoColumn},
        {&record_.city.length, record_.city.text.data(), kSplitInfoWidth, 6, kInfoColumn},
        {&record_.state.length, record_.state.text.data(), kSplitInfoWidth, 7, kInfoColumn},
        {&record_.event1Description.length, record_.event1Description.text.data(), kSplitDescriptionWidth,
         kDescriptionRow, 2},
        {&record_.event2Description.length, record_.event2Description.text.data(), kSplitDescriptionWidth,
         kDescriptionRow, 30},
    };
    EditTextFields(context_.input, context_.editor, fields, kWorkAreaEntry);
}

bool SplitTimer::PollKey(uint16_t& key, TimeValue& moment) {
    pc::Machine& machine = context_.machine;
    if (machine.KeyWaiting()) {
        key = machine.ReadKey();
        moment = context_.timeBase.LastKeyMoment();
        return true;
    }
    context_.input.GetServices().UpdateClock();
    return false;
}

bool SplitTimer::TimeRun() {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;

    screen_.ClearWindow(kCommandBarArea);
    // Hidden while the run times; back at the halt, when Escape drops the
    // run, or as a hang-up unwinds it (before its rescue files it).
    auto pointer = screen::HidePointerFor(screen_);
    runBars_[kSplitBarTop1].label = kStartLabel;
    for (size_t i = 0; i < kSplitBars; ++i) runBars_[i].enabled = i == kSplitBarTop1 || i == kSplitBarEscape;
    DrawBars(screen_, runBars_);

    timebase::CountingPhase phase(tb, timebase::PhaseSetup{Precision::Low, timebase::PhaseTicks::Timer,
                                                           timebase::PhaseMasks::SystemTimerRunning});
    phase.SetTickAction(&tickHook_);
    // Each key the BIOS stores from here on keeps its own moment.
    tb.StampBiosKeys();
    phase.SynchroniseStart();
    record_.clockStartHours = tb.StartHours();
    record_.clockStartMinutes = tb.StartMinutes();
    record_.clockStartSeconds = tb.StartSeconds();
    record_.clockStartDay = tb.StartDay();

    auto discard = [&] {
        unfiled_ = false;
        phase.End();
        pointer.Restore();
        return false;
    };

    // Ready: wait for S.
    uint16_t key = 0;
    TimeValue moment = 0;
    for (;;) {
        if (!PollKey(key, moment)) {
            tb.IdleStill();
            continue;
        }
        if (keys::CharOf(key) == kEscChar) return discard();
        if (Upper(key) == 'S') break;
    }
    Start(moment);

    // Running.
    for (;;) {
        if (!PollKey(key, moment)) {
            if (refresh_.exchange(false)) {
                const int event = activeEvent_.load();
                ShowEventTime(event, event == 1 ? event1Time_.load() : event2Time_.load());
            }
            machine.Idle();
            continue;
        }
        const char c = Upper(key);
        if (keys::CharOf(key) == kEscChar) return discard();
        if (c == 'S') {
            const int ended = activeEvent_.load();
            activeEvent_.store(ended == 1 ? 2 : 1);
            RecordSwitch(moment);
            // The ended event's time as it stands at the switch.
            ShowEventTime(ended, ended == 1 ? event1Time_.load() : event2Time_.load());
            if (record_.nextEntryIndex == kSwitchTableEntries) {
                running_.store(false);
                ShowCounter(false);
                break;
            }
        } else if (c == 'C') {
            if (activeEvent_.load() == 2) {
                ++counter_;
                ShowCounter(true);
            }
        } else if (c == 'H') {
            running_.store(false);
            RecordSwitch(moment);
            ShowCounter(false);
            break;
        }
    }
    phase.End();
    ShowFinishedBars();
    pointer.Restore();
    FinishStop();
    // The split timing starts with the phase's clock start.
    ShowSuspendNotice(context_.input, phase.AsleepSinceStart(), context_.separators);
    return true;
}

void SplitTimer::Start(TimeValue moment) {
    event1Time_.store(0);
    event2Time_.store(0);
    activeEvent_.store(1);
    counter_ = 1;
    record_.totalCount = 0;
    running_.store(true);
    unfiled_ = true;
    startMoment_ = moment;
    record_.switchTable[0] = moment;
    ShowStamp(moment, kStartDateRow, record_.startDate, record_.startTime);
    runBars_[kSplitBarTop1].label = kCountLabel;
    DrawBar(screen_, runBars_[kSplitBarTop1], false);
    DrawBar(screen_, runBars_[kSplitBarTop2], true);
    DrawBar(screen_, runBars_[kSplitBarTop3], true);
}

void SplitTimer::RecordSwitch(TimeValue moment) {
    const uint16_t k = record_.nextEntryIndex;
    if (k >= kSwitchTableEntries) return;
    record_.switchTable[k] = moment;
    if (k % 2 == 0) {
        // An Event No. 2 segment ends: its count goes into the table (8
        // bits) and, in full, into the total.
        record_.totalCount += counter_;
        record_.countTable[k / 2u - 1u] = static_cast<uint8_t>(counter_);
        counter_ = 1;
        ShowCounter(false);
        DrawBar(screen_, runBars_[kSplitBarTop1], false);
    } else {
        ShowCounter(true);
        DrawBar(screen_, runBars_[kSplitBarTop1], true);
    }
    record_.nextEntryIndex = static_cast<uint16_t>(k + 1);
    --switchesLeft_;
    ShowSwitchesLeft();
}

void SplitTimer::RescueRun() {
    if (!unfiled_) return;
    // A segment running ends now, as H would end it.
    if (running_.load()) {
        running_.store(false);
        RecordSwitch(context_.timeBase.state.runningClock.load());
        // The pointer is back already: the run's scope gave it back.
        ShowFinishedBars();
        FinishStop();
    }
    unfiled_ = false;
    const SplitRecordBytes bytes = SerializeSplitRecord(record_);
    FileRescuedRecord(context_, SplitFileSpec(context_), bytes,
                      SavedRun{"split timing", std::string_view(record_.startDate.data(), record_.startDate.size()),
                               std::string_view(record_.startTime.data(), record_.startTime.size())});
}

void SplitTimer::ShowFinishedBars() {
    screen_.ClearWindow(kCommandBarArea);
    for (screen::CommandBar& bar : finishedBars_) bar.enabled = true;
    DrawBars(screen_, finishedBars_);
}

void SplitTimer::FinishStop() {
    // The stop moment is the halt's (or the last switch's) entry.
    const TimeValue stop = record_.switchTable[record_.nextEntryIndex - 1u];
    ShowStamp(stop, kStopDateRow, record_.stopDate, record_.stopTime);
    // Each event's time from the switches' own moments (the ticks counted
    // meanwhile agree with them unless the foreground took a key late).
    record_.event1Time = 0;
    record_.event2Time = 0;
    for (uint16_t k = 1; k < record_.nextEntryIndex; ++k) {
        const TimeValue segment = record_.switchTable[k] - record_.switchTable[k - 1u];
        (k % 2 == 1 ? record_.event1Time : record_.event2Time) += segment;
    }
    ShowEventTime(1, record_.event1Time);
    ShowEventTime(2, record_.event2Time);

    IntervalTextField interval;
    const bool hours = IntervalText(startMoment_, stop, 2, context_.separators, interval);
    std::string_view text(interval.c_str(), interval.length);
    char total[kSplitTotalTimeWidth + 1] = {};
    size_t n = 0;
    if (hours) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    } else {
        total[n++] = '0';
        text.remove_prefix(kIntervalHoursWidth);
    }
    for (char ch : text) {
        if (n < kSplitTotalTimeWidth) total[n++] = ch;
    }
    CopyText(record_.totalTime, std::string_view(total, n));
    screen_.PutString(total, &kWorkArea, kTotalTimeRow, kValueColumn, kValueAttr, kValueMono);
}

bool SplitTimer::Finished() {
    screen::Input& input = context_.input;
    screen::CommandBarPanel panel(input, finishedBars_);
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        switch (panel.Handle(event)) {
        case kSplitBarEscape: unfiled_ = false; return false;
        case kSplitBarTop1: {
            RecordFile file = SplitFile();
            file.Report([&] { return PrintSplitReport(context_.printer, record_, context_.separators); });
            break;
        }
        case kSplitBarTop2: {
            RecordFile file = SplitFile();
            const SplitRecordBytes bytes = SerializeSplitRecord(record_);
            if (file.Append(bytes) == RecordFileOutcome::Done) unfiled_ = false;
            break;
        }
        case kSplitBarTop3: {
            RecordFile file = SplitFile();
            bool replaced = false;
            PrintSplitFileInto(file, record_, context_.separators, context_.printer, replaced);
            if (replaced) unfiled_ = false;
            break;
        }
        case kSplitBarInfo: {
            EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { InfoEntry(); });
            break;
        }
        case kSplitBarDoAgain: unfiled_ = false; screen_.ClearWindow(kWorkArea); return true;
        default: break;
        }
    }
}

// ---- Drawing ----

// Hours right-aligned with the thousands separator (a lone 0 when there
// are none), minutes, seconds, the decimal separator and two fraction
// digits, in the columns of the event.
void SplitTimer::ShowEventTime(int event, TimeValue t) {
    const TimeColumns& at = kEventColumns[event == 1 ? 0 : 1];
    const core::SplitTimeResult split = core::SplitTime(t);
    const core::HoursMinutesSecondsResult hms = core::HoursMinutesSeconds(split.seconds);
    const core::TextField hours = core::FormatCount10(core::ToDigits32(hms.hours, 5), context_.separators);
    screen_.PutString(hours.Tail(6), &kWorkArea, kTimeRow, at.hours, kValueAttr, kValueMono);
    if (hms.hours == 0) screen_.PutString("0", &kWorkArea, kTimeRow, at.zeroHours, kValueAttr, kValueMono);
    screen_.PutString(core::FormatTwoDigits(hms.minutes).Tail(2), &kWorkArea, kTimeRow, at.minutes, kValueAttr,
                      kValueMono);
    screen_.PutString(core::FormatTwoDigits(hms.seconds).Tail(2), &kWorkArea, kTimeRow, at.seconds, kValueAttr,
                      kValueMono);
    const uint64_t hundredths = split.fraction / 100'000'000ULL;
    const char fraction[4] = {context_.separators.decimal, static_cast<char>('0' + hundredths / 10),
                              static_cast<char>('0' + hundredths % 10), '\0'};
    screen_.PutString(fraction, &kWorkArea, kTimeRow, at.fraction, kValueAttr, kValueMono);
}

void SplitTimer::ShowSwitchesLeft() {
    const core::TextField left = core::FormatCount10(switchesLeft_, context_.separators);
    screen_.PutString(left.Tail(5), &kWorkArea, kBoxRow, kSwitchesColumn, kBoxAttr, kBoxMono);
    if (switchesLeft_ == 0) screen_.PutString("0", &kWorkArea, kBoxRow, kSwitchesZeroColumn, kBoxAttr, kBoxMono);
}

// The counter in three columns (its last three digits), or blanks.
void SplitTimer::ShowCounter(bool shown) {
    char text[4] = {' ', ' ', ' ', '\0'};
    if (shown) {
        unsigned value = counter_ % 1000u;
        const bool leadingZeros = counter_ >= 1000u;
        for (int i = 2; i >= 0; --i) {
            text[i] = static_cast<char>('0' + value % 10);
            value /= 10;
            if (value == 0 && !leadingZeros) break;
        }
    }
    screen_.PutString(text, &kWorkArea, kBoxRow, kCounterColumn, kBoxAttr, kBoxMono);
}

void SplitTimer::ShowStamp(TimeValue moment, uint8_t dateRow, std::array<char, kSplitStampWidth>& date,
                           std::array<char, kSplitStampWidth>& time) {
    const StampTexts stamp = MakeStamp(ClockStartOf(context_.timeBase), moment, 2, context_.separators);
    screen_.PutString(stamp.date.c_str(), &kWorkArea, dateRow, kValueColumn, kValueAttr, kValueMono);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, static_cast<uint8_t>(dateRow + 1), kValueColumn, kValueAttr,
                      kValueMono);
    CopyText(date, stamp.date.View());
    CopyText(time, std::string_view(stamp.time.c_str(), stamp.time.length));
}

}  // namespace timers
