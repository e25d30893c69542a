#include "timers/DownTimer.h"

#include "calibration/SynchronizeClock.h"
#include "core/Layouts.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "timers/DownGameStages.h"
#include "timers/DownRunStages.h"
#include "timers/RunEvents.h"
#include "timers/RunSkeleton.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

// The last digit a remaining time shows: hundredths at Low, ten-thousandths
// at Medium, in units of 10^-10 s.
constexpr TimeValue kLowShownUnit = 100'000'000;
// With 10,000,000,000 units to the second, 1,000,000 of them are 0.0001 s. A Medium tick of
// 1/4,096 s is about 2,441,406 units, so the last digit moves by two or three at a time.
constexpr TimeValue kMediumShownUnit = 1'000'000;

namespace keys = pc::keys;
using timebase::PostedKey;
using timebase::Precision;

using pc::scan::kScan1;
using pc::scan::kScan2;
using pc::scan::kScanB;
using pc::scan::kScanD;
using pc::scan::kScanDown;
using pc::scan::kScanEnter;
using pc::scan::kScanEsc;
using pc::scan::kScanI;
using pc::scan::kScanLeft;
using pc::scan::kScanQ;
using pc::scan::kScanR;
using pc::scan::kScanRight;
using pc::scan::kScanS;
using pc::scan::kScanT;
using pc::scan::kScanUp;

// ---- The menu screen (work area positions) ----

constexpr uint8_t kTitleRow = 1, kTitleColumn = 24;
constexpr uint8_t kIntroRow = 3, kIntroColumn = 2;
// One string for each row. An empty string keeps its row blank, because DrawMenu moves on a row
// for it without drawing.
constexpr const char* kIntro[] = {
    "The Down Timer counts one or two times down to zero,",
    "at Low or Medium precision. Low counts the Real Time",
    "Clock 128 times a second and shows hundredths of a",
    "second; Medium counts it 4,096 times a second and",
    "shows ten-thousandths. Both timers can run at once.",
    "",
    "Each timer is set in 1-second steps from 0:00:01 up",
    "to 512,408 hours, 59 minutes and 59 seconds, and",
    "starts with its own key: 1, 2, or B for both at once.",
    "At zero a timer shows zero and the computer beeps.",
    "",
    "At Low precision Down Timer 1 can serve as a game",
    "timer with timeouts: S starts the clock, T stops it",
    "for a timeout and R restarts it from the time left.",
    "",
    "Select a level with the Left and Right Arrow keys or",
    "the mouse and press Enter. Every run begins with the",
    "Real Time Clock synchronization screen.",
};

// ---- The timer screen (work area positions) ----

constexpr Label kTimerLabels[] = {
    {"Event:", 2, 9},    {"Start Date:", 3, 4}, {"Start Time:", 4, 4},      {"Hours ", 5, 32},
    {"Minutes ", 5, 39}, {"Seconds ", 5, 48},   {"Count Down Time:", 6, 2}, {"Time Remaining:", 7, 3},
};
constexpr uint8_t kHeadingRow = 1, kHeadingColumn = 23;
// Rows from a line of Down Timer 1 to the same line of Down Timer 2. kTextRow and kRemainingRow
// have this step written into their pairs (2 and 11, 7 and 16), so all three must change together.
constexpr uint8_t kSecondTimerOffset = 9;
constexpr uint8_t kTextRow[2] = {2, 11};
constexpr uint8_t kTextColumn = 16;
constexpr uint8_t kRemainingRow[2] = {7, 16};

// The zero on a Time Remaining row: always with a full stop.
constexpr char kZeroHours[] = "      0";
constexpr char kZeroMinutes[] = "00";
constexpr char kLowZeroSeconds[] = "00.00";
constexpr char kZeroSeconds[] = "00.0000";

// The game mode's timeout marker (work area).
constexpr uint8_t kMarkerRow = 7, kMarkerColumn = 19;
constexpr char kMarkerLabel[] = " Timeout ";
constexpr char kMarkerBlanks[] = "           ";  // the marker and its shadow

// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
// The Hot Key in the bar's red, the rest in blue.
constexpr BarSpec kNormalBars[kDownTimerBars] = {
    {"  1\xFFq Start ", 1, 7, kScan1, false},
    {"  2\xFFq Start ", 1, 23, kScan2, false},
    {"   B\xFFqoth   ", 1, 39, kScanB, true},
    {"   I\xFFqnfo   ", 3, 7, kScanI, true},
    {" D\xFFqo Again ", 3, 23, kScanD, true},
    {"  Esc\xFFq"
     "ape  ",
     3, 39, kScanEsc, false},
};
// The game mode's bars in place of the top row.
constexpr BarSpec kGameBars[3] = {
    {"  S\xFFqtart   ", 1, 7, kScanS, true},
    {" T\xFFqimeout  ", 1, 23, kScanT, true},
    {" R\xFFqestart  ", 1, 39, kScanR, true},
};


// ---- The dialog box ----

