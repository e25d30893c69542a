/*
 * Runs timed games of four quarters: the warning question, the text entry and the choice of
 * quarter lead into a timed run and its results, and Do Again loops back. During a run the tick
 * hook counts the remaining time down while the foreground draws it. The two share the atomics in
 * clock_, so the foreground sets the remaining time with the timeout flag up and a late tick
 * finished. GameStages decides when a change happens; the methods here draw it, correct the clock
 * to the change's own moment and add it to the journal record. A continued game replays those
 * events through the same drawing methods, then catches up.
 */
#include "timers/GameTimer.h"

#include "calibration/PrecisionSelector.h"
#include "calibration/SynchronizeClock.h"
#include "core/Layouts.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "timers/GameStages.h"
#include "timers/RunEvents.h"
#include "timers/RunSkeleton.h"
#include "timers/TextEntry.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using timebase::PostedKey;
using timebase::Precision;

using pc::scan::kScanD;
using pc::scan::kScanEnter;
using pc::scan::kScanEsc;
using pc::scan::kScanI;
using pc::scan::kScanLeft;
using pc::scan::kScanR;
using pc::scan::kScanRight;
using pc::scan::kScanS;
using pc::scan::kScanT;

// ---- The top bar (right-panel position) ----

constexpr char kBlankBar[] = "                                                        ";  // 56
constexpr uint8_t kBarClearAttr = 0x17, kBarClearMono = 0x07;
constexpr uint8_t kTitleColumn = 2, kTitleAttr = 0x1F, kTitleMono = 0x0F;

// ---- The game screen (work area positions) ----

constexpr uint8_t kHeadingRow = 1, kHeadingColumn = 23;
// Indexed by quarter_, 0 to 3. The labels are equally wide, so redrawing one in the other
// attribute covers it completely.
constexpr const char* kQuarterLabels[kQuarters] = {" 1st Quarter ", " 2nd Quarter ", " 3rd Quarter ", " 4th Quarter "};
// A quarter's area: the 2nd and 4th to the right of the 1st and 3rd, the
// 3rd and 4th below the 1st and 2nd.
constexpr uint8_t kQuarterRowOffset = 5, kQuarterColumnOffset = 28;
constexpr uint8_t kLabelRow = 3, kLabelColumn = 1;
constexpr uint8_t kStartRow = 4, kStopRow = 5, kTotalRow = 6, kValueColumn = 14;
constexpr Label kQuarterTexts[] = {
    {"Start Time:", kStartRow, 2}, {"Stop Time:", kStopRow, 3}, {"Total Time:", kTotalRow, 2}};
constexpr uint8_t kCurrentAttr = 0xF1, kCurrentMono = 0xF0;

constexpr uint8_t kTextRow = 13, kTextLabelColumn = 2, kTextColumn = 8;
constexpr Label kRemainingTexts[] = {
    {"Game:", kTextRow, kTextLabelColumn}, {"Time Remaining:", 15, 2}, {"Minutes ", 15, 19}, {"Seconds ", 15, 28}};
constexpr uint8_t kRemainingRow = 16, kMinutesColumn = 22, kSecondsColumn = 29, kFractionColumn = 31;

// The markers (drawn as active Command Bars) and what blanks them with
// their shadows.
constexpr uint8_t kMarkerRow = 15;
constexpr uint8_t kTimeoutColumn = 40, kWarningColumn = 37;
constexpr char kTimeoutLabel[] = " Timeout ";
constexpr char kWarningLabel[] = " Two Min. Warning ";
// Starts at the warning's column: the 18 characters of the longer label and one column of shadow
// make 19. Columns 37 to 55 also cover the Timeout marker, which starts at 40.
constexpr char kMarkerBlanks[] = "                   ";  // 19

// The total takes the markers' place on the screen. The restart after a timeout or a warning stop
// has blanked that place by the time the game ends.
constexpr uint8_t kTotalGameRow = 15, kTotalGameColumn = 38;
constexpr uint8_t kTotalGameValueColumn = 40, kNotAvailableColumn = 39;


// ---- The Command Bars (Command Bar area positions) ----

constexpr uint8_t kBarAttr = 0x74;
// The order is that of the kGame... bar indices: SetBar and the panels address a bar by its
// position here, so a bar moved in this table must move in the indices too.
constexpr BarSpec kRunBars[kGameTimerBars] = {
    {"  S\xFFqtart   ", 1, 7, kScanS, true},
    {" T\xFFqimeout  ", 1, 23, kScanT, true},
    {" R\xFFqestart  ", 1, 39, kScanR, true},
    {"   I\xFFqnfo   ", 3, 7, kScanI, true},
    {" D\xFFqo Again ", 3, 23, kScanD, true},
    {"  Esc\xFFq"
     "ape  ",
     3, 39, kScanEsc, false},
};

