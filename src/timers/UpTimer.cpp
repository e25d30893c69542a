/*
 * Runs the Up Timer's menu and its Low and Medium event timings, and hands races and High runs to
 * their own code. RunsFrom is the loop of one level: it draws the panels, takes the event names,
 * times a run with TimeRun and waits in AfterRun for Do Again or Escape. During a run the keyboard
 * hooks stamp each key with its moment, and StartKey, RunningKey and TimerKey turn those keys into
 * running flags, bars, stamps and elapsed times in the shared state_. Keys are also appended to a
 * journal record, from which an interrupted run is continued by taking them again in order.
 */
#include "timers/UpTimer.h"

#include <iterator>

#include "pc/Keys.h"
#include "calibration/SynchronizeClock.h"
#include "timers/HighPrecision.h"
#include "timers/RaceTimer.h"
#include "screen/ScopedChange.h"
#include "timers/RunEvents.h"
#include "timers/RunSkeleton.h"
#include "screen/Dialogs.h"
#include "timebase/CountingPhase.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::PostedKey;
using timebase::Precision;

using pc::scan::kScanEnter;
using pc::scan::kScanI;
using pc::scan::kScanD;
using pc::scan::kScanB;
using pc::scan::kScanEsc;
using pc::scan::kScan1;
using pc::scan::kScan2;

// ---- The menu screen (work area positions) ----

constexpr uint8_t kTitleRow = 1, kTitleColumn = 25;
// The 19 lines fill work-area rows 3 to 21.
constexpr uint8_t kIntroRow = 3, kIntroColumn = 2;
constexpr int kIntroLines = 19;
// Must stay the index of the nullptr entry in kIntro, because DrawMenu reads the first character
// of the other entries.
constexpr int kStopLineIntroLine = 12;  // the 13th line names the stop line's IRQ
// Line 13 is filled in from the tick sources' stop-line choice.
constexpr const char* kIntro[kIntroLines] = {
    "The Up Timer, or Elapsed Timer, measures time in three",
    "levels of precision. Low counts the Real Time Clock",
    "128 times a second and shows hundredths of a second;",
    "Medium counts it 4,096 times a second and shows ten-",
    "thousandths. High counts a stable clock in steps of",
    "100 ns between two signals and shows ten decimals.",
    "",
    "At Low and Medium one or two Event Timers run: press 1",
    "or 2 to start and stop each one, or B to start both at",
    "the same moment. Each start and stop shows its date",
    "and time; elapsed times run up to about 58.49 years.",
    "High starts and stops with S or a serial port signal.",
    nullptr,
    "",
    "Select a level with the Left and Right Arrow keys or",
    "the mouse and press Enter. Every run begins with the",
    "Real Time Clock synchronization screen. Only the timer",
    "keys work while a timer runs; Escape ends a run before",
    "its end and discards it.",
};

// ---- The Event Timer panels (work area positions) ----

constexpr Label kPanelLabels[] = {
    {"Event:", 2, 9},  {"Start Date:", 3, 4}, {"Start Time:", 4, 4}, {"Stop Date:", 5, 5},    {"Stop Time:", 6, 5},
    {"Hours ", 6, 32}, {"Minutes ", 6, 39},   {"Seconds ", 6, 48},   {"Elapsed Time:", 7, 2},
};
constexpr uint8_t kPanelHeadingRow = 1, kPanelHeadingColumn = 22;
// The second panel is the first moved down nine rows. The stamp and elapsed rows in positions rely
// on this: Start Date at 3 + 9 = 12 is kStart2Row and Elapsed Time at 7 + 9 = 16 is kElapsed2Row.
constexpr uint8_t kSecondPanelOffset = 9;
// The names sit beside the Event: labels, at row 2 and, nine rows down, at row 11.
constexpr uint8_t kNameRow[2] = {2, 11};
constexpr uint8_t kNameColumn = 16;

// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
// The Hot Key drawn in the bar's red, the rest in blue.
constexpr BarSpec kBarSpecs[kUpTimerBars] = {
    {"  1\xFFq Start ", 1, 3, kScan1, false},
    {"  2\xFFq Start ", 1, 17, kScan2, false},
    {"   B\xFFqoth   ", 1, 31, kScanB, true},
    {"  Esc\xFFq"
     "ape  ",
     1, 45, kScanEsc, false},
    {"  1\xFFq Stop  ", 3, 3, kScan1, false},
    {"  2\xFFq Stop  ", 3, 17, kScan2, false},
    {"   I\xFFqnfo   ", 3, 31, kScanI, true},
    {" D\xFFqo Again ", 3, 45, kScanD, true},
};


}  // namespace

UpTimer::UpTimer(const context::ScreenContext& context, uint16_t ownItem)
    : context_(context),
      ownItem_(ownItem),
      entry_(context.input, entryState_),
      keys_(context.timeBase, state_),
      screen_(context.input.GetScreen()),
      selector_(screen_, selected_),
      display_(screen_, context.timeBase, state_, context.separators),
      journal_(context.machine, context.paths.runJournal) {
    // Bars are filled in the order of kBarSpecs, so that order has to agree with the kBar indices
    // used on bars_. They start inactive; TimeRun enables those a run needs.
    MakeBars(kBarSpecs, bars_, &kCommandBarArea, kBarAttr);
}

// The timer object lives for this one call, so names, state and bars do not carry over to the next
// visit.
screen::InputEvent UpTimerMenu(const context::ScreenContext& context, uint16_t ownItem) {
    UpTimer timer(context, ownItem);
    return timer.UpTimerMenu();
}

screen::InputEvent ContinueUpTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run) {
    UpTimer timer(context, ownItem);
    return timer.ContinueMenu(run);
}

// ---- The menu ----

void UpTimer::DrawMenu() {
    context_.input.Flags().helpTopic = kUpTimerHelpTopic;
    context_.shell.SetClockLineShown(false);
    selector_.Draw(calibration::SelectorForm::ThreeLevels);
    screen_.ClearWindow(kWorkArea);
    screen_.PutString("UP TIMER", &kWorkArea, kTitleRow, kTitleColumn, screen::kWindowAttr, kTextMono);
    const auto stopLine = timebase::StopLineHelpLine(context_.timeBase.ChosenStopLine());
    for (int i = 0; i < kIntroLines; ++i) {
        const auto row = static_cast<uint8_t>(kIntroRow + i);
        // This test has to come first: the entry at this index is null and the next branch would
        // read through it.
        if (i == kStopLineIntroLine) {
            screen_.PutString(stopLine.data(), &kWorkArea, row, kIntroColumn, kValueAttr, kValueMono);
        } else if (kIntro[i][0] != '\0') {
            screen_.PutString(kIntro[i], &kWorkArea, row, kIntroColumn, screen::kWindowAttr, kTextMono);
        }
    }
    // With the flag clear, stamps and elapsed times go to the Event Timer rows the panels are laid
    // out for.
    display_.SetRaceFlag(false);
}

screen::InputEvent UpTimer::UpTimerMenu() {
    return selector_.MenuLoop(
        context_, ownItem_, [&] { DrawMenu(); },
        [&](Precision level) {
            switch (level) {
            // Low has no race question, so RunUpTimer does the calibration check and the clock
            // synchronization itself; Medium goes straight to RunFromSetUp afterwards.
            case Precision::Low: RunUpTimer(Precision::Low); break;
            case Precision::Medium: {
                // The race question checks the calibration and synchronizes the
                // clock for both of its answers.
                RaceTimer race(context_, entry_);
                if (race.RaceQuestion() == RaceChoice::EventTimers) RunFromSetUp(Precision::Medium);
                break;
            }
            case Precision::High: RunHighPrecision(context_); break;
            }
        });
}