constexpr uint8_t kQuestionColumn = 10;
constexpr char kQuestion1[] = "Use Down Timer 1";
constexpr char kQuestion2[] = "as a Game Timer?";

// The count-down entry (dialog box positions).
constexpr uint8_t kEntryTitleColumn = 7;
constexpr uint8_t kEntryNameRow[2] = {3, 7}, kEntryNameColumn = 12;
constexpr uint8_t kEntryBarRow[2] = {4, 8};
constexpr uint8_t kEntryHoursColumn = 11, kEntrySeparator1 = 18, kEntryMinutesColumn = 19;
constexpr uint8_t kEntrySeparator2 = 21, kEntrySecondsColumn = 22;
constexpr uint8_t kEntrySelected = 0x1F, kEntrySelectedMono = 0x0F;
constexpr uint8_t kEntryNormal = 0x1E, kEntryNormalMono = 0x07;

// The display area (screen rows 2..19 of the right panel), saved under the
// count-down entry.
constexpr screen::WindowRecord DisplayArea(pc::Cell* save) {
    // The buffer is the caller's and must hold 18 rows of 58 cells, 1,044 in all. CountDownEntry
    // and RestoreSetUp save into displaySave_ and PrepareRun restores from it, so the bounds must
    // be the same for all of them.
    return screen::MakeWindow(2, 22, 19, 79, 0x17, 0x1F, screen::kNoFrame, save);
}

}  // namespace

// Changes only the entry state and draws nothing; CountDownEntry redraws afterwards. Left and
// Right wrap within fieldCount: with six fields Right goes from 5 to 0 and Left from 0 to 5, with
// the game mode's three Right goes from 2 to 0. A key that is no arrow leaves the state as it was.
void CountDownEntryKey(CountDownEntryState& entry, uint16_t key, int fieldCount) {
    const uint8_t scan = keys::ScanOf(key);
    if (scan == kScanRight) {
        entry.field = entry.field + 1 >= fieldCount ? 0 : entry.field + 1;
    } else if (scan == kScanLeft) {
        entry.field = entry.field <= 0 ? fieldCount - 1 : entry.field - 1;
    } else if (scan == kScanUp || scan == kScanDown) {
        // Fields are numbered through both timers, three to each: field 4 gives 4 / 3 = 1 and 4 %
        // 3 = 1, the minutes of Down Timer 2.
        CountDownSetting& setting = entry.settings[static_cast<size_t>(entry.field / 3)];
        const bool up = scan == kScanUp;
        switch (entry.field % 3) {
        // The menu names 512,408 hours as the greatest. With 59:59 that is 1,844,672,399 s or
        // 18,446,723,990,000,000,000 units, just under 2^64; one hour more would no longer fit in
        // 64 bits.
        case 0: setting.hours = StepCountDownField(setting.hours, kMaxCountDownHours, up); break;
        // Each field steps by itself. Nothing is carried, so stepping the minutes past their limit
        // leaves the hours alone.
        case 1: setting.minutes = StepCountDownField(setting.minutes, 59, up); break;
        default: setting.seconds = StepCountDownField(setting.seconds, 59, up); break;
        }
    }
}

DownTimer::DownTimer(const context::ScreenContext& context, uint16_t ownItem)
    : context_(context),
      ownItem_(ownItem),
      screen_(context.input.GetScreen()),
      selector_(screen_, selected_),
      dateEntry_(context.input, entryState_),
      display_(screen_, context.timeBase, view_, context.separators),
      beep_(context.machine, context.input.Flags()),
      game_(context.machine),
      journal_(context.machine, context.paths.runJournal) {
    MakeBars(kNormalBars, bars_, &kCommandBarArea, kBarAttr);
    countDownHook_ = ticks_.Hook();
    gameHook_ = game_.Hook();
    startWaitHook_ = timebase::KeyHook{&DownTimer::StartWaitKey, this};
    runningHook_ = timebase::KeyHook{&DownTimer::RunningKey, this};
}

screen::InputEvent DownTimerMenu(const context::ScreenContext& context, uint16_t ownItem) {
    DownTimer timer(context, ownItem);
    return timer.DownTimerMenu();
}

screen::InputEvent ContinueDownTimer(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run) {
    DownTimer timer(context, ownItem);
    return timer.ContinueMenu(run);
}

// ---- The menu ----

void DownTimer::DrawMenu() {
    context_.input.Flags().helpTopic = kDownTimerHelpTopic;
    context_.shell.SetClockLineShown(false);
    selector_.Draw(calibration::SelectorForm::LowAndMedium);
    screen_.ClearWindow(kWorkArea);
    screen_.PutString("DOWN TIMER", &kWorkArea, kTitleRow, kTitleColumn, screen::kWindowAttr, kTextMono);
    uint8_t row = kIntroRow;
    for (const char* line : kIntro) {
        if (line[0] != '\0') screen_.PutString(line, &kWorkArea, row, kIntroColumn, screen::kWindowAttr, kTextMono);
        ++row;
    }
}

screen::InputEvent DownTimer::DownTimerMenu() {
    return selector_.MenuLoop(
        context_, ownItem_, [&] { DrawMenu(); }, [&](Precision level) { RunDownTimer(level); });
}