// The starting-quarter selection: its heading and four bars.
constexpr uint8_t kSelectHeadingRow = 1, kSelectHeadingColumn = 16;
// The values are positions in kSelectBarSpecs, and SelectQuarter compares them with what the panel
// reports as fired. Keep both in the same order.
enum SelectBar : uint8_t { kSelectPrevious = 0, kSelectNext, kSelectEnter, kSelectEscape, kSelectBars };
constexpr BarSpec kSelectBarSpecs[kSelectBars] = {
    {"   \x11\x11\xC4\xC4   ", 3, 3, kScanLeft, false},
    {"   \xC4\xC4\x10\x10   ", 3, 17, kScanRight, false},
    {"   \x11\xC4\xC4\xD9   ", 3, 31, kScanEnter, false},
    {"  Esc\xFFq"
     "ape  ",
     3, 45, kScanEsc, false},
};
constexpr uint8_t kArrowBarAttr = 0x71;

// ---- The warning question (dialog box positions) ----

constexpr char kQuestion1[] = "Use Two Minute Warning";
constexpr char kQuestion2[] = "in 2nd and 4th Quarters?";
constexpr uint8_t kQuestion1Column = 7, kQuestion2Column = 6;

// Maps a row given for the 1st quarter to the same row of another quarter. Quarters count from 0,
// so the 4th (3) has its start time at row 4 + 1 * 5 = 9 and, by QuarterColumn, at column 14 + 1 *
// 28 = 42.
uint8_t QuarterRow(int quarter, uint8_t row) { return static_cast<uint8_t>(row + (quarter / 2) * kQuarterRowOffset); }
uint8_t QuarterColumn(int quarter, uint8_t column) {
    return static_cast<uint8_t>(column + (quarter % 2) * kQuarterColumnOffset);
}

// Writes the last two decimal digits, with a leading zero: 7 gives "07" and 105 gives "05". It
// adds no terminator; the caller's buffer must hold one.
void TwoDigits(char* out, uint64_t value) {
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

GameTimer::GameTimer(const context::ScreenContext& context)
    : context_(context),
      screen_(context.input.GetScreen()),
      dateEntry_(context.input, entryState_),
      beep_(context.machine, context.input.Flags()),
      clock_(context.machine),
      journal_(context.machine, context.paths.runJournal) {
    // The bars live as long as the timer, because the run, the panel between quarters and the
    // panel after the game all work on the same array and its enabled flags.
    MakeBars(kRunBars, bars_, &kCommandBarArea, kBarAttr);
    // Kept as a member because Run hands out its address: the hook must outlive the counting phase
    // that calls it.
    clockHook_ = clock_.Hook();
}

// ---- The Game Timer ----

void GameTimer::RunGameTimer() {
    DrawTopBar();
    const timebase::CalibrationRecord& calibration = context_.calibration;
    // Without low-precision timing data there is no increment to count with, so the timer stops
    // here, before the user is asked anything.
    if (!calibration.HasTimingData(Precision::Low)) {
        ReportNoCalibration(context_.dos, Precision::Low);
        lastEnd_ = GameRunEnd::NoCalibration;
        return;
    }

    calibration::ClockSynchronizer synchronizer(context_.machine, context_.input, dateEntry_, context_.clock,
                                                context_.currentDate);
    if (calibration::SyncAbandons(synchronizer.SynchronizeClock())) {
        lastEnd_ = GameRunEnd::Abandoned;
        return;
    }
    // The synchronization screen may have used the top bar.
    DrawTopBar();

    context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                        calibration.SecondsPerTick(Precision::Medium));
    GamesFrom(nullptr);
}

// Takes up a game from its journal without the calibration check or the clock synchronization. The
// journal is resumed and its record copied first, so that later changes are added to the old
// events and the same journal is updated or removed at the end.
void GameTimer::ContinueRun(const ContinuedRun& run) {
    journal_.Resume(run.held, run.sequence);
    journalRecord_ = run.record;
    DrawTopBar();
    // The game clock counts with the increment the game started with.
    context_.timeBase.SetTickIncrements(run.record.increment, context_.calibration.SecondsPerTick(Precision::Medium));
    // The replay reads this copy, while journalRecord_ can gain a new event as soon as CatchUp
    // finds that the clock has stopped meanwhile.
    const RunJournalRecord continued = run.record;
    GamesFrom(&continued);
}

