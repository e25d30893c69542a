#include "timers/SplitTimer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "calibration/SynchronizeClock.h"
#include "datescreens/DateEntry.h"
#include "pc/Keys.h"
#include "screen/FieldEditor.h"
#include "screen/ScopedChange.h"
#include "timers/HangUpRescue.h"
#include "records/SplitReport.h"
#include "timers/RunSkeleton.h"
#include "timers/SplitStages.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::Precision;

// ---- The screen (work area positions) ----

constexpr Label kLabels[] = {
    {"Start Date:", 3, 2},     {"Start Time:", 4, 2},        {"Stop Date:", 5, 3},
    {"Stop Time:", 6, 3},      {"Total Time:", 7, 2},        {"Source:", 3, 36},
    {"Call Letters:", 4, 30},  {"Frequency:", 5, 33},        {"City:", 6, 38},
    {"State:", 7, 37},         {"Event No. 1", 9, 2},        {"Event No. 2", 9, 30},
    {"Switches Left:", 12, 2}, {"Event No. 2 Cnt:", 12, 30}, {"Hours ", 14, 2},
    {"Minutes ", 14, 9},       {"Seconds ", 14, 18},         {"Hours ", 14, 30},
    {"Minutes ", 14, 37},      {"Seconds ", 14, 46},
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
    {"  Esc\xFFq"
     "ape    ",
     3, 39, pc::scan::kScanEsc, false},
};
constexpr BarSpec kFinishedBars[kSplitBars] = {
    {"  R\xFFqeport    ", 1, 7, pc::scan::kScanR, true},
    {"   F\xFFqile     ", 1, 23, 0x21, true},
    {"  P\xFFqrt File  ", 1, 39, pc::scan::kScanP, true},
    {"   I\xFFqnfo     ", 3, 7, pc::scan::kScanI, true},
    {"  D\xFFqo Again  ", 3, 23, pc::scan::kScanD, true},
    {"  Esc\xFFq"
     "ape    ",
     3, 39, pc::scan::kScanEsc, false},
};

template <size_t N>
void CopyText(std::array<char, N>& to, std::string_view from) {
    to.fill(' ');
    std::memcpy(to.data(), from.data(), std::min(from.size(), N));
}

// Ends the running segment at moment, as a switch or the halt does: the
// moment becomes the next entry and, when an Event No. 2 segment ends, its
// count goes into the table (8 bits) and, in full, into the total. False
// when the table is full.
bool EndSegment(records::SplitRecord& record, uint16_t counter, TimeValue moment) {
    const uint16_t k = record.nextEntryIndex;
    if (k >= records::kSwitchTableEntries) return false;
    record.switchTable[k] = moment;
    if (k % 2 == 0) {
        record.totalCount += counter;
        record.countTable[k / 2u - 1u] = static_cast<uint8_t>(counter);
    }
    record.nextEntryIndex = static_cast<uint16_t>(k + 1);
    return true;
}

// Each event's time from the ended segments' own moments.
void SumEvents(const records::SplitRecord& record, TimeValue& event1, TimeValue& event2) {
    event1 = 0;
    event2 = 0;
    for (uint16_t k = 1; k < record.nextEntryIndex; ++k) {
        (k % 2 == 1 ? event1 : event2) += record.switchTable[k] - record.switchTable[k - 1u];
    }
}

// The halt's figures of a record whose last entry is its stop: the Stop
// Date and Stop Time texts, each event's time and the Total Time text
// (stop - start, leading blanks removed, "0" for no hours).
void FillStop(records::SplitRecord& record, const core::Separators& separators) {
    const records::ClockStart clockStart{record.clockStartDay, record.clockStartHours, record.clockStartMinutes,
                                         record.clockStartSeconds};
    const TimeValue start = record.switchTable[0];
    const TimeValue stop = record.switchTable[record.nextEntryIndex - 1u];
    const records::StampTexts stamp = records::MakeStamp(clockStart, stop, 2, separators);
    CopyText(record.stopDate, stamp.date.View());
    CopyText(record.stopTime, std::string_view(stamp.time.c_str(), stamp.time.length));
    // The switches' moments, not the ticks counted meanwhile: those agree
    // with them unless the foreground took a key late.
    SumEvents(record, record.event1Time, record.event2Time);

    records::IntervalTextField interval;
    const bool hours = records::IntervalText(start, stop, 2, separators, interval);
    std::string_view text(interval.c_str(), interval.length);
    char total[records::kSplitTotalTimeWidth] = {};
    size_t n = 0;
    if (hours) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    } else {
        total[n++] = '0';
        text.remove_prefix(records::kIntervalHoursWidth);
    }
    for (char ch : text) {
        if (n < records::kSplitTotalTimeWidth) total[n++] = ch;
    }
    CopyText(record.totalTime, std::string_view(total, n));
}