// No level is chosen by hand on this way, so the recorded one is selected and marked here, and the
// marks come off when the run is over.
screen::InputEvent DownTimer::ContinueMenu(const ContinuedRun& run) {
    DrawMenu();
    selector_.Select(run.record.level);
    selector_.Mark();
    ContinueRun(run);
    selector_.RemoveMarks();
    // This way has not passed through the synchronization screen, and midnight may have gone by
    // during the run, so the date is read anew before the menu takes over.
    timebase::ReadRtcDate(context_.machine, context_.clock, context_.currentDate);
    return DownTimerMenu();
}

void DownTimer::ContinueRun(const ContinuedRun& run) {
    journal_.Resume(run.held, run.sequence);
    journalRecord_ = run.record;
    level_ = run.record.level;
    gameMode_ = run.record.Figure("GAME") != 0;
    // The handlers count with the increments the run started with.
    TimeValue low = context_.calibration.SecondsPerTick(Precision::Low);
    TimeValue medium = context_.calibration.SecondsPerTick(Precision::Medium);
    (level_ == Precision::Low ? low : medium) = run.record.increment;
    context_.timeBase.SetTickIncrements(low, medium);
    RunsFrom(level_, &journalRecord_);
}

// ---- One Down Timer ----

void DownTimer::RunDownTimer(Precision level) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    // Asked first, so that nobody is led through the synchronization for a level that cannot
    // count.
    if (!calibration.HasTimingData(level)) {
        ReportNoCalibration(context_.dos, level);
        lastEnd_ = DownRunEnd::NoCalibration;
        return;
    }

    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, dateEntry_, context_.clock,
                                                context_.currentDate);
    if (calibration::SyncAbandons(synchronizer.SynchronizeClock())) {
        lastEnd_ = DownRunEnd::Abandoned;
        return;
    }

    level_ = level;
    // Cleared here because Medium never asks the question: the object serves run after run, and a
    // game at Low would otherwise carry over into the next Medium run.
    gameMode_ = false;
    if (level == Precision::Low) {
        screen_.ClearWindow(kWorkArea);
        const screen::WindowRecord box =
            screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                               screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame, questionSave_.data());
        screen_.OpenWindow(box, true, 0x00);
        screen_.PutString(kQuestion1, &box, 2, kQuestionColumn, screen::kDialogTitleAttr, screen::kDialogMono);
        screen_.PutString(kQuestion2, &box, 3, kQuestionColumn, screen::kDialogTitleAttr, screen::kDialogMono);
        // Keys typed ahead must not answer a question that has only just appeared.
        context_.input.FlushKeyboard();
        const screen::YesNoAnswer answer = screen::AskYesNo(context_.input, box, kWorkArea);
        if (answer == screen::YesNoAnswer::Escape || answer == screen::YesNoAnswer::Quit) {
            lastEnd_ = DownRunEnd::Abandoned;
            return;
        }
        gameMode_ = answer == screen::YesNoAnswer::Yes;
    }

    // The handlers count with the record's figures as they now stand.
    context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                        calibration.SecondsPerTick(Precision::Medium));
    RunsFrom(level, nullptr);
}

void DownTimer::RunsFrom(Precision level, const RunJournalRecord* continued) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    for (;;) {
        NewRunScreen();
        if (continued != nullptr) {
            RestoreSetUp(*continued);
        } else {
            for (screen::FieldBuffer& text : texts_) text.Set("", kDownEventWidth);
            EventEntry();
            if (!CountDownEntry()) {
                RemoveDivider(screen_);
                lastEnd_ = DownRunEnd::EntryQuit;
                return;
            }
        }
        PrepareRun();
        const RunResult result = gameMode_ ? RunGame(continued) : RunNormal(level, continued);
        continued = nullptr;
        if (result == RunResult::Escaped) {
            RemoveDivider(screen_);
            lastEnd_ = DownRunEnd::Discarded;
            return;
        }
        const bool again = Finished();
        // Do Again or Escape after the results: the run is over.
        journal_.Remove();
        if (!again) {
            lastEnd_ = DownRunEnd::Finished;
            return;
        }
        context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                            calibration.SecondsPerTick(Precision::Medium));
    }
}

void DownTimer::NewRunScreen() {
    screen_.ClearWindow(kWorkArea);
    DrawTimerScreen();
    ticks_.Reset();
    game_.Reset(0);
    view_.Reset();
}

void DownTimer::SetUpRun(Precision level, bool gameMode, const std::array<CountDownSetting, 2>& settings) {
    level_ = level;
    gameMode_ = gameMode;
    NewRunScreen();
    TakeSetUp({}, settings);
    PrepareRun();
}