screen::InputEvent UpTimer::ContinueMenu(const ContinuedRun& run) {
    // The menu is drawn and the run's level marked first, so a continued run starts from the same
    // screen as one chosen by hand. The run's kind then decides who takes it on.
    DrawMenu();
    selector_.Select(run.record.level);
    selector_.Mark();
    if (run.record.kind == RunKind::Race) {
        RaceTimer race(context_, entry_);
        race.ContinueRace(run);
    } else if (run.record.kind == RunKind::HighPrecision) {
        ContinueHighPrecision(context_, run);
    } else {
        ContinueRun(run);
    }
    selector_.RemoveMarks();
    // A continued event timing does not pass through the clock synchronizer, so the current date
    // is read from the Real Time Clock before the menu takes over.
    timebase::ReadRtcDate(context_.machine, context_.clock, context_.currentDate);
    return UpTimerMenu();
}

// ---- One run ----

void UpTimer::DrawPanels() {
    for (int timer = 0; timer < 2; ++timer) {
        const auto offset = static_cast<uint8_t>(timer * kSecondPanelOffset);
        screen_.PutString(timer == 0 ? "Event Timer 1" : "Event Timer 2", &kWorkArea,
                          static_cast<uint8_t>(kPanelHeadingRow + offset), kPanelHeadingColumn, screen::kWindowAttr,
                          kTextMono);
        DrawLabels(screen_, kPanelLabels, offset, screen::kWindowAttr, kTextMono);
    }
    DrawDivider(screen_);
}

void UpTimer::EventNameEntry(bool edit) {
    // The fields point into names_, so what is typed lands there directly, whether at set-up or
    // later from Info.
    const TextField fields[] = {FieldOf(names_[0], kEventNameWidth, kNameRow[0], kNameColumn),
                                FieldOf(names_[1], kEventNameWidth, kNameRow[1], kNameColumn)};
    if (edit) {
        EditTextFields(context_.input, context_.editor, fields, kWorkAreaEntry);
    } else {
        ShowEnteredFields(screen_, fields, kWorkAreaEntry);
    }
}

void UpTimer::SetBar(int index, bool enabled) { DrawBar(screen_, bars_[static_cast<size_t>(index)], enabled); }

void UpTimer::DrawBars() { timers::DrawBars(screen_, bars_); }

void UpTimer::RunUpTimer(Precision level) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    // Checked before synchronizing, so the user is not taken through that screen for a run that
    // cannot be counted. Each way out records its reason in lastEnd_.
    if (!calibration.HasTimingData(level)) {
        ReportNoCalibration(context_.dos, level);
        lastEnd_ = RunEnd::NoCalibration;
        return;
    }

    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, entry_, context_.clock,
                                                context_.currentDate);
    if (calibration::SyncAbandons(synchronizer.SynchronizeClock())) {
        lastEnd_ = RunEnd::Abandoned;
        return;
    }

    RunFromSetUp(level);
}

void UpTimer::RunFromSetUp(Precision level) { RunsFrom(level, nullptr); }

void UpTimer::ContinueRun(const ContinuedRun& run) {
    journal_.Resume(run.held, run.sequence);
    // The copy serves twice: RunsFrom reads the run back from it, and later keys are appended
    // behind those it already holds.
    journalRecord_ = run.record;
    RunsFrom(run.record.level, &journalRecord_);
}