template <size_t N>
std::string TextOf(const std::array<char, N>& text) {
    return std::string(text.data(), N);
}

// Prt File into a record: each whole record read is decoded into it and
// its report printed with its own clock start; it holds the last one read
// afterwards.
records::PrintFileResult PrintSplitFileInto(records::RecordFile& file, records::SplitRecord& record,
                                            const core::Separators& separators, print::Printer& printer,
                                            bool& replaced) {
    records::SplitRecordBytes buffer{};
    return file.PrintFile(buffer, [&](std::span<const uint8_t> bytes) {
        record = records::ParseSplitRecord(
            std::span<const uint8_t, records::kSplitRecordSize>(bytes.data(), records::kSplitRecordSize));
        replaced = true;
        return records::PrintSplitReport(printer, record, separators);
    });
}

}  // namespace

records::RecordFileSpec SplitFileSpec(const context::ScreenContext& context) {
    return records::RecordFileSpec{records::kSplitRecordSize, context.paths.split, "HX16.SWH", " SPLITS",
                                   records::IsSplitRecordBytes};
}

void RunSplitTimer(const context::ScreenContext& context) {
    SplitTimer timer(context);
    timer.Run();
}

void ContinueSplitRun(const context::ScreenContext& context, const ContinuedRun& run) {
    SplitTimer timer(context);
    timer.ContinueRun(run);
}

void PrintSplitFile(const context::ScreenContext& context) {
    records::RecordFile file(SplitFileSpec(context), context.dos, context.printer, context.input, context.separators);
    records::SplitRecord record;
    bool replaced = false;
    PrintSplitFileInto(file, record, context.separators, context.printer, replaced);
}

SplitTimer::SplitTimer(const context::ScreenContext& context)
    : context_(context),
      screen_(context.input.GetScreen()),
      journal_(context.machine, context.paths.runJournal),
      tickHook_{&SplitTimer::Tick, this} {
    MakeBars(kRunBars, runBars_, &kCommandBarArea, kBarAttr);
    MakeBars(kFinishedBars, finishedBars_, &kCommandBarArea, kBarAttr);
}

records::RecordFile SplitTimer::SplitFile() {
    return records::RecordFile(SplitFileSpec(context_), context_.dos, context_.printer, context_.input,
                               context_.separators);
}

// ---- Interrupt context ----

void SplitTimer::Tick(void* self, TimeValue increment) {
    auto* timer = static_cast<SplitTimer*>(self);
    // The Pause key must not hold up the polling foreground.
    timer->context_.timeBase.GetMachine().ClearKeyboardPause();
    if (!timer->running_.load()) return;
    // The continued segment first: read before the active event, so that a
    // switch between the two reads counts the new event by the increment.
    const uint8_t continued = timer->continuedEvent_.load();
    const uint8_t active = timer->activeEvent_.load();
    std::atomic<TimeValue>& sum = active == 1 ? timer->event1Time_ : timer->event2Time_;
    if (continued == active) {
        sum.store(timer->continuedBase_.load() + timer->context_.timeBase.state.runningClock.load() -
                  timer->continuedFrom_.load());
    } else {
        sum.store(sum.load() + increment);
    }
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

    datescreens::DateEntryState entryState;
    datescreens::DateEntry entry{context_.input, entryState};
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
    RunsFrom(nullptr);
}

void SplitTimer::ContinueRun(const ContinuedRun& run) {
    const RunJournalRecord continued = run.record;
    journal_.Resume(run.held, run.sequence);
    context_.input.Flags().helpTopic = kSplitTimerHelpTopic;
    DrawTopBar();
    // The handler counts with the figure the run started with.
    context_.timeBase.SetTickIncrements(continued.increment, context_.calibration.SecondsPerTick(Precision::Medium));
    RunsFrom(&continued);
}