void DownTimer::RestoreSetUp(const RunJournalRecord& continued) {
    std::array<std::string, 2> texts;
    std::array<CountDownSetting, 2> settings{};
    for (size_t timer = 0; timer < 2; ++timer) {
        const std::string n = std::to_string(timer + 1);
        texts[timer] = continued.Text("EVENT" + n);
        const uint64_t seconds = continued.Figure("SET" + n);
        CountDownSetting& setting = settings[timer];
        setting.hours = static_cast<uint32_t>(seconds / 3600);
        setting.minutes = static_cast<uint32_t>(seconds / 60 % 60);
        setting.seconds = static_cast<uint32_t>(seconds % 60);
    }
    TakeSetUp(texts, settings);
}

void DownTimer::TakeSetUp(const std::array<std::string, 2>& texts, const std::array<CountDownSetting, 2>& settings) {
    entry_ = CountDownEntryState{};
    for (size_t timer = 0; timer < 2; ++timer) {
        texts_[timer].Set(texts[timer], kDownEventWidth);
        entry_.settings[timer] = settings[timer];
        set_[timer] = settings[timer].IsSet() && !(gameMode_ && timer == 1);
    }
    EventEntry(false);
    // As the count-down entry leaves it: the display area to come back to.
    screen_.SaveArea(DisplayArea(displaySave_.data()), false);
}

void DownTimer::DrawTimerScreen() {
    for (int timer = 0; timer < 2; ++timer) {
        const auto offset = static_cast<uint8_t>(timer * kSecondTimerOffset);
        screen_.PutString(timer == 0 ? "Down Timer 1" : "Down Timer 2", &kWorkArea,
                          static_cast<uint8_t>(kHeadingRow + offset), kHeadingColumn, screen::kWindowAttr, kTextMono);
        DrawLabels(screen_, kTimerLabels, offset, screen::kWindowAttr, kTextMono);
    }
    DrawDivider(screen_);
}

void DownTimer::EventEntry(bool edit) {
    const TextField fields[] = {FieldOf(texts_[0], kDownEventWidth, kTextRow[0], kTextColumn),
                                FieldOf(texts_[1], kDownEventWidth, kTextRow[1], kTextColumn)};
    if (!edit) {
        // A continued run: the texts as the entry left them.
        ShowEnteredFields(screen_, gameMode_ ? std::span(fields).first(1) : std::span(fields), kWorkAreaEntry);
        return;
    }
    // The game mode offers only the first text: leaving it ends the entry.
    if (gameMode_) {
        EditTextFields(context_.input, context_.editor, std::span(fields).first(1), kWorkAreaEntry,
                       LastField::AnyKeyEnds);
    } else {
        EditTextFields(context_.input, context_.editor, fields, kWorkAreaEntry);
    }
}

// ---- The count-down entry ----

void DownTimer::DrawEntryField(int field) {
    const screen::WindowRecord& box = dateEntry_.DateEntryWindow();
    const CountDownSetting& setting = entry_.settings[static_cast<size_t>(field / 3)];
    const uint8_t row = kEntryBarRow[field / 3];
    // The highlight follows entry_.field, so a move needs two calls, one for the field left and
    // one for the field reached.
    const bool lit = field == entry_.field;
    const uint8_t attr = lit ? kEntrySelected : kEntryNormal, mono = lit ? kEntrySelectedMono : kEntryNormalMono;
    switch (field % 3) {
    case 0:
        // Zero hours show as 00 at the right of the seven cells. Both branches write all seven,
        // the width of 512,408, so no digit of a longer number stays behind.
        if (setting.hours == 0) {
            screen_.PutString("     00", &box, row, kEntryHoursColumn, attr, mono);
        } else {
            const core::TextField hours = core::FormatCount10(setting.hours, context_.separators);
            screen_.PutString(hours.Tail(7), &box, row, kEntryHoursColumn, attr, mono);
        }
        break;
    case 1:
        screen_.PutString(core::FormatTwoDigits(setting.minutes).Tail(2), &box, row, kEntryMinutesColumn, attr, mono);
        break;
    default:
        screen_.PutString(core::FormatTwoDigits(setting.seconds).Tail(2), &box, row, kEntrySecondsColumn, attr, mono);
        break;
    }
}

