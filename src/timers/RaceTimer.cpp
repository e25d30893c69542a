/*
 * Times a race on one Medium clock, state_.sum1, and lists up to eight finish times beside typed
 * names. RaceQuestion gates the race behind calibration, synchronization and a yes/no question;
 * RunRaces then repeats screen, reset, event name, TimeRace and AfterRace until Do Again is
 * declined or a race is discarded. The key hooks and the tick action work on state_, while the
 * foreground receives posted keys through the Stages object handed to TimeRunSkeleton. StartKey
 * must come before RaceKey, and a continued race replays its journaled keys through the same two
 * functions.
 */
#include "timers/RaceTimer.h"

#include "calibration/SynchronizeClock.h"
#include "core/Layouts.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/ScopedChange.h"
#include "timebase/CountingPhase.h"
#include "timers/RunEvents.h"
#include "timers/RunSkeleton.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::PostedKey;
using timebase::Precision;
using pc::scan::kScanD;
using pc::scan::kScanEsc;
using pc::scan::kScanI;
using pc::scan::kScanS;
using pc::scan::kScanT;

// ---- The race screen (work area positions) ----

constexpr Label kLabels[] = {
    {"Event:", 3, 7},    {"Start Date:", 4, 2},   {"Start Time:", 5, 2},   {"Hours ", 5, 32}, {"Minutes ", 5, 39},
    {"Seconds ", 5, 48}, {"Elapsed Time:", 6, 2}, {"Finish Times", 8, 12}, {"Names", 8, 30},
};
// Entry k belongs to row kFirstFinishRow + k and to names_[k]. Raising kFinishSlots without adding
// text here leaves null pointers at the end of the table.
constexpr const char* kOrdinals[kFinishSlots] = {"1st:", "2nd:", "3rd:", "4th:", "5th:", "6th:", "7th:", "8th:"};
constexpr uint8_t kTitleRow = 1, kTitleColumn = 24;
// Finish k (from 0) takes row 9 + k: the third one has its ordinal, time and name on row 11, at
// columns 2, 7 and 30.
constexpr uint8_t kFirstFinishRow = 9, kOrdinalColumn = 2, kFinishColumn = 7, kNameColumn = 30;
constexpr uint8_t kEventRow = 3, kEventColumn = 14;
// Names: yellow on the work area's blue.
constexpr uint8_t kNameBackground = 0x1, kNameForeground = 0xE;

// ---- The question ----

constexpr char kQuestion[] = "Use Race Timer?";
constexpr uint8_t kQuestionRow = 3, kQuestionColumn = 11;

// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
// The order must match the RaceBar enum, since SetBar indexes bars_ by it. Start and Stop share
// the S key, so the two are not enabled together.
constexpr BarSpec kBarSpecs[kRaceBars] = {
    {"   S\xFFqtart  ", 1, 7, kScanS, true},
    {"   T\xFFqime   ", 1, 23, kScanT, true},
    {"   S\xFFqtop   ", 1, 39, kScanS, true},
    {"   I\xFFqnfo   ", 3, 7, kScanI, true},
    {" D\xFFqo Again ", 3, 23, kScanD, true},
    {"  Esc\xFFq"
     "ape  ",
     3, 39, kScanEsc, false},
};


}  // namespace

// keys_ and display_ are given state_, so state_ stays declared ahead of them in the class and is
// constructed first.
RaceTimer::RaceTimer(const context::ScreenContext& context, datescreens::DateEntry& entry)
    : context_(context),
      entry_(entry),
      screen_(context.input.GetScreen()),
      keys_(context.timeBase, state_),
      display_(screen_, context.timeBase, state_, context.separators),
      journal_(context.machine, context.paths.runJournal) {
    display_.SetRaceFlag(true);
    MakeBars(kBarSpecs, bars_, &kCommandBarArea, kBarAttr);
}