void UpTimer::RunsFrom(Precision level, const RunJournalRecord* continued) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    timebase::TimeBase& tb = context_.timeBase;
    // The handlers count with the record's figures as they now stand; a
    // continued run with those it started with.
    TimeValue low = calibration.SecondsPerTick(Precision::Low), medium = calibration.SecondsPerTick(Precision::Medium);
    // Only the figure of the run's own level is replaced. Replayed moments and new ticks must
    // share one increment, or the elapsed time would mix two scales if the calibration has changed
    // meanwhile.
    if (continued != nullptr) (level == Precision::Low ? low : medium) = continued->increment;
    tb.SetTickIncrements(low, medium);

    for (;;) {
        // Set-up.
        screen_.ClearWindow(kWorkArea);
        DrawPanels();
        // Both resets come before each run: a phase left at Stopped would keep that timer from
        // starting again.
        tb.ResetTimerState();
        state_.Reset();
        if (continued != nullptr) {
            for (int i = 0; i < 2; ++i) {
                // The same two text names BeginJournal writes.
                const std::string name = continued->Text(i == 0 ? "EVENT1" : "EVENT2");
                names_[static_cast<size_t>(i)].Set(name, kEventNameWidth);
            }
            EventNameEntry(false);
        } else {
            for (screen::FieldBuffer& name : names_) name.Set("", kEventNameWidth);
            EventNameEntry();
        }

        const bool finished = TimeRun(level, continued);
        // The record serves the first pass only; Do Again starts a new run with empty names.
        continued = nullptr;
        if (!finished) {
            // A discarded run must not leave a journal behind from which it could be continued.
            journal_.Remove();
            lastEnd_ = RunEnd::Discarded;
            return;
        }
        const bool again = AfterRun();
        // Do Again or Escape after the results: the run is over.
        journal_.Remove();
        if (!again) {
            lastEnd_ = RunEnd::Finished;
            return;
        }
        // A continued run may have counted with its old increment; the next run goes back to the
        // calibration record's figures.
        tb.SetTickIncrements(calibration.SecondsPerTick(Precision::Low), calibration.SecondsPerTick(Precision::Medium));
    }
}

void UpTimer::DiscardRun() { RemoveDivider(screen_); }