// Plays games until one is left, and sets lastEnd_ on each way out. A non-null record applies to
// the first pass alone: it replaces the question, the text entry and the choice of quarter. After
// that run the pointer is cleared, so Do Again starts an ordinary game.
void GameTimer::GamesFrom(const RunJournalRecord* continued) {
    const timebase::CalibrationRecord& calibration = context_.calibration;
    for (;;) {
        if (continued == nullptr) {
            // Leaving at the question needs no RemoveDivider: the divider is first drawn by
            // NewGame, and Finished has already taken it off before a Do Again.
            if (!AskWarning()) {
                lastEnd_ = GameRunEnd::Abandoned;
                return;
            }
            NewGame(0, clock_.warningEnabled.load(), "");
        } else {
            context_.input.Flags().helpTopic = kGameTimerHelpTopic;
            // The recorded quarter is limited before the cast, since it becomes an index into the
            // labels and times: a figure of 9 would give 3, the 4th quarter.
            NewGame(static_cast<int>(std::min<uint64_t>(continued->Figure("FIRST"), 3)),
                    continued->Figure("WARNING") != 0, continued->Text("GAME"));
        }
        if (continued == nullptr) {
            GameTextEntry();
            if (!SelectQuarter()) {
                RemoveDivider(screen_);
                lastEnd_ = GameRunEnd::SelectionQuit;
                return;
            }
        } else {
            const TextField field = FieldOf(text_, kGameTextWidth, kTextRow, kTextColumn);
            ShowEnteredFields(screen_, std::span(&field, 1), kWorkAreaEntry);
            // The Command Bar area as the entry and the quarter's choice leave it.
            screen_.ClearWindow(kCommandBarArea);
        }
        const RunResult result = Run(continued);
        continued = nullptr;
        if (result == RunResult::Escaped) {
            RemoveDivider(screen_);
            lastEnd_ = GameRunEnd::Discarded;
            return;
        }
        const bool again = Finished();
        // Do Again or Escape after the results: the game is over.
        journal_.Remove();
        if (!again) {
            RemoveDivider(screen_);
            lastEnd_ = GameRunEnd::Finished;
            return;
        }
        // A continued game counted with the increment from its journal. The next game is a new one
        // and counts with the present calibration.
        context_.timeBase.SetTickIncrements(calibration.SecondsPerTick(Precision::Low),
                                            calibration.SecondsPerTick(Precision::Medium));
    }
}

// Puts the state of a game back to its beginning and draws the empty screen. quarter_ has to be
// set before DrawGameScreen, which marks the current quarter by it. The clock's own copy of the
// quarter follows later, in StartQuarter, once the user has chosen.
void GameTimer::NewGame(int firstQuarter, bool warning, std::string_view text) {
    clock_.warningEnabled.store(warning);
    quarter_ = firstQuarter;
    gameStart_ = 0;
    gameStartKnown_ = false;
    times_ = {};
    warningHandled_ = false;
    clock_.Reset(kQuarterTime);
    clock_.quarter.store(0);
    text_.Set(text, kGameTextWidth);
    screen_.ClearWindow(kWorkArea);
    DrawGameScreen();
    ShowRemaining(kQuarterTime);
}

// Sets the flags directly and draws the bars once, instead of drawing each through SetBar. Before
// the first quarter just Start and Escape apply; the changes of the game switch the others.
void GameTimer::DrawRunBars() {
    for (int i = 0; i < kGameTimerBars; ++i)
        bars_[static_cast<size_t>(i)].enabled = i == kGameStart || i == kGameEscape;
    DrawBars();
}

void GameTimer::DrawTopBar() {
    using calibration::kSelectorRow;
    using calibration::kSelectorWindow;
    screen_.PutString(kBlankBar, &kSelectorWindow, kSelectorRow, 1, kBarClearAttr, kBarClearMono);
    screen_.PutString("Computer Chronograph", &kSelectorWindow, kSelectorRow, kTitleColumn, kTitleAttr, kTitleMono);
    // The title alone: the clock line stays off during the game.
    context_.shell.SetClockLineShown(false);
}

// Returns false when the user leaves the question, with the warning setting untouched. Otherwise
// the answer goes into clock_, from where GamesFrom passes it on to NewGame.
bool GameTimer::AskWarning() {
    context_.input.Flags().helpTopic = kGameTimerHelpTopic;
    screen_.ClearWindow(kWorkArea);
    const screen::WindowRecord box =
        screen::MakeWindow(screen::kDialogTop, screen::kDialogLeft, screen::kDialogBottom, screen::kDialogRight,
                           screen::kDialogAttr, screen::kDialogAttr, screen::kSingleFrame, questionSave_.data());
    screen_.OpenWindow(box, true, 0x00);
    screen_.PutString(kQuestion1, &box, 2, kQuestion1Column, screen::kDialogTitleAttr, screen::kDialogMono);
    screen_.PutString(kQuestion2, &box, 3, kQuestion2Column, screen::kDialogTitleAttr, screen::kDialogMono);
    // Keys typed ahead must not answer a question the user has not seen yet.
    context_.input.FlushKeyboard();
    const screen::YesNoAnswer answer = screen::AskYesNo(context_.input, box, kWorkArea);
    if (answer == screen::YesNoAnswer::Escape || answer == screen::YesNoAnswer::Quit) return false;
    clock_.warningEnabled.store(answer == screen::YesNoAnswer::Yes);
    return true;
}