void SplitTimer::RunsFrom(const RunJournalRecord* continued) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    RescueOnHangUp(
        [&] {
            for (;;) {
                SetUp();
                if (continued == nullptr) InfoEntry();
                const bool timed = TimeRun(continued);
                continued = nullptr;
                if (!timed) {
                    journal_.Remove();
                    lastEnd_ = SplitRunEnd::Discarded;
                    break;
                }
                const bool again = Finished();
                // Do Again or Escape after the halt: the run is over.
                journal_.Remove();
                if (!again) {
                    lastEnd_ = SplitRunEnd::Finished;
                    break;
                }
                // A continued run counted with its own figure; the next one
                // with the calibration's, which a continued run did not check.
                if (!calibration.HasTimingData(Precision::Low)) {
                    ReportNoCalibration(context_.dos, Precision::Low);
                    lastEnd_ = SplitRunEnd::NoCalibration;
                    break;
                }
                context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                                    calibration.SecondsPerTick(Precision::Medium));
            }
        },
        [&](int signal) { RescueRun(signal); });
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
    continuedEvent_.store(0);
    record_.Clear();
    counter_ = 1;
    switchesLeft_ = records::kMaxSegments;
    startMoment_ = 0;
    halted_ = false;
    lastChange_ = 0;
    screen_.PutCommandBar("  1,024  ", &kWorkArea, kBoxRow, kSwitchesBoxColumn, kBoxAttr, 0x00, kBoxMono);
    ShowSwitchesLeft();
    screen_.PutCommandBar("       ", &kWorkArea, kBoxRow, kCounterBoxColumn, kBoxAttr, 0x00, kBoxMono);
    ShowEventTime(1, 0);
    ShowEventTime(2, 0);
}

// Source, Call Letters, Frequency, City, State, then the two descriptions.
std::array<TextField, 7> SplitTimer::InfoFields() {
    return {{
        {&record_.source.length, record_.source.text.data(), records::kSplitInfoWidth, 3, kInfoColumn},
        {&record_.callLetters.length, record_.callLetters.text.data(), records::kSplitInfoWidth, 4, kInfoColumn},
        {&record_.frequency.length, record_.frequency.text.data(), records::kSplitInfoWidth, 5, kInfoColumn},
        {&record_.city.length, record_.city.text.data(), records::kSplitInfoWidth, 6, kInfoColumn},
        {&record_.state.length, record_.state.text.data(), records::kSplitInfoWidth, 7, kInfoColumn},
        {&record_.event1Description.length, record_.event1Description.text.data(), records::kSplitDescriptionWidth,
         kDescriptionRow, 2},
        {&record_.event2Description.length, record_.event2Description.text.data(), records::kSplitDescriptionWidth,
         kDescriptionRow, 30},
    }};
}

void SplitTimer::InfoEntry() {
    const std::array<TextField, 7> fields = InfoFields();
    EditTextFields(context_.input, context_.editor, fields, kWorkAreaEntry);
}