// Returns true when the run ended with its results on screen, false when it was dropped. A
// continued run is first rebuilt from its record and then enters the same skeleton past the wait
// for a start key.
bool UpTimer::TimeRun(Precision level, const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    EventTimerState& s = state_;
    pc::Machine& machine = context_.machine;

    screen_.ClearWindow(kCommandBarArea);
    // Hidden while the run times; back at its end, or when Escape drops it.
    auto pointer = screen::HidePointerFor(screen_);
    timebase::CountingPhase phase(tb, {level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
    ++runs_;
    // Active at first are the bars up to Escape: the two Starts, Both and Escape. The Stops, Info
    // and Do Again wait for their moment.
    for (int i = 0; i < kUpTimerBars; ++i) bars_[static_cast<size_t>(i)].enabled = i <= kBarEscape;
    DrawBars();

    // Hooked before the clock start: a start key at any moment from here on
    // is taken with its true moment.
    sleptAtStart_ =
        StartRunClock(phase, machine, continued, {keys_.Tick(), &keys_.Hook(EventKeyStage::Start)}, {&continuedTick_});
    if (continued != nullptr) {
        // The keys the run took are taken again, in their order, with their
        // moments and snapshots.
        const RunEvents keys(*continued, EventFigure::Snapshot);
        for (uint64_t i = 0; i < keys.size(); ++i) {
            const PostedKey taken = PostedKeyOf(keys[i]);
            // The first recorded key is the one that started the run, the rest arrived while it
            // ran. Replaying them through the usual methods restores flags, phases, bars, stamps
            // and final times. JournalKey is not called, since the record already holds them.
            if (i == 0) {
                StartKey(taken);
            } else {
                RunningKey(taken);
            }
        }
        // The sums stand where an unbroken run's would, and count on; a
        // timer started from here on has its start moment from the hook.
        s.startMoment.store(startMoments_[0]);
        s.startMoment2.store(startMoments_[1]);
        const TimeValue clock = tb.state.runningClock.load();
        // Each sum is the clock's whole advance since that timer's start: started at 20 s with the
        // clock now at 500 s, it stands at 480 s.
        s.sum1.store(clock - startMoments_[0]);
        s.sum2.store(clock - startMoments_[1]);
        // Set after the start moments and sums, because ContinuedTick subtracts the start moment
        // as soon as it finds a timer counting. A timer that had stopped stays out of the count.
        s.counting1.store(s.running1.load());
        s.counting2.store(s.running2.load());
        phase.SetKeyAction(&keys_.Hook(EventKeyStage::UpRunning));
    }

    // The stages of the run.
    struct Stages {
        // The skeleton calls these members as the run moves on. They hold references to the phase
        // and the hidden pointer, which outlive the call as locals of TimeRun.
        UpTimer& timer;
        timebase::CountingPhase& phase;
        Precision level;
        decltype(pointer)& hiddenPointer;
        bool IsStartKey(const PostedKey& key) const {
            return key.key == timebase::kMail1 || key.key == timebase::kMail2 || key.key == timebase::kMailB;
        }
        void Started(const PostedKey& key) {
            // The running hook goes in first, so that the next key is stamped by it.
            phase.SetKeyAction(&timer.keys_.Hook(EventKeyStage::UpRunning));
            // A sleep before the start key is not part of the timing.
            phase.MarkTimingStart();
            timer.StartKey(key);
            // The journal starts with the start key, so a run dropped before any key has no record
            // of its own.
            timer.BeginJournal(level, key);
        }
        void Refresh() {
            EventTimerState& s = timer.state_;
            // Taking the flag limits drawing to passes where a tick has changed a sum.
            if (!s.TakeRefresh()) return;
            // A stopped timer is skipped because its row already shows the final time TimerKey
            // drew, which a later sum must not overwrite.
            if (s.running1.load()) timer.display_.ShowElapsed1(s.sum1.load());
            if (s.running2.load()) timer.display_.ShowElapsed2(s.sum2.load());
        }
        void Key(const PostedKey& key) {
            // Applied to the timers first, then added to the record that JournalState hands to the
            // skeleton.
            timer.RunningKey(key);
            timer.JournalKey(key);
        }
        // One timer is enough to end a run: pressing 1 twice ends it though Event Timer 2 never
        // started. To time both, the second must start while the first still runs.
        bool Over() const { return !timer.state_.running1.load() && !timer.state_.running2.load(); }
        void Discarded() {
            timer.DiscardRun();
            hiddenPointer.Restore();
        }
        void Ended() {
            EventTimerState& s = timer.state_;
            // A timer that was never used still has its Start bar active. The Stop bars need
            // nothing here, as TimerKey turned each off when its timer stopped.
            if (s.phase1.load() == TimerPhase::NotStarted) timer.SetBar(kBarStart1, false);
            if (s.phase2.load() == TimerPhase::NotStarted) timer.SetBar(kBarStart2, false);
            timer.SetBar(kBarInfo, true);
            timer.SetBar(kBarDoAgain, true);
            // The pointer comes back before the notice, whose Ok bar may be answered with the
            // mouse.
            hiddenPointer.Restore();
            ShowSuspendNotice(timer.context_.input, phase.AsleepSinceStart(), timer.context_.separators);
        }
        const RunJournalRecord& JournalState() const { return timer.journalRecord_; }
    } stages{*this, phase, level, pointer};
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended;
}

void UpTimer::StartKey(const PostedKey& key) {
    EventTimerState& s = state_;
    // With B both timers take the same key moment, so they start at exactly the same time.
    const bool both = key.key == timebase::kMailB;
    if (both || key.key == timebase::kMail1) {
        s.running1.store(true);
        startMoments_[0] = key.moment;
    }
    if (both || key.key == timebase::kMail2) {
        s.running2.store(true);
        startMoments_[1] = key.moment;
    }
    // Needs the running flags set above, as ShowStamp draws for timers that run but are not yet
    // marked started.
    display_.ShowStamp(key.moment);
    // The result is ignored on purpose: a refresh pending from before this key is dropped.
    s.TakeRefresh();
    // Off even when one timer was started alone, since a common start is no longer possible.
    SetBar(kBarBoth, false);
    if (s.running1.load()) {
        SetBar(kBarStart1, false);
        SetBar(kBarStop1, true);
    }
    if (s.running2.load()) {
        SetBar(kBarStart2, false);
        SetBar(kBarStop2, true);
    }
}

void UpTimer::RunningKey(const PostedKey& key) {
    if (key.key == timebase::kMail1) TimerKey(0, key);
    if (key.key == timebase::kMail2) TimerKey(1, key);
    if (key.key == timebase::kMailB) {
        // Only the timer keyboard hook posts B: a B typed before the
        // running hook went in has toggled both timers.
        TimerKey(0, key);
        TimerKey(1, key);
    }
}

void UpTimer::BeginJournal(Precision level, const PostedKey& first) {
    RunJournalRecord& r = journalRecord_;
    // A new record replaces the previous run's. It keeps the sleep figure taken at the clock start
    // and the names as they stand now.
    r = NewRunJournal(context_, RunKind::Up, level, sleptAtStart_, first.moment);
    r.texts["EVENT1"] = std::string(names_[0].Text());
    r.texts["EVENT2"] = std::string(names_[1].Text());
    ClearRunEvents(r);
    // The start key must be the first event, because a continued run treats event 0 as the start.
    JournalKey(first);
}

void UpTimer::JournalKey(const PostedKey& key) { AppendJournalKey(journalRecord_, key); }

void UpTimer::ContinuedTick(void* context, TimeValue) {
    auto* self = static_cast<UpTimer*>(context);
    EventTimerState& s = self->state_;
    // The sum is worked out afresh from the running clock rather than added to, so it does not
    // depend on how many times this has been called. A clock of 95 s and a start at 20 s give 75
    // s.
    const TimeValue clock = self->context_.timeBase.state.runningClock.load();
    bool counted = false;
    // While a timer counts, its start moment is the last one its key set.
    if (s.counting1.load()) {
        s.sum1.store(clock - s.startMoment.load());
        counted = true;
    }
    if (s.counting2.load()) {
        s.sum2.store(clock - s.startMoment2.load());
        counted = true;
    }
    // With neither timer counting no redraw is asked for.
    if (counted) s.refresh.store(true);
}

void UpTimer::TimerKey(int timer, const PostedKey& key) {
    EventTimerState& s = state_;
    std::atomic<bool>& running = timer == 0 ? s.running1 : s.running2;
    const TimerPhase phase = (timer == 0 ? s.phase1 : s.phase2).load();
    const int startBar = timer == 0 ? kBarStart1 : kBarStart2;
    const int stopBar = timer == 0 ? kBarStop1 : kBarStop2;
    if (running.load()) {
        // Cleared before ShowStamp, which takes a started timer that no longer runs as the sign to
        // draw the stop stamp.
        running.store(false);
        SetBar(stopBar, false);
        display_.ShowStamp(key.moment);
        // The running hook's snapshot; a key the timer keyboard hook stamped
        // (typed before the running hook went in) carries none, and then the
        // sum at that key is the running clock's advance since the start.
        const TimeValue start = startMoments_[static_cast<size_t>(timer)];
        // A snapshot of 0 means none was taken. A key at 95 s for a timer started at 20 s then
        // gives 75 s.
        const TimeValue elapsed = key.snapshot != 0 ? key.snapshot : key.moment - start;
        if (timer == 0) {
            display_.ShowElapsed1(elapsed);
        } else {
            display_.ShowElapsed2(elapsed);
        }
    } else if (phase == TimerPhase::NotStarted) {
        running.store(true);
        startMoments_[static_cast<size_t>(timer)] = key.moment;
        SetBar(startBar, false);
        SetBar(stopBar, true);
        display_.ShowStamp(key.moment);
    }
    // A timer that has stopped does not start again.
}

bool UpTimer::AfterRun() {
    screen::CommandBarPanel panel(context_.input, bars_);
    const bool again = WaitAfterRun(context_.input, panel, {kBarEscape, kBarInfo, kBarDoAgain}, [&] {
        // Editing the names puts the Esc bar into the Command Bar area, so the bars there are
        // saved, cleared and put back. The names themselves lie in the work area and stay as
        // edited.
        EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { EventNameEntry(); });
    });
    return LeaveAfterRun(screen_, again);
}

}  // namespace timers