void GameTimer::DrawQuarterLabel(int quarter, bool current) {
    screen_.PutString(kQuarterLabels[quarter], &kWorkArea, QuarterRow(quarter, kLabelRow),
                      QuarterColumn(quarter, kLabelColumn), current ? kCurrentAttr : screen::kWindowAttr,
                      current ? kCurrentMono : kTextMono);
}

void GameTimer::DrawGameScreen() {
    screen_.PutString("Game Timer", &kWorkArea, kHeadingRow, kHeadingColumn, screen::kWindowAttr, kTextMono);
    for (int quarter = 0; quarter < kQuarters; ++quarter) {
        DrawQuarterLabel(quarter, quarter == quarter_);
        DrawLabels(screen_, kQuarterTexts, QuarterRow(quarter, 0), screen::kWindowAttr, kTextMono, &kWorkArea,
                   QuarterColumn(quarter, 0));
    }
    DrawLabels(screen_, kRemainingTexts, 0, screen::kWindowAttr, kTextMono);
    DrawDivider(screen_);
}

void GameTimer::GameTextEntry() {
    const TextField field = FieldOf(text_, kGameTextWidth, kTextRow, kTextColumn);
    EditTextFields(context_.input, context_.editor, std::span(&field, 1), kWorkAreaEntry);
    screen_.ClearWindow(kCommandBarArea);
}

// Moves the marked quarter with the arrows until Enter accepts it or Escape gives up (false). The
// choice is made in quarter_ itself, so NewGame must have set and drawn it before.
bool GameTimer::SelectQuarter() {
    screen::Input& input = context_.input;
    screen_.ClearWindow(kCommandBarArea);
    screen_.PutString("Select Starting Quarter", &kCommandBarArea, kSelectHeadingRow, kSelectHeadingColumn,
                      screen::kWindowAttr, kTextMono);
    std::array<screen::CommandBar, kSelectBars> bars{};
    MakeBars(kSelectBarSpecs, bars, &kCommandBarArea, kArrowBarAttr, true);
    // MakeBars gave all four bars the arrow attribute; Escape gets the one it has on the run's
    // bars.
    bars[kSelectEscape].colourAttr = kBarAttr;
    screen::CommandBarPanel panel(input, bars);
    panel.DrawAll();
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        const int fired = panel.Handle(event);
        if (fired == kSelectEscape) {
            screen_.ClearWindow(kCommandBarArea);
            return false;
        }
        if (fired == kSelectEnter || (!event.IsMouse() && event.key == keys::kKeypadEnter)) break;
        if (fired == kSelectPrevious || fired == kSelectNext) {
            DrawQuarterLabel(quarter_, false);
            // Wraps at both ends. kQuarters is added before subtracting so that the value stays
            // positive: Previous from the 1st quarter gives (0 + 4 - 1) % 4 = 3, the 4th.
            quarter_ = fired == kSelectNext ? (quarter_ + 1) % kQuarters : (quarter_ + kQuarters - 1) % kQuarters;
            DrawQuarterLabel(quarter_, true);
        }
    }
    screen_.ClearWindow(kCommandBarArea);
    return true;
}

// ---- The run ----

void GameTimer::SetBar(int index, bool enabled) { DrawBar(screen_, bars_[static_cast<size_t>(index)], enabled); }

void GameTimer::DrawBars() { timers::DrawBars(screen_, bars_); }

// Splits a time into the three texts ShowRemaining places separately. Hundredths are cut off, not
// rounded, so the display does not show more time than is left. 125.5 seconds give "02", "05" and
// the separator with "50".
GameClockTexts GameClockOf(TimeValue t, const core::Separators& separators) {
    const uint64_t seconds = t / kUnitsPerSecond;
    const uint64_t hundredths = (t % kUnitsPerSecond) / (kUnitsPerSecond / 100);
    GameClockTexts texts;
    TwoDigits(texts.minutes, seconds / 60);
    TwoDigits(texts.seconds, seconds % 60);
    texts.fraction[0] = separators.decimal;
    TwoDigits(texts.fraction + 1, hundredths);
    return texts;
}

void GameTimer::ShowRemaining(TimeValue t) {
    const GameClockTexts texts = GameClockOf(t, context_.separators);
    screen_.PutString(texts.minutes, &kWorkArea, kRemainingRow, kMinutesColumn, kValueAttr, kValueMono);
    screen_.PutString(texts.seconds, &kWorkArea, kRemainingRow, kSecondsColumn, kValueAttr, kValueMono);
    screen_.PutString(texts.fraction, &kWorkArea, kRemainingRow, kFractionColumn, kValueAttr, kValueMono);
}

// Sets the clock's flag as well as the display. With false the ticks subtract again from the first
// line on, so the caller must have stored the remaining time and the run's starting point before.
void GameTimer::ShowTimeout(bool on) {
    clock_.timeout.store(on);
    DrawTimeout(on);
}