bool DownTimer::CountDownEntry() {
    screen::Input& input = context_.input;
    const screen::WindowRecord displayArea = DisplayArea(displaySave_.data());
    screen_.SaveArea(displayArea, false);

    const int timers = gameMode_ ? 1 : 2;
    const int fieldCount = 3 * timers;
    entry_ = CountDownEntryState{};
    const screen::WindowRecord& box = dateEntry_.DateEntryWindow();
    screen_.ClearWindow(box);
    screen_.DrawFrame(box, true, 0x00);
    dateEntry_.PutEntryTitle("Enter Count Down Times", kEntryTitleColumn);
    const char separator[2] = {context_.separators.time, '\0'};
    for (int timer = 0; timer < timers; ++timer) {
        dateEntry_.PutEntryLabel(timer == 0 ? "Down Timer 1" : "Down Timer 2", kEntryNameRow[timer], kEntryNameColumn);
        dateEntry_.DrawFieldBox(kEntryBarRow[timer]);
        screen_.PutString(separator, &box, kEntryBarRow[timer], kEntrySeparator1, kEntryNormal, kEntryNormalMono);
        screen_.PutString(separator, &box, kEntryBarRow[timer], kEntrySeparator2, kEntryNormal, kEntryNormalMono);
    }
    for (int field = 0; field < fieldCount; ++field) DrawEntryField(field);

    // The data-entry panel: the arrows, Enter and Quit; PgUp and PgDn shown
    // inactive.
    datescreens::DateEntryState& panel = dateEntry_.State();
    panel.daysMode = true;
    panel.calendarMode = false;
    dateEntry_.SetPanelMask(datescreens::kEntryMask);
    dateEntry_.ClearCommandBarArea();  // the event entry's Esc bar goes
    dateEntry_.DrawDateCommandBars();
    input.FlushKeyboard();

    bool accepted = false;
    for (;;) {
        screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        if (!dateEntry_.TranslatePanelMouse(event)) continue;
        if (event.IsMouse() || event.key == 0) continue;
        const uint16_t key = event.key;
        if (datescreens::IsQuitKey(key)) break;
        if (keys::ScanOf(key) == kScanEnter) {
            if (!entry_.settings[0].IsSet() && !(timers == 2 && entry_.settings[1].IsSet())) continue;
            accepted = true;
            break;
        }
        const int before = entry_.field;
        CountDownEntryKey(entry_, key, fieldCount);
        DrawEntryField(before);
        DrawEntryField(entry_.field);
    }
    dateEntry_.ClearCommandBarArea();
    if (!accepted) {
        screen_.RestoreArea(displayArea, false);
        return false;
    }
    set_[0] = entry_.settings[0].IsSet();
    set_[1] = timers == 2 && entry_.settings[1].IsSet();
    return true;
}

// ---- The run ----

void DownTimer::SetBar(int index, bool enabled) { DrawBar(screen_, bars_[static_cast<size_t>(index)], enabled); }

void DownTimer::DrawBars() { timers::DrawBars(screen_, bars_); }

// Needs set_, the settings in entry_ and the saved display area, from either the entry or
// RestoreSetUp. It replaces the entry box with the timer screen, builds the bars and loads the
// times the hooks will count, all before a hook is installed.
void DownTimer::PrepareRun() {
    screen_.ClearWindow(kWorkArea);
    DrawDivider(screen_);
    screen_.RestoreArea(DisplayArea(displaySave_.data()), false);

    MakeBars(kNormalBars, bars_, &kCommandBarArea, kBarAttr);
    // The game's array covers the top row only, so the full set is built first. During a game
    // kDownStart1 is then the Start bar, kDownStart2 Timeout and kDownBoth Restart.
    if (gameMode_) MakeBars(kGameBars, bars_, &kCommandBarArea, kBarAttr);
    if (gameMode_) {
        bars_[kDownStart1].enabled = true;
        bars_[kDownStart2].enabled = false;
        bars_[kDownBoth].enabled = false;
    } else {
        bars_[kDownStart1].enabled = set_[0];
        bars_[kDownStart2].enabled = set_[1];
        // B asks for both times to be set; OnKey and StartsOf make the same test, so the bar is
        // lit only where the key works.
        bars_[kDownBoth].enabled = set_[0] && set_[1];
    }
    bars_[kDownInfo].enabled = false;
    bars_[kDownDoAgain].enabled = false;
    bars_[kDownEscape].enabled = true;
    DrawBars();

    for (size_t timer = 0; timer < 2; ++timer) {
        const TimeValue time = set_[timer] ? CountDownTime(entry_.settings[timer]) : 0;
        ticks_.slots[timer].remaining.store(time);
        // Kept unchanged through the run, while remaining counts down. ContinuedTick, the journal
        // and the replay of a game work from it.
        setTimes_[timer].store(time);
        // An atomic copy for the keyboard interrupt, which reads this one; the foreground goes by
        // set_.
        setForHook_[timer].store(set_[timer]);
        startedInHook_[timer].store(false);
    }
    // Takes its time from the first slot, so it has to follow the loop that fills it.
    game_.Reset(ticks_.slots[0].remaining.load());
}

// With a Low increment of 78,125,000 units, one second is 128 increments. After the first tick
// 9,921,875,000 units remain and this gives 10,000,000,000; after tick 128 nothing remains and it
// gives 78,125,000, for the zero comes at tick 129.
TimeValue DownTimer::UntilZero(TimeValue remaining) const {
    // Zero comes at the tick that finds less than one increment left, so
    // from a tick on there is one increment more to go than remains. (The
    // first tick after the start key subtracts a whole increment, however
    // little of it passed after the key.)
    const timebase::TimeBase& tb = context_.timeBase;
    return remaining + (level_ == Precision::Low ? tb.LowIncrement() : tb.MediumIncrement());
}