// The texts of the record in their fields, as the entry leaves them.
void SplitTimer::DrawInfoFields() {
    const std::array<TextField, 7> fields = InfoFields();
    ShowEnteredFields(screen_, fields, kWorkAreaEntry);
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

bool SplitTimer::TimeRun(const RunJournalRecord* continued) {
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
    const RunHooks hooks{.biosKeys = true};
    sleptAtStart_ = StartRunClock(phase, machine, continued, hooks, hooks);
    bool restored = true;
    if (continued == nullptr) {
        record_.clockStartHours = tb.StartHours();
        record_.clockStartMinutes = tb.StartMinutes();
        record_.clockStartSeconds = tb.StartSeconds();
        record_.clockStartDay = tb.StartDay();
    } else {
        // The clock went on from the old start; the keys are stamped on it.
        restored = RestoreRun(*continued);
        if (restored && !halted_) ResumeCounting();
    }
    // A continued run has started; a halted one is over.
    SplitStages stages(*this, phase, pointer, continued != nullptr, continued != nullptr && halted_);
    if (!restored) {
        stages.Discarding();
        phase.End();
        journal_.Remove();
        stages.Discarded();
        return false;
    }
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended;
}

bool SplitTimer::RestoreRun(const RunJournalRecord& continued) {
    if (continued.level != Precision::Low || continued.record.size() != records::kSplitRecordSize) return false;
    const std::span<const uint8_t, records::kSplitRecordSize> bytes(continued.record.data(), records::kSplitRecordSize);
    if (!records::IsSplitRecord(bytes)) return false;
    records::SplitRecord record = records::ParseSplitRecord(bytes);
    const uint64_t halted = continued.Figure("HALTED"), next = continued.Figure("NEXT");
    const uint64_t counter = continued.Figure("COUNTER"), total = continued.Figure("TOTAL");
    if (record.nextEntryIndex < 2 || record.nextEntryIndex > records::kSwitchTableEntries || halted > 1) return false;
    if (record.switchTable[0] != continued.startMoment) return false;
    if (halted == 0) {
        // The record ends the running segment at the last change: that
        // segment goes on, its end, count and share of the total undone.
        const uint16_t running = static_cast<uint16_t>(record.nextEntryIndex - 1u);
        if (next != running || counter < 1 || counter > UINT16_MAX) return false;
        if (running % 2 == 0) {
            if (record.totalCount != total + counter || record.SegmentCount(running) != (counter & 0xFF)) return false;
            record.countTable[running / 2u - 1u] = 0;
        } else if (record.totalCount != total || counter != 1) {
            return false;
        }
        record.totalCount = static_cast<uint32_t>(total);
        record.switchTable[running] = 0;
        record.nextEntryIndex = running;
        record.event1Time = 0;
        record.event2Time = 0;
        record.stopDate.fill(' ');
        record.stopTime.fill(' ');
        record.totalTime.fill(' ');
    }
    record_ = record;
    halted_ = halted != 0;
    counter_ = halted_ ? 1 : static_cast<uint16_t>(counter);
    startMoment_ = record_.switchTable[0];
    lastChange_ = record_.switchTable[record_.nextEntryIndex - 1u];
    unfiled_ = continued.Figure("FILED") == 0;
    switchesLeft_ = static_cast<uint16_t>(records::kMaxSegments - (record_.nextEntryIndex - 1u));

    // The screen as the run left it.
    DrawInfoFields();
    ShowStamp(startMoment_, kStartDateRow, record_.startDate, record_.startTime);
    ShowSwitchesLeft();
    TimeValue event1 = 0, event2 = 0;
    SumEvents(record_, event1, event2);
    ShowEventTime(1, event1);
    ShowEventTime(2, event2);
    if (halted_) return true;
    const bool eventNo2 = records::SplitRecord::SegmentEvent(record_.nextEntryIndex) == 2;
    ShowCounter(eventNo2);
    runBars_[kSplitBarTop1].label = kCountLabel;
    DrawBar(screen_, runBars_[kSplitBarTop1], eventNo2);
    DrawBar(screen_, runBars_[kSplitBarTop2], true);
    DrawBar(screen_, runBars_[kSplitBarTop3], true);
    return true;
}

void SplitTimer::ResumeCounting() {
    TimeValue event1 = 0, event2 = 0;
    SumEvents(record_, event1, event2);
    const auto active = static_cast<uint8_t>(records::SplitRecord::SegmentEvent(record_.nextEntryIndex));
    const TimeValue from = record_.switchTable[record_.nextEntryIndex - 1u];
    // Not running yet: no tick counts until the sums are in; from then each
    // tick works the continued segment out afresh from the running clock.
    continuedBase_.store(active == 1 ? event1 : event2);
    continuedFrom_.store(from);
    continuedEvent_.store(active);
    activeEvent_.store(active);
    event1Time_.store(event1);
    event2Time_.store(event2);
    std::atomic<TimeValue>& sum = active == 1 ? event1Time_ : event2Time_;
    sum.store(continuedBase_.load() + context_.timeBase.state.runningClock.load() - from);
    refresh_.store(true);
    running_.store(true);
}

RunJournalRecord SplitTimer::JournalState() const {
    RunJournalRecord r = NewRunJournal(context_, RunKind::Split, Precision::Low, sleptAtStart_, startMoment_);
    r.figures["HALTED"] = halted_ ? 1 : 0;
    r.figures["NEXT"] = record_.nextEntryIndex;
    r.figures["COUNTER"] = counter_;
    r.figures["TOTAL"] = record_.totalCount;
    r.figures["FILED"] = unfiled_ ? 0 : 1;
    // As a hang-up would file it: the running segment ends at the last change.
    records::SplitRecord filed = record_;
    if (!halted_) EndSegment(filed, counter_, lastChange_);
    FillStop(filed, context_.separators);
    const records::SplitRecordBytes bytes = records::SerializeSplitRecord(filed);
    r.record.assign(bytes.begin(), bytes.end());
    return r;
}

void SplitTimer::Start(TimeValue moment) {
    event1Time_.store(0);
    event2Time_.store(0);
    activeEvent_.store(1);
    counter_ = 1;
    record_.totalCount = 0;
    running_.store(true);
    unfiled_ = true;
    halted_ = false;
    startMoment_ = moment;
    lastChange_ = moment;
    record_.switchTable[0] = moment;
    ShowStamp(moment, kStartDateRow, record_.startDate, record_.startTime);
    runBars_[kSplitBarTop1].label = kCountLabel;
    DrawBar(screen_, runBars_[kSplitBarTop1], false);
    DrawBar(screen_, runBars_[kSplitBarTop2], true);
    DrawBar(screen_, runBars_[kSplitBarTop3], true);
}

void SplitTimer::RecordSwitch(TimeValue moment) {
    const uint16_t k = record_.nextEntryIndex;
    if (!EndSegment(record_, counter_, moment)) return;
    lastChange_ = moment;
    if (k % 2 == 0) {
        // An Event No. 2 segment ended: the next one counts from 1.
        counter_ = 1;
        ShowCounter(false);
        DrawBar(screen_, runBars_[kSplitBarTop1], false);
    } else {
        ShowCounter(true);
        DrawBar(screen_, runBars_[kSplitBarTop1], true);
    }
    --switchesLeft_;
    ShowSwitchesLeft();
}

void SplitTimer::RescueRun(int signal) {
    // The journal keeps the run as it stood, a segment running too: the
    // next start continues it, and the user files it.
    if (journal_.Kept()) return;
    // No journal could be kept: the segments are filed if they are not.
    if (!unfiled_) return;
    // A segment running ends now, as H would end it.
    if (running_.load()) {
        running_.store(false);
        RecordSwitch(context_.timeBase.state.runningClock.load());
        halted_ = true;
        // The pointer is back already: the run's scope gave it back.
        ShowFinishedBars();
        FinishStop();
    }
    unfiled_ = false;
    const records::SplitRecordBytes bytes = records::SerializeSplitRecord(record_);
    // Filed, the segments are safe: the run does not go on as well.
    if (FileRescuedRecord(context_, SplitFileSpec(context_), bytes,
                          SavedRun{"split timing", std::string_view(record_.startDate.data(), record_.startDate.size()),
                                   std::string_view(record_.startTime.data(), record_.startTime.size()), signal})) {
        journal_.Remove();
    }
}

void SplitTimer::ShowFinishedBars() {
    screen_.ClearWindow(kCommandBarArea);
    for (screen::CommandBar& bar : finishedBars_) bar.enabled = true;
    DrawBars(screen_, finishedBars_);
}

void SplitTimer::FinishStop() {
    // The stop moment is the halt's (or the last switch's) entry.
    FillStop(record_, context_.separators);
    screen_.PutString(TextOf(record_.stopDate).c_str(), &kWorkArea, kStopDateRow, kValueColumn, kValueAttr, kValueMono);
    screen_.PutString(TextOf(record_.stopTime).c_str(), &kWorkArea, static_cast<uint8_t>(kStopDateRow + 1),
                      kValueColumn, kValueAttr, kValueMono);
    ShowEventTime(1, record_.event1Time);
    ShowEventTime(2, record_.event2Time);
    std::string total = TextOf(record_.totalTime);
    total.erase(total.find_last_not_of(' ') + 1);
    screen_.PutString(total.c_str(), &kWorkArea, kTotalTimeRow, kValueColumn, kValueAttr, kValueMono);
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
            records::RecordFile file = SplitFile();
            file.Report([&] { return records::PrintSplitReport(context_.printer, record_, context_.separators); });
            break;
        }
        case kSplitBarTop2: {
            records::RecordFile file = SplitFile();
            const records::SplitRecordBytes bytes = records::SerializeSplitRecord(record_);
            if (file.Append(bytes) == records::RecordFileOutcome::Done) {
                unfiled_ = false;
                (void)journal_.Update(JournalState());
            }
            break;
        }
        case kSplitBarTop3: {
            records::RecordFile file = SplitFile();
            bool replaced = false;
            PrintSplitFileInto(file, record_, context_.separators, context_.printer, replaced);
            if (replaced) {
                unfiled_ = false;
                (void)journal_.Update(JournalState());
            }
            break;
        }
        case kSplitBarInfo: {
            EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { InfoEntry(); });
            // The record keeps the new texts, and so does its journal.
            (void)journal_.Update(JournalState());
            break;
        }
        case kSplitBarDoAgain:
            unfiled_ = false;
            screen_.ClearWindow(kWorkArea);
            return true;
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

void SplitTimer::ShowStamp(TimeValue moment, uint8_t dateRow, std::array<char, records::kSplitStampWidth>& date,
                           std::array<char, records::kSplitStampWidth>& time) {
    const records::StampTexts stamp =
        records::MakeStamp(ClockStartOf(context_.timeBase), moment, 2, context_.separators);
    screen_.PutString(stamp.date.c_str(), &kWorkArea, dateRow, kValueColumn, kValueAttr, kValueMono);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, static_cast<uint8_t>(dateRow + 1), kValueColumn, kValueAttr,
                      kValueMono);
    CopyText(date, stamp.date.View());
    CopyText(time, std::string_view(stamp.time.c_str(), stamp.time.length));
}

}  // namespace timers