// The display half of a timeout, apart from the flag, so that RestoreGame can replay a timeout
// without letting the clock run. Timeout and Restart exclude each other: one bar is enabled when
// the other is not.
void GameTimer::DrawTimeout(bool on) {
    if (on) {
        screen_.PutCommandBar(kTimeoutLabel, &kWorkArea, kMarkerRow, kTimeoutColumn, kBarAttr, 0x00, 0xF0);
    } else {
        ClearMarker();
    }
    SetBar(kGameTimeout, !on);
    SetBar(kGameRestart, on);
}

void GameTimer::ClearMarker() {
    // Two rows: the marker's own and the one below, which holds its shadow.
    for (uint8_t row = kMarkerRow; row <= kMarkerRow + 1; ++row) {
        screen_.PutString(kMarkerBlanks, &kWorkArea, row, kWarningColumn, screen::kWindowAttr, kTextMono);
    }
}

void GameTimer::ServeClock() { context_.input.GetServices().UpdateClock(); }

// Stops the subtraction and waits until a running tick is surely done. The loop ends when the
// running clock moves, so this may be called only while the counting phase ticks; it takes up to
// about one tick.
void GameTimer::StopClockForStore(timebase::TimeBase& tb) {
    clock_.timeout.store(true);
    // A tick that found the clock running just before may still be
    // subtracting; once the running clock has moved on, it has finished, and
    // the remaining time is the foreground's to set.
    const TimeValue seen = tb.state.runningClock.load();
    while (tb.state.runningClock.load() == seen) context_.machine.IdleForTick(pc::kIrqRtc);
}

// Puts the remaining time to what it was at the key, however late the key was read. With 600
// seconds left when the clock last began to run and T pressed 10 seconds later, 590 remain, even
// if the ticks have already gone on to 589.9.
void GameTimer::StopClockAt(timebase::TimeBase& tb, TimeValue moment) {
    StopClockForStore(tb);
    // One increment for each tick after the clock began to run, up to the
    // key (the ticks after it subtracted what is given back here).
    const TimeValue played = moment - runFrom_;
    // The minimum keeps the result at zero when more time has passed than was left.
    const TimeValue remaining = runFromRemaining_ - std::min(played, runFromRemaining_);
    // Equal values mean that no tick after the key was subtracted, so the flags and the display
    // are already right.
    if (remaining == clock_.remaining.load()) return;
    clock_.remaining.store(remaining);
    // A warning or zero the later ticks reached had not come at the key.
    if (remaining > kTwoMinutes) clock_.warningRaised.store(false);
    // Left standing, a zero that came after the key would make the next Refresh end the quarter in
    // spite of the timeout.
    if (remaining > 0) clock_.reachedZero.store(false);
    clock_.refresh.store(true);
}

// Starts the current quarter at the moment of the key, not at the moment it is handled. If S is
// handled 0.3 seconds after it was pressed, the quarter begins with 0.3 seconds already
// subtracted.
void GameTimer::StartQuarter(timebase::TimeBase& tb, TimeValue now) {
    clock_.warningRaised.store(false);
    clock_.quarter.store(static_cast<uint8_t>(quarter_));
    ShowQuarterStart(now);
    // The clock has run since the key: the ticks after it count too (no
    // tick subtracts while the clock is stopped, so the foreground may set it).
    const TimeValue since = tb.state.runningClock.load() - now;
    const TimeValue remaining = clock_.remaining.load();
    // The moment and the time left at it are the base for StopClockAt, ZeroMoment and CatchUp.
    // They hold the full time at the key, before the late ticks are taken off.
    runFrom_ = now;
    runFromRemaining_ = remaining;
    clock_.remaining.store(remaining - std::min(since, remaining));
    // Comes last: from here on the ticks subtract, and the remaining time and the quarter they
    // work with must be in place.
    clock_.timeout.store(false);
}

// Records and draws a start without touching the game clock, so that it serves a live start and
// the replay alike.
void GameTimer::ShowQuarterStart(TimeValue now) {
    warningHandled_ = false;
    // The total game time needs the start of the 1st quarter. A game begun in a later one leaves
    // gameStartKnown_ false, and GameOver then shows "Not Available".
    if (quarter_ == 0) {
        gameStart_ = now;
        gameStartKnown_ = true;
    }
    QuarterTimes& times = times_[static_cast<size_t>(quarter_)];
    times.start = now;
    times.started = true;
    const records::StampTexts stamp = records::MakeStamp(ClockStartOf(context_.timeBase), now, 2, context_.separators);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, QuarterRow(quarter_, kStartRow),
                      QuarterColumn(quarter_, kValueColumn), kValueAttr, kValueMono);
    SetBar(kGameStart, false);
    SetBar(kGameTimeout, true);
}