void DownTimer::ShowRemaining(int timer, TimeValue t) {
    // Rounded up to the last digit shown: the row reads zero only at zero,
    // never while a tick (7.8 ms at Low, below the hundredths shown) is
    // still to count.
    const TimeValue unit = level_ == Precision::Low ? kLowShownUnit : kMediumShownUnit;
    // At Low 78,125,000 units become 100,000,000 and show as 0.01, while 300,000,000 is a whole
    // number of hundredths and stays. Zero stays zero.
    t = t % unit == 0 ? t : t - t % unit + unit;
    if (timer == 0) {
        display_.ShowElapsed1(t);
    } else {
        display_.ShowElapsed2(t);
    }
}

// Writes fixed text instead of the slot's value, because the tick that reaches zero leaves a
// wrapped number in remaining.
void DownTimer::ShowZero(int timer) {
    const uint8_t row = kRemainingRow[timer];
    const bool low = level_ == Precision::Low;
    screen_.PutString(kZeroHours, &kWorkArea, row, positions::kHoursColumn, kValueAttr, kValueMono);
    screen_.PutString(kZeroMinutes, &kWorkArea, row, positions::kMinutesColumn, kValueAttr, kValueMono);
    screen_.PutString(low ? kLowZeroSeconds : kZeroSeconds, &kWorkArea, row,
                      low ? positions::kLowSecondsColumn : positions::kSecondsColumn, kValueAttr, kValueMono);
}

// ---- The key actions (keyboard interrupt) ----

void DownTimer::StartWaitKey(void* context, uint8_t scan) { static_cast<DownTimer*>(context)->OnKey(scan, true); }

// The two key actions differ in B alone. Once a timer has been started OnKey drops that key before
// it is posted.
void DownTimer::RunningKey(void* context, uint8_t scan) { static_cast<DownTimer*>(context)->OnKey(scan, false); }

// Keeps a repeated key from moving the start moment: OnKey sets startedInHook_ in the same call
// that starts a timer, without waiting for the foreground to take the posted key.
bool DownTimer::StartInHook(int timer) {
    const auto t = static_cast<size_t>(timer);
    return setForHook_[t].load() && !startedInHook_[t].load();
}

// Runs in the keyboard interrupt and does the part that depends on the exact moment: it reads the
// clock, posts the key and lets the timer count. Bars, stamp and journal follow in the foreground
// through StartKey. A timer key that starts nothing is still posted, and StartsOf sorts it out
// there.
void DownTimer::OnKey(uint8_t scan, bool bothKey) {
    if (timebase::IsKeyRelease(scan)) return;
    timebase::TimeBase& tb = context_.timeBase;
    if (scan == kScanEsc) {
        tb.PostFromKeyHook(timebase::kMailEscape, tb.state.runningClock.load(), 0);
        return;
    }
    bool start[2] = {false, false};
    uint8_t mail = timebase::kMailNone;
    if (IsTimerKey1(scan)) {
        mail = timebase::kMail1;
        start[0] = StartInHook(0);
    } else if (IsTimerKey2(scan)) {
        mail = timebase::kMail2;
        start[1] = StartInHook(1);
    } else if (scan == kScanB && bothKey) {
        mail = timebase::kMailB;
        // With only one time set, B starts nothing, not even the timer that has a time.
        if (setForHook_[0].load() && setForHook_[1].load()) {
            start[0] = StartInHook(0);
            start[1] = StartInHook(1);
        }
    }
    if (mail == timebase::kMailNone) return;
    // The start moment is the running clock at the key; counting begins
    // with the next tick. (A key the mailbox cannot take never gets here.)
    const TimeValue moment = tb.state.runningClock.load();
    tb.PostFromKeyHook(mail, moment, 0);
    for (size_t timer = 0; timer < 2; ++timer) {
        if (!start[timer]) continue;
        startedInHook_[timer].store(true);
        (timer == 0 ? view_.startMoment : view_.startMoment2).store(moment);
        // Set last: from here on a tick may count this slot, and ContinuedTick works from the
        // start moment, which must already be in place.
        ticks_.slots[timer].counting.store(true);
    }
}

// ---- Normal mode ----

std::array<bool, 2> DownTimer::StartsOf(const PostedKey& key) const {
    // The foreground's counterpart of StartInHook, deciding from set_ and the phases instead of
    // the hook's flags. The replay of a journal uses it as well, where no key was pressed. A key
    // that is none of the three start keys gives no start.
    std::array<bool, 2> start{};
    auto startable = [&](int timer) {
        const TimerPhase p = (timer == 0 ? view_.phase1 : view_.phase2).load();
        return set_[static_cast<size_t>(timer)] && p == TimerPhase::NotStarted;
    };
    if (key.key == timebase::kMail1) start[0] = startable(0);
    if (key.key == timebase::kMail2) start[1] = startable(1);
    if (key.key == timebase::kMailB && set_[0] && set_[1]) {
        start[0] = startable(0);
        start[1] = startable(1);
    }
    return start;
}