// Returns EventTimers only for the answer No. Yes runs the races to their end before returning
// Back, as do missing calibration data, an abandoned synchronization, Escape and Quit without a
// race.
RaceChoice RaceTimer::RaceQuestion() {
    if (!context_.calibration.HasTimingData(Precision::Medium)) {
        ReportNoCalibration(context_.dos, Precision::Medium);
        return RaceChoice::Back;
    }
    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, entry_, context_.clock,
                                                context_.currentDate);
    if (calibration::SyncAbandons(synchronizer.SynchronizeClock())) return RaceChoice::Back;

    const screen::WindowRecord dialog =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame);
    screen_.OpenWindow(dialog, true, 0x00);
    screen_.PutString(kQuestion, &dialog, kQuestionRow, kQuestionColumn, screen::kDialogTitleAttr, screen::kDialogMono);
    switch (screen::AskYesNo(context_.input, dialog, kWorkArea)) {
    case screen::YesNoAnswer::No: return RaceChoice::EventTimers;
    case screen::YesNoAnswer::Yes: RunRaceTimer(); return RaceChoice::Back;
    case screen::YesNoAnswer::Escape:
    case screen::YesNoAnswer::Quit: break;
    }
    // Only Escape and Quit get this far. A race dropped before its end removes the divider in its
    // own Discarded stage.
    RemoveDivider(screen_);
    return RaceChoice::Back;
}

void RaceTimer::DrawRaceScreen() {
    screen_.PutString("Race Timer", &kWorkArea, kTitleRow, kTitleColumn, screen::kWindowAttr, kTextMono);
    DrawLabels(screen_, kLabels, 0, screen::kWindowAttr, kTextMono);
    for (int k = 0; k < kFinishSlots; ++k) {
        screen_.PutString(kOrdinals[k], &kWorkArea, static_cast<uint8_t>(kFirstFinishRow + k), kOrdinalColumn,
                          screen::kWindowAttr, kTextMono);
    }
    DrawDivider(screen_);
}

// Must run before a continued race's event name is put back and its keys are replayed, because it
// empties the names and the finish counters.
void RaceTimer::Reset() {
    context_.timeBase.ResetTimerState();
    state_.Reset();
    // Event Timer 2 never counts or shows in a race.
    state_.phase2.store(TimerPhase::Stopped);
    // nextRow_ and remaining_ move in step and add up to 17: 9 + 8 at the start, 12 + 5 after
    // three finishes.
    nextRow_ = kFirstFinishRow;
    remaining_ = kFinishSlots;
    lastFinish_ = 0;
    eventName_.Set("", kRaceEventNameWidth);
    for (screen::FieldBuffer& name : names_) name.Set("", kFinisherNameWidth);
}

void RaceTimer::EventNameEntry() {
    const TextField field = FieldOf(eventName_, kRaceEventNameWidth, kEventRow, kEventColumn);
    EditTextFields(context_.input, context_.editor, std::span(&field, 1), kWorkAreaEntry);
}

// All eight names can be edited, however many finishes were taken. Up on the first name stays
// there, Enter on the last one makes k 8 and ends the entry, and a cancelled edit ends it at once.
void RaceTimer::FinisherNameEntry() {
    screen::SharedFlags& flags = context_.input.Flags();
    screen::FieldEditor& editor = context_.editor;
    const auto topic = screen::ChangeFor(flags.helpTopic, screen::kHelpTopicDataEntry);
    int k = 0;
    while (k < kFinishSlots) {
        const screen::EditResult result = editor.EditField(names_[static_cast<size_t>(k)], kFinisherNameWidth, 0,
                                                           static_cast<uint8_t>(kFirstFinishRow + k), kNameColumn,
                                                           &kWorkArea, kNameBackground, kNameForeground);
        if (result.cancelled) break;
        if (result.key == keys::kUp) {
            if (k > 0) --k;
        } else if (result.key == keys::kDown && k == kFinishSlots - 1) {
            // Down on the last name stays there.
        } else {
            ++k;  // Enter, Down or another ending key: the next name
        }
    }
}

void RaceTimer::SetBar(int index, bool enabled) { DrawBar(screen_, bars_[static_cast<size_t>(index)], enabled); }

void RaceTimer::RunRaceTimer() { RunRaces(nullptr); }

void RaceTimer::ContinueRace(const ContinuedRun& run) {
    // The race screen on a clear work area, as after the race question.
    screen_.ClearWindow(kWorkArea);
    journal_.Resume(run.held, run.sequence);
    // Keys taken from now on are appended to this member, and the Stages object hands it out as
    // the journal state, so it must already hold the earlier keys.
    journalRecord_ = run.record;
    RunRaces(&journalRecord_);
}