// Stops the clock at the two-minute warning. The tick that raises it may leave slightly less than
// 2:00, so the time is set to exactly that. warningHandled_ goes up first and keeps Refresh from
// acting on the same warning again after the restart.
void GameTimer::WarningStop(timebase::TimeBase& tb, TimeValue moment) {
    warningHandled_ = true;
    StopClockForStore(tb);
    clock_.remaining.store(kTwoMinutes);
    // ShowWarningStop draws the 2:00 itself, so a redraw still pending from the ticks is dropped.
    clock_.refresh.store(false);
    ShowWarningStop();
    beep_.Start();
    JournalChange(kChangeWarning, moment, kTwoMinutes);
}

// Leaves the bars as a timeout does, so R ends both kinds of stop in the same way and clears
// either marker.
void GameTimer::ShowWarningStop() {
    ShowRemaining(kTwoMinutes);
    SetBar(kGameTimeout, false);
    SetBar(kGameRestart, true);
    screen_.PutCommandBar(kWarningLabel, &kWorkArea, kMarkerRow, kWarningColumn, kBarAttr, 0x00, 0xF0);
}

// Ends the quarter at the given moment and returns whether another follows. The next quarter's
// time is loaded here already, while the clock stands, so that StartQuarter finds it.
bool GameTimer::EndQuarter(timebase::TimeBase& tb, TimeValue stop) {
    clock_.timeout.store(true);
    beep_.Start();
    const bool more = ShowQuarterEnd(stop);
    if (more) {
        // The wait comes before the stores: a tick still at work could otherwise change the new
        // time or raise the zero again, and the next quarter would end as soon as it started.
        StopClockForStore(tb);
        clock_.remaining.store(kQuarterTime);
        clock_.reachedZero.store(false);
        clock_.refresh.store(false);
    }
    // Written after ShowQuarterEnd, which has already moved on: the record's QUARTER figure then
    // names the quarter to come, except after the 4th, where it stays.
    JournalChange(kChangeEnd, stop, 0);
    return more;
}

// Records and draws the stop and, unless it was the 4th quarter, moves quarter_ and the mark to
// the next. Like ShowQuarterStart it leaves clock_ alone, so the replay can use it.
bool GameTimer::ShowQuarterEnd(TimeValue stop) {
    QuarterTimes& times = times_[static_cast<size_t>(quarter_)];
    times.stop = stop;
    times.stopped = true;
    const records::StampTexts stamp =
        records::MakeStamp(ClockStartOf(context_.timeBase), times.stop, 2, context_.separators);
    screen_.PutString(stamp.time.c_str(), &kWorkArea, QuarterRow(quarter_, kStopRow),
                      QuarterColumn(quarter_, kValueColumn), kValueAttr, kValueMono);
    // The wall-clock time of the quarter, timeouts and the warning stop included.
    const TimeValue total = times.stop - times.start;
    const uint64_t seconds = total / kUnitsPerSecond;
    // Eleven characters and the terminator, which comes from the zero fill because TwoDigits
    // writes none. A total of 3725.5 seconds gives hours 01, minutes 02, seconds 05 and hundredths
    // 50.
    char text[12] = {};
    TwoDigits(text, (seconds / 3600) % 100);
    text[2] = context_.separators.time;
    TwoDigits(text + 3, (seconds / 60) % 60);
    text[5] = context_.separators.time;
    TwoDigits(text + 6, seconds % 60);
    text[8] = '.';
    TwoDigits(text + 9, (total % kUnitsPerSecond) / (kUnitsPerSecond / 100));
    screen_.PutString(text, &kWorkArea, QuarterRow(quarter_, kTotalRow), QuarterColumn(quarter_, kValueColumn),
                      kValueAttr, kValueMono);

    // Returns before quarter_ is raised, so it stays a valid index after the last quarter.
    if (quarter_ == kQuarters - 1) return false;
    SetBar(kGameStart, true);
    SetBar(kGameTimeout, false);
    DrawQuarterLabel(quarter_, false);
    ++quarter_;
    DrawQuarterLabel(quarter_, true);
    ShowRemaining(kQuarterTime);
    return true;
}

// ---- The journal ----

void GameTimer::BeginJournal(TimeValue moment) {
    RunJournalRecord& r = journalRecord_;
    // A fresh record for each game, so nothing of an earlier game remains in it. This must come
    // before the first JournalChange, whose event would otherwise be lost with the old record.
    r = NewRunJournal(context_, RunKind::Game, Precision::Low, sleptAtStart_, moment);
    r.figures["WARNING"] = clock_.warningEnabled.load() ? 1 : 0;
    // The starting quarter, not the current one: a continued game is set up from it, and the
    // replayed events then lead on to the quarter that was being played.
    r.figures["FIRST"] = static_cast<uint64_t>(quarter_);
    ClearRunEvents(r);
    r.texts["GAME"] = std::string(text_.Text());
}