// The foreground half of a start. The slot is already counting when this is called, by OnKey or by
// the replay, so only the running flags, the bars and the stamp are left to do. The stamp shows
// the moment of the key, not the later moment of drawing.
void DownTimer::StartKey(const PostedKey& key, timebase::CountingPhase& phase) {
    // Must be asked before the running flags are set below, or the first start could not be told
    // from the second.
    const bool anyBefore = view_.running1.load() || view_.running2.load() ||
                           view_.phase1.load() != TimerPhase::NotStarted ||
                           view_.phase2.load() != TimerPhase::NotStarted;
    const std::array<bool, 2> start = StartsOf(key);
    if (!start[0] && !start[1]) return;
    if (!anyBefore) {
        // The first start: from now on B starts nothing.
        phase.SetKeyAction(&runningHook_);
        SetBar(kDownBoth, false);
    }
    for (int timer = 0; timer < 2; ++timer) {
        if (start[timer]) (timer == 0 ? view_.running1 : view_.running2).store(true);
    }
    for (int timer = 0; timer < 2; ++timer) {
        if (start[timer]) SetBar(timer == 0 ? kDownStart1 : kDownStart2, false);
    }
    display_.ShowStamp(key.moment);
}

// Clearing the running flag takes the timer out of Refresh, and with both flags clear Over ends
// the run. The replay calls this without the beep.
void DownTimer::TimerAtZero(int timer, bool beep) {
    (timer == 0 ? view_.running1 : view_.running2).store(false);
    ShowZero(timer);
    if (beep) beep_.Start();
}

void DownTimer::BeginJournal(Precision level, const PostedKey& first) {
    RunJournalRecord& r = journalRecord_;
    r = NewRunJournal(context_, RunKind::Down, level, sleptAtStart_, first.moment);
    for (size_t timer = 0; timer < 2; ++timer) {
        const std::string n = std::to_string(timer + 1);
        r.texts["EVENT" + n] = std::string(texts_[timer].Text());
        r.figures["SET" + n] = setTimes_[timer].load() / kUnitsPerSecond;
    }
    ClearRunEvents(r);
    JournalEvent(first.key, first.moment);
}

void DownTimer::JournalEvent(uint8_t event, TimeValue moment) {
    RunJournalRecord& r = journalRecord_;
    AppendRunEvent(r, EventFigure::None, {event, moment, 0});
}

// The tick action of a continued run. PrepareRun loaded the full time although part of it has
// passed, so the time left is worked out from the clock, not by subtracting. In seconds: 10 set,
// started at 2, clock now at 9.5, so 7.5 have elapsed and 2.5 remain. An elapsed time equal to the
// set one leaves 0 and goes on counting; the next tick makes the zero.
void DownTimer::ContinuedTick(void* context, TimeValue) {
    auto* self = static_cast<DownTimer*>(context);
    const TimeValue clock = self->context_.timeBase.state.runningClock.load();
    for (size_t timer = 0; timer < 2; ++timer) {
        CountDownSlot& slot = self->ticks_.slots[timer];
        if (!slot.counting.load(std::memory_order_relaxed)) continue;
        // The ticks since the start have subtracted the clock's advance; the
        // zero is the tick that would have borrowed, flagged before the
        // wrapped value is stored (as SubtractTick does).
        const TimeValue elapsed = clock - (timer == 0 ? self->view_.startMoment : self->view_.startMoment2).load();
        const TimeValue set = self->setTimes_[timer].load();
        if (elapsed > set) {
            slot.reachedZero.store(true);
            slot.counting.store(false);
        }
        slot.remaining.store(set - elapsed, std::memory_order_release);
        self->ticks_.refresh.store(true);
    }
}