void RaceTimer::RunRaces(const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    const timebase::CalibrationRecord& calibration = context_.calibration;
    // A continued race counts with the figures it started with.
    tb.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                         continued != nullptr ? continued->increment : calibration.SecondsPerTick(Precision::Medium));
    for (;;) {
        DrawRaceScreen();
        Reset();
        if (continued != nullptr) {
            eventName_.Set(continued->Text("EVENT"), kRaceEventNameWidth);
            const TextField field = FieldOf(eventName_, kRaceEventNameWidth, kEventRow, kEventColumn);
            ShowEnteredFields(screen_, std::span(&field, 1), kWorkAreaEntry);
        } else {
            EventNameEntry();
        }
        const bool raced = TimeRace(continued);
        // Only the first pass can be a continued race; Do Again starts an empty one with a new
        // event name.
        continued = nullptr;
        if (!raced) {
            lastEnd_ = RaceEnd::Discarded;
            return;
        }
        // The journal is kept during this wait, so a race standing at its results can still be
        // continued.
        const bool again = AfterRace();
        // Do Again or Escape after the race: it is over.
        journal_.Remove();
        if (!again) {
            lastEnd_ = RaceEnd::Finished;
            return;
        }
        // A continued race may have counted with the increment from its journal; the next race
        // takes the present calibration.
        tb.SetTickIncrements(calibration.SecondsPerTick(Precision::Low), calibration.SecondsPerTick(Precision::Medium));
    }
}