// Adds the event to the record in memory and does not write the journal itself. left is the game
// time at the moment of the change; for a start or restart that is the time before any late ticks
// were taken off, which is the base RestoreGame needs.
void GameTimer::JournalChange(uint8_t change, TimeValue moment, TimeValue left) {
    RunJournalRecord& r = journalRecord_;
    AppendRunEvent(r, EventFigure::Left, {change, moment, left});
    // The quarters' times so far, as the screen shows them.
    r.figures["QUARTER"] = static_cast<uint64_t>(quarter_);
    static constexpr const char* kStartNames[kQuarters] = {"Q1START", "Q2START", "Q3START", "Q4START"};
    static constexpr const char* kStopNames[kQuarters] = {"Q1STOP", "Q2STOP", "Q3STOP", "Q4STOP"};
    for (size_t q = 0; q < kQuarters; ++q) {
        // A quarter that was skipped or not yet reached gets no figure, so a missing start is not
        // mistaken for a start at 0.
        if (times_[q].started) r.figures[kStartNames[q]] = times_[q].start;
        if (times_[q].stopped) r.figures[kStopNames[q]] = times_[q].stop;
    }
}

// Replays the recorded changes through the drawing methods, without beeps or new journal entries,
// and returns the state they lead to. An event that does not fit the state is passed over, such as
// a restart without a stop. A start with 900 seconds left followed by a timeout at 600 ends as
// Stopped with 600 on the clock.
GameAt GameTimer::RestoreGame(const RunJournalRecord& continued) {
    GameAt at = GameAt::Ready;
    TimeValue stoppedAt = 0;  // the time left in a timeout or the warning stop
    for (const RunEvent event : RunEvents(continued, EventFigure::Left)) {
        if (at == GameAt::Over) break;
        const uint8_t change = event.key;
        const TimeValue moment = event.moment, left = event.figure;
        if (change == kChangeStart && (at == GameAt::Ready || at == GameAt::Between)) {
            ShowQuarterStart(moment);
            runFrom_ = moment;
            runFromRemaining_ = left;
            at = GameAt::Running;
        } else if (change == kChangeTimeout && at == GameAt::Running) {
            DrawTimeout(true);
            ShowRemaining(left);
            stoppedAt = left;
            at = GameAt::Stopped;
        } else if (change == kChangeRestart && at == GameAt::Stopped) {
            DrawTimeout(false);
            runFrom_ = moment;
            runFromRemaining_ = left;
            at = GameAt::Running;
        } else if (change == kChangeWarning && at == GameAt::Running) {
            warningHandled_ = true;
            ShowWarningStop();
            stoppedAt = kTwoMinutes;
            at = GameAt::Stopped;
        } else if (change == kChangeEnd && at == GameAt::Running) {
            at = ShowQuarterEnd(moment) ? GameAt::Between : GameAt::Over;
        }
    }
    // Stopped until the clock goes on: the ticks subtract nothing meanwhile.
    clock_.timeout.store(true);
    // For a running clock this is the time at its last start or restart; CatchUp takes off what
    // has passed since.
    clock_.remaining.store(at == GameAt::Running   ? runFromRemaining_
                           : at == GameAt::Stopped ? stoppedAt
                                                   : kQuarterTime);
    clock_.reachedZero.store(false);
    clock_.refresh.store(false);
    clock_.quarter.store(static_cast<uint8_t>(quarter_));
    // ShowQuarterStart lowers warningHandled_, so this tells whether the warning of the quarter
    // now under way has already been given.
    clock_.warningRaised.store(warningHandled_);
    return at;
}

// With an increment of 10 and 95 left, nine ticks leave 5 and the tenth finds too little: 95 / 10
// + 1 = 10 ticks. With exactly 100 left it is the eleventh, since the tenth still subtracts a
// whole increment. The increment must not be zero.
TimeValue GameTimer::ZeroMoment(TimeValue increment) const {
    // Zero comes at the tick that finds less than one increment left: the
    // quarter stops there, however late the foreground sees it.
    return runFrom_ + (runFromRemaining_ / increment + 1) * increment;
}

// Brings a clock that was running when the game was left up to the present. A warning or a zero
// passed meanwhile takes effect at its own tick, not now; otherwise the clock goes on with what is
// left. RestoreGame must have run before, as it sets the base and stops the clock.
GameAt GameTimer::CatchUp(timebase::TimeBase& tb) {
    // Read while the clock is stopped: no tick subtracts meanwhile. Each
    // tick since the clock began to run subtracted one increment, the
    // running clock's advance.
    const TimeValue increment = tb.LowIncrement();
    const TimeValue played = tb.state.runningClock.load() - runFrom_;
    const TimeValue from = runFromRemaining_;
    const TimeValue left = from - std::min(played, from);
    // Quarters count from 0, so 1 and 3 are the 2nd and the 4th.
    const bool warns = clock_.warningEnabled.load() && (quarter_ == 1 || quarter_ == 3) && !warningHandled_;
    if (warns && left <= kTwoMinutes && increment > 0) {
        // The warning came, at the first tick that left at most 2:00 (the
        // zero cannot come first: the warning is tested at every tick).
        const TimeValue ticks = from > kTwoMinutes ? (from - kTwoMinutes + increment - 1) / increment : 1;
        WarningStop(tb, runFrom_ + ticks * increment);
        return GameAt::Stopped;
    }
    // Strictly more, to agree with ZeroMoment: with exactly as much played as was left, the
    // remaining time is 0 but the zero comes one tick later.
    if (played > from && increment > 0) {
        return EndQuarter(tb, ZeroMoment(increment)) ? GameAt::Between : GameAt::Over;
    }
    clock_.remaining.store(left);
    clock_.refresh.store(true);
    // Last again, after the remaining time is stored, because the ticks resume here.
    clock_.timeout.store(false);
    return GameAt::Running;
}