DownTimer::RunResult DownTimer::RunNormal(Precision level, const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;

    auto pointer = screen::HidePointerFor(screen_);
    timebase::CountingPhase phase(
        tb, timebase::PhaseSetup{level, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
    display_.SetRaceFlag(true);
    for (int timer = 0; timer < 2; ++timer) {
        if (set_[static_cast<size_t>(timer)]) ShowRemaining(timer, ticks_.slots[timer].remaining.load());
    }
    display_.SetRaceFlag(false);
    // Hooked before the clock start: a start key at any moment from here on
    // is taken with its true moment.
    sleptAtStart_ = StartRunClock(phase, machine, continued, {&countDownHook_, &startWaitHook_}, {&continuedTick_});
    if (continued != nullptr) {
        // The starts and zeros the run had are taken again, in their order,
        // the zeros without their beep (it was heard); the first start puts
        // the running key action in.
        for (const RunEvent journalled : RunEvents(*continued, EventFigure::None)) {
            const uint8_t event = journalled.key;
            const TimeValue moment = journalled.moment;
            if (event == kZeroEvent[0] || event == kZeroEvent[1]) {
                const int timer = event == kZeroEvent[0] ? 0 : 1;
                CountDownSlot& slot = ticks_.slots[timer];
                slot.counting.store(false);
                slot.reachedZero.store(true);
                TimerAtZero(timer, false);
                continue;
            }
            const PostedKey taken{event, moment, 0};
            // What the key action did at that key, before the running key
            // action goes in.
            const std::array<bool, 2> starts = StartsOf(taken);
            for (size_t timer = 0; timer < 2; ++timer) {
                if (!starts[timer]) continue;
                startedInHook_[timer].store(true);
                (timer == 0 ? view_.startMoment : view_.startMoment2).store(moment);
                ticks_.slots[timer].counting.store(true);
            }
            StartKey(taken, phase);
        }
    }
    ++runs_;

    DownRunStages stages(*this, phase, level);
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended
               ? RunResult::Finished
               : RunResult::Escaped;
}

// ---- Game mode ----

void DownTimer::GameStart(TimeValue moment) {
    game_.reachedZero.store(false);
    game_.timeout.store(false);
    view_.running1.store(true);
    display_.ShowStamp(moment);
    SetBar(kDownStart1, false);
    SetBar(kDownStart2, true);
}

void DownTimer::GameTimeout() {
    game_.timeout.store(true);
    screen_.PutCommandBar(kMarkerLabel, &kWorkArea, kMarkerRow, kMarkerColumn, kBarAttr, 0x00, 0xF0);
    SetBar(kDownStart2, false);
    SetBar(kDownBoth, true);
}

void DownTimer::GameRestart() {
    game_.timeout.store(false);
    screen_.PutString(kMarkerBlanks, &kWorkArea, kMarkerRow, kMarkerColumn, screen::kWindowAttr, kTextMono);
    screen_.PutString(kMarkerBlanks, &kWorkArea, kMarkerRow + 1, kMarkerColumn, screen::kWindowAttr, kTextMono);
    SetBar(kDownStart2, true);
    SetBar(kDownBoth, false);
}

void DownTimer::JournalGame(uint8_t event, TimeValue figure, bool begin) {
    RunJournalRecord& r = journalRecord_;
    if (begin) {
        r = NewRunJournal(context_, RunKind::Down, Precision::Low, sleptAtStart_, figure);
        r.texts["EVENT1"] = std::string(texts_[0].Text());
        r.figures["SET1"] = setTimes_[0].load() / kUnitsPerSecond;
        r.figures["GAME"] = 1;
        ClearRunEvents(r);
    }
    JournalEvent(event, figure);
}

DownTimer::RunResult DownTimer::RunGame(const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;

    auto pointer = screen::HidePointerFor(screen_);
    timebase::CountingPhase phase(
        tb, timebase::PhaseSetup{Precision::Low, timebase::PhaseTicks::Timer, timebase::PhaseMasks::Level});
    display_.SetRaceFlag(true);
    ShowRemaining(0, game_.remaining.load());
    display_.SetRaceFlag(false);
    ++runs_;

    // The clock start has no dead time: keys typed since the set-up are the
    // run's own.
    sleptAtStart_ = StartRunClock(phase, machine, continued, {&gameHook_}, {&gameHook_});
    bool started = false, zeroHeard = false;  // a continued clock's
    if (continued != nullptr) {
        // The clock went on from the old start, stopped (the game clock
        // counts nothing while its timeout flag is set); the start, timeouts
        // and restarts are taken again, in their order, and a clock that ran
        // has then the time left that the unbroken clock's ticks have left
        // (each subtracted its increment, the clock's advance).
        TimeValue base = setTimes_[0].load(), from = 0;
        for (const RunEvent taken : RunEvents(*continued, EventFigure::None)) {
            const uint8_t event = taken.key;
            const TimeValue figure = taken.moment;
            if (event == timebase::kMailS) {
                started = true;
                from = figure;
                GameStart(figure);
            } else if (event == timebase::kMailT) {
                base = figure;
                GameTimeout();
            } else if (event == kMailR) {
                from = figure;
                GameRestart();
            } else if (event == kZeroEvent[0]) {
                zeroHeard = true;
            }
        }
        const bool running = !game_.timeout.load();
        game_.timeout.store(true);
        game_.remaining.store(base);
        // A clock in its timeout shows what its last tick left.
        if (started && !running && !zeroHeard) ShowRemaining(0, UntilZero(base));
        if (running) {
            const TimeValue elapsed = tb.state.runningClock.load() - from;
            game_.reachedZero.store(elapsed > base);
            game_.remaining.store(base - elapsed);
            game_.refresh.store(true);
            game_.timeout.store(false);
        }
        if (zeroHeard) game_.reachedZero.store(true);
    }
    DownGameStages stages(*this, phase, started, zeroHeard);

    // A continued clock has been started.
    const RunStart start = started ? RunStart::Continued : RunStart::StartKey;
    return TimeRunSkeleton(phase, machine, journal_, stages, start) == RunOutcome::Ended ? RunResult::Finished
                                                                                         : RunResult::Escaped;
}

// ---- After the run ----

bool DownTimer::Finished() {
    screen::CommandBarPanel panel(context_.input, bars_);
    // The callback lets the event texts be changed once the results stand. EventEntry puts its own
    // bar in the Command Bar area, so that area is saved around it. The journal is not brought up
    // to date with these texts, since RunsFrom removes it after this wait.
    const bool again = WaitAfterRun(context_.input, panel, {kDownEscape, kDownInfo, kDownDoAgain}, [&] {
        EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { EventEntry(); });
    });
    return LeaveAfterRun(screen_, again);
}

}  // namespace timers