// For a continued race the clock is started first, then the old keys are replayed, and only then
// does the skeleton take over. A race whose replay already ended it still goes through the
// skeleton, with over set.
bool RaceTimer::TimeRace(const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;
    EventTimerState& s = state_;

    screen_.ClearWindow(kCommandBarArea);
    // Hidden while the race times; back at its end, or when Escape drops it.
    auto pointer = screen::HidePointerFor(screen_);
    timebase::CountingPhase phase(tb, {Precision::Medium, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
    ++races_;
    for (int i = 0; i < kRaceBars; ++i) {
        SetBar(i, i == kRaceBarStart || i == kRaceBarEscape);
    }

    struct Stages {
        RaceTimer& race;
        timebase::CountingPhase& phase;
        decltype(pointer)& hiddenPointer;
        bool over = false;
        bool IsStartKey(const PostedKey& key) const { return key.key == timebase::kMailS; }
        void Started(const PostedKey& key) {
            // The running hook goes in first, so that the next key is stamped by it.
            phase.SetKeyAction(&race.keys_.Hook(EventKeyStage::RaceRunning));
            phase.MarkTimingStart();
            race.StartKey(key);
            race.BeginJournal(key);
        }
        void Refresh() {
            // The elapsed time is redrawn only when a refresh was flagged since the last look.
            if (race.state_.TakeRefresh()) race.display_.ShowElapsed1(race.state_.sum1.load());
        }
        void Key(const PostedKey& key) {
            // The key that ends the race is journaled too, so a replay finds the race over as
            // well.
            over = race.RaceKey(key);
            race.JournalKey(key);
        }
        bool Over() const { return over; }
        void Discarded() {
            RemoveDivider(race.screen_);
            hiddenPointer.Restore();
        }
        void Ended() {
            race.state_.running1.store(false);
            // With at least one finish the display goes back to the last finish time: a finish at
            // 61 and a stop at 70 leave 61 on the screen. Without a finish, the time last shown
            // stays.
            if (race.remaining_ < kFinishSlots) race.display_.ShowElapsed1(race.lastFinish_);
            race.SetBar(kRaceBarTime, false);
            race.SetBar(kRaceBarStop, false);
            race.SetBar(kRaceBarInfo, true);
            race.SetBar(kRaceBarDoAgain, true);
            hiddenPointer.Restore();
            ShowSuspendNotice(race.context_.input, phase.AsleepSinceStart(), race.context_.separators);
        }
        const RunJournalRecord& JournalState() const { return race.journalRecord_; }
    } stages{*this, phase, pointer};

    sleptAtStart_ = StartRunClock(phase, machine, continued, {keys_.Tick(), &keys_.Hook(EventKeyStage::RaceWaiting)},
                                  {&continuedTick_});
    if (continued != nullptr) {
        // The first event is the start key and sets startMoment_, which the code below needs. S,
        // T, T gives two finishes on rows 9 and 10 and a race still running; a further S sets
        // over, and the clock is not resumed.
        const RunEvents keys(*continued, EventFigure::Snapshot);
        for (uint64_t i = 0; i < keys.size() && !stages.over; ++i) {
            const PostedKey taken = PostedKeyOf(keys[i]);
            if (i == 0) {
                StartKey(taken);
            } else {
                stages.over = RaceKey(taken);
            }
        }
        if (!stages.over) {
            // The race clock stands where an unbroken race's would, and counts on.
            continuedStart_.store(startMoment_);
            // A start at 100 and a running clock at 160 give a sum of 60.
            s.sum1.store(tb.state.runningClock.load() - startMoment_);
            // ContinuedTick does nothing until this is set, so continuedStart_ and sum1 have to be
            // stored first.
            s.counting1.store(true);
            phase.SetKeyAction(&keys_.Hook(EventKeyStage::RaceRunning));
        }
    }
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended;
}

void RaceTimer::StartKey(const PostedKey& key) {
    EventTimerState& s = state_;
    startMoment_ = key.moment;
    s.running1.store(true);
    display_.ShowStamp(key.moment);
    // The result is ignored on purpose: this drops a refresh left pending, so the next redraw
    // waits for a new one.
    s.TakeRefresh();
    SetBar(kRaceBarStart, false);
    SetBar(kRaceBarTime, true);
    SetBar(kRaceBarStop, true);
}

// Returns true when the key ends the race, by S or by the eighth T. Keys other than S and T are
// ignored.
bool RaceTimer::RaceKey(const PostedKey& key) {
    if (key.key == timebase::kMailS) return true;
    if (key.key == timebase::kMailT) {
        // The time is the snapshot carried by the key, so a late foreground does not alter it.
        lastFinish_ = key.snapshot;
        const auto text = core::FormatLapTime(key.snapshot, 4, context_.separators);
        screen_.PutString(text.c_str(), &kWorkArea, static_cast<uint8_t>(nextRow_), kFinishColumn, kValueAttr,
                          kValueMono);
        ++nextRow_;
        // The eighth finish ends the race: the phase stops the clock.
        if (--remaining_ == 0) return true;
    }
    return false;
}

// The old events are cleared before the start key is appended, which makes it event 0, as the
// replay in TimeRace expects.
void RaceTimer::BeginJournal(const PostedKey& first) {
    RunJournalRecord& r = journalRecord_;
    r = NewRunJournal(context_, RunKind::Race, Precision::Medium, sleptAtStart_, first.moment);
    r.texts["EVENT"] = std::string(eventName_.Text());
    ClearRunEvents(r);
    JournalKey(first);
}

// The replay calls StartKey and RaceKey directly and bypasses this, so restored keys are not
// appended twice.
void RaceTimer::JournalKey(const PostedKey& key) { AppendJournalKey(journalRecord_, key); }

// The increment is unused. The sum is worked out anew from the running clock on each counting
// tick: a start at 100 and a clock at 160.25 give 60.25.
void RaceTimer::ContinuedTick(void* context, core::TimeValue) {
    auto* self = static_cast<RaceTimer*>(context);
    EventTimerState& s = self->state_;
    if (!s.counting1.load()) return;
    s.sum1.store(self->context_.timeBase.state.runningClock.load() - self->continuedStart_.load());
    // Set after sum1, so a foreground that takes the flag reads this tick's sum or a later one.
    s.refresh.store(true);
}

// Info opens the event name and then the finisher names for editing, working on the same buffers
// each time, so earlier entries are kept until the next Reset.
bool RaceTimer::AfterRace() {
    screen::CommandBarPanel panel(context_.input, bars_);
    const bool again = WaitAfterRun(context_.input, panel, {kRaceBarEscape, kRaceBarInfo, kRaceBarDoAgain}, [&] {
        EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] {
            EventNameEntry();
            FinisherNameEntry();
        });
    });
    return LeaveAfterRun(screen_, again);
}

}  // namespace timers