// Sets up the counting phase, restores a continued game if there is one, and leaves the rest to
// the skeleton, which calls GameStages. The pointer guard and the phase are locals that the stages
// refer to, so both must live until the skeleton returns.
GameTimer::RunResult GameTimer::Run(const RunJournalRecord* continued) {
    timebase::TimeBase& tb = context_.timeBase;
    pc::Machine& machine = context_.machine;

    DrawRunBars();

    auto pointer = screen::HidePointerFor(screen_);
    // The system timer stays on: the time of day and the clock line keep
    // running. Keys come through the BIOS; the keyboard is not hooked.
    timebase::CountingPhase phase(tb, timebase::PhaseSetup{Precision::Low, timebase::PhaseTicks::Timer,
                                                           timebase::PhaseMasks::SystemTimerRunning});
    GameAt at = GameAt::Ready;
    // Each key the BIOS stores from here on keeps its own moment; the clock
    // start has no dead time: keys typed since the set-up are the run's own.
    const RunHooks hooks{.tick = &clockHook_, .biosKeys = true};
    sleptAtStart_ = StartRunClock(phase, machine, continued, hooks, hooks);
    if (continued != nullptr) {
        // The clock went on from the old start (the game clock stopped);
        // the game's changes are taken again, and a clock that ran then
        // catches up.
        at = RestoreGame(*continued);
        if (at == GameAt::Running) {
            at = CatchUp(tb);
            // A stop that came meanwhile is the game's change.
            if (at != GameAt::Running) (void)journal_.Update(journalRecord_);
        }
    }
    ++runs_;

    GameStages stages(*this, phase, pointer, at);
    return TimeRunSkeleton(phase, machine, journal_, stages,
                           continued == nullptr ? RunStart::StartKey : RunStart::Continued) == RunOutcome::Ended
               ? RunResult::GameOver
               : RunResult::Escaped;
}

// Draws the results over the last state of the run. The total reaches from the start of the 1st
// quarter to the stop of the 4th, breaks between quarters included.
void GameTimer::GameOver() {
    DrawQuarterLabel(kQuarters - 1, false);
    screen_.PutString("Total Game Time", &kWorkArea, kTotalGameRow, kTotalGameColumn, screen::kWindowAttr, kTextMono);
    ShowRemaining(0);
    if (!gameStartKnown_) {
        screen_.PutString("Not Available", &kWorkArea, kRemainingRow, kNotAvailableColumn, kValueAttr, kValueMono);
    } else {
        records::IntervalTextField field;
        records::IntervalText(gameStart_, times_[kQuarters - 1].stop, 2, context_.separators, field);
        screen_.PutString(field.c_str(), &kWorkArea, kRemainingRow, kTotalGameValueColumn, kValueAttr, kValueMono);
    }
    // ShowQuarterEnd returns early after the 4th quarter and leaves this bar enabled, so it is
    // switched off here.
    SetBar(kGameTimeout, false);
    SetBar(kGameInfo, true);
    SetBar(kGameDoAgain, true);
}

// Waits at the results and returns true for Do Again. Info edits the game's text over the bar area
// and may be used repeatedly.
bool GameTimer::Finished() {
    screen::Input& input = context_.input;
    screen::CommandBarPanel panel(input, bars_);
    // Keys pressed while the game was ending must not dismiss the results unseen.
    input.FlushKeyboard();
    const bool again = WaitAfterRun(input, panel, {kGameEscape, kGameInfo, kGameDoAgain}, [&] {
        EditOverClearedArea(screen_, CommandBarAreaSaved(barAreaSave_.data()), [&] { GameTextEntry(); });
        // The results keep their journal until they end: with the new text.
        if (journal_.Kept()) {
            journalRecord_.texts["GAME"] = std::string(text_.Text());
            (void)journal_.Update(journalRecord_);
        }
    });
    // The warning question comes next and needs the screen without the game on it. On Escape the
    // caller removes the divider.
    if (again) {
        screen_.ClearWindow(kWorkArea);
        RemoveDivider(screen_);
    }
    return again;
}

}  // namespace timers
