/*
 * Runs a menu with a bar of two choices, Game and Split, above an introduction text, and starts
 * the chosen timer. The entry functions at the end each build a Menu for one visit; its loop turns
 * keys and mouse events into a selection, a run or an exit, and the event that ended it goes back
 * to the caller. The selected choice is the state shared by drawing, marking and running. A
 * continued run goes first and leaves the menu drawn, so the loop then starts without drawing
 * again.
 */
#include "timers/GameSplitMenu.h"

#include <string>

#include "calibration/PrecisionSelector.h"
#include "pc/Keys.h"
#include "timebase/RtcClock.h"
#include "timers/GameTimer.h"
#include "timers/SplitTimer.h"
#include "timers/TimerShared.h"

namespace timers {

namespace {

namespace keys = pc::keys;
using calibration::kSelectorWindow;

// ---- The top bar (right-panel positions) ----

constexpr uint8_t kChoiceRow = calibration::kSelectorRow;
// Counted within the selector window. With the width of 13, Game covers columns 11 to 23 and Split
// 34 to 46.
constexpr uint8_t kChoiceColumn[2] = {11, 34};
constexpr uint8_t kChoiceWidth = 13;
// Each label fills kChoiceWidth cells exactly, so redrawing it replaces the whole choice. Its
// blank first and last cells are where Mark puts its characters.
constexpr const char* kChoiceLabel[2] = {"    Game     ", "    Split    "};
constexpr char kBlankBar[] = "                                                        ";  // 56
constexpr uint8_t kBarClearAttr = 0x17, kBarClearMono = 0x07;

// ---- The introduction (work area positions) ----

constexpr uint8_t kGameTitleRow = 1, kGameTitleColumn = 22;
constexpr uint8_t kSplitTitleRow = 10, kSplitTitleColumn = 21;
constexpr uint8_t kIntroRow = 3, kIntroColumn = 2;
// The introduction keeps the work area's margin on both sides: from column
// 2 to column kWorkArea width - 3, one blank column before the frame.
constexpr size_t kIntroWidth = 54;
// Entry i goes to row kIntroRow + i. Entry 7 stays empty because it falls on row 10,
// kSplitTitleRow; adding or removing a line before it means moving that title too.
constexpr const char* kIntro[] = {
    "The Game Timer keeps the clock of a college or",
    "professional football game: four quarters, each with",
    "its own 15-minute count-down and its own area showing",
    "its start, stop and total time. The starting quarter",
    "is yours to choose, T stops the clock for a timeout",
    "and R restarts it; an optional two-minute warning too.",
    "",
    "",  // SPLIT TIMER
    "",
    "The Split Timer times two events that take turns, such",
    "as a broadcast and its commercials: each switch ends",
    "one and starts the other, and a separate counter",
    "counts the commercials.",
    "",
    "Select Game or Split with the Left and Right Arrow",
    "keys or the mouse and press Enter. Every run begins",
    "with the Real Time Clock synchronization screen.",
    "",
    "",
};
// 2 + 54 + 2 = 58, so a work area of any other width stops the build.
static_assert(kIntroColumn + kIntroWidth + 2 == kWorkArea.right - kWorkArea.left + 1);
consteval bool IntroFits() {
    for (const char* line : kIntro) {
        if (std::char_traits<char>::length(line) > kIntroWidth) return false;
    }
    return true;
}
static_assert(IntroFits(), "an introduction line reaches the frame");

class Menu {
public:
    Menu(const context::ScreenContext& context, uint16_t ownItem, SplitRunner split)
        : context_(context), screen_(context.input.GetScreen()), ownItem_(ownItem), split_(split) {}

    // draw: the menu is not on the screen yet.
    screen::InputEvent Loop(bool draw = true);
    // A Game or Split run of the last copy first, then the menu.
    screen::InputEvent Continue(const ContinuedRun& run);

private:
    void Draw();
    void DrawChoice(GameSplitChoice choice, uint8_t attr, uint8_t mono);
    void Select(GameSplitChoice choice);
    void Mark(bool on);
    int ChoiceAt(uint16_t row, uint16_t column) const;
    // The selected timer, or the given continued run.
    void RunSelected(const ContinuedRun* continued = nullptr);

    context::ScreenContext context_;
    screen::Screen& screen_;
    uint16_t ownItem_;
    SplitRunner split_;
    GameSplitChoice selected_ = GameSplitChoice::Game;
};

void Menu::DrawChoice(GameSplitChoice choice, uint8_t attr, uint8_t mono) {
    const auto i = static_cast<size_t>(choice);
    screen_.PutString(kChoiceLabel[i], &kSelectorWindow, kChoiceRow, kChoiceColumn[i], attr, mono);
}

// The old choice loses its highlight before selected_ changes. Selecting the current choice again
// is harmless: it is drawn plain, then highlighted.
void Menu::Select(GameSplitChoice choice) {
    DrawChoice(selected_, screen::kWindowAttr, calibration::kSelectorMonoAttr);
    selected_ = choice;
    DrawChoice(selected_, calibration::kSelectorSelectedAttr, calibration::kSelectorSelectedMonoAttr);
}

// Also the way back from a run, so the help topic and the clock line are set here each time,
// whatever the run left in them.
void Menu::Draw() {
    context_.input.Flags().helpTopic = kGameSplitHelpTopic;
    context_.shell.SetClockLineShown(false);
    screen_.PutString(kBlankBar, &kSelectorWindow, kChoiceRow, 1, kBarClearAttr, kBarClearMono);
    for (const GameSplitChoice choice : {GameSplitChoice::Game, GameSplitChoice::Split}) {
        DrawChoice(choice, screen::kWindowAttr, calibration::kSelectorMonoAttr);
    }
    // Must follow the loop above, which has drawn both choices plain.
    Select(selected_);

    screen_.ClearWindow(kWorkArea);
    screen_.PutString("GAME TIMER", &kWorkArea, kGameTitleRow, kGameTitleColumn, screen::kWindowAttr, kTextMono);
    screen_.PutString("SPLIT TIMER", &kWorkArea, kSplitTitleRow, kSplitTitleColumn, screen::kWindowAttr, kTextMono);
    uint8_t row = kIntroRow;
    for (const char* line : kIntro) {
        // An empty line is skipped but still takes its row, so the title already drawn on row 10
        // is not touched.
        if (line[0] != '\0') screen_.PutString(line, &kWorkArea, row, kIntroColumn, screen::kWindowAttr, kTextMono);
        ++row;
    }
}

// Only the two end cells of the selected label change: columns 11 and 23 for Game, 34 and 46 for
// Split.
void Menu::Mark(bool on) {
    const auto i = static_cast<size_t>(selected_);
    const uint8_t first = kChoiceColumn[i], last = static_cast<uint8_t>(first + kChoiceWidth - 1);
    const uint8_t attr = on ? calibration::kSelectorMarkAttr : calibration::kSelectorSelectedAttr;
    const uint8_t mono = on ? calibration::kSelectorMarkMonoAttr : calibration::kSelectorSelectedMonoAttr;
    screen_.PutChar(on ? 0x10 : ' ', &kSelectorWindow, kChoiceRow, first, attr, mono);
    screen_.PutChar(on ? 0x11 : ' ', &kSelectorWindow, kChoiceRow, last, attr, mono);
}

// Takes screen positions and adds the window's origin to the label columns. Returns 0 for Game, 1
// for Split and -1 elsewhere, including the gap between them at window columns 24 to 33.
int Menu::ChoiceAt(uint16_t row, uint16_t column) const {
    if (row != kSelectorWindow.top + kChoiceRow) return -1;
    for (int i = 0; i < 2; ++i) {
        const int first = kSelectorWindow.left + kChoiceColumn[i];
        if (column >= first && column < first + kChoiceWidth) return i;
    }
    return -1;
}

void Menu::RunSelected(const ContinuedRun* continued) {
    Mark(true);
    // F8 prints the split file on this menu, never while a run is open.
    context_.shell.SetItemBusy(ownItem_, true);
    // A continued run is chosen by its record's kind, not by selected_, and a continued Split run
    // does not go through split_.
    if (continued != nullptr) {
        if (continued->record.kind == RunKind::Split) {
            ContinueSplitRun(context_, *continued);
        } else {
            GameTimer timer(context_);
            timer.ContinueRun(*continued);
        }
    } else if (selected_ == GameSplitChoice::Game) {
        GameTimer timer(context_);
        timer.RunGameTimer();
    } else {
        split_(context_);
    }
    // The busy state ends only after the run has returned. The date is then read again, and Draw
    // comes last, replacing the marked label with the plain highlighted one.
    context_.shell.SetItemBusy(ownItem_, false);
    RemoveDivider(screen_);
    timebase::ReadRtcDate(context_.machine, context_.clock, context_.currentDate);
    Draw();
}

screen::InputEvent Menu::Continue(const ContinuedRun& run) {
    Draw();
    // Uses the same test on the kind as RunSelected, so the choice marked during the run, and
    // still selected after it, is the timer that runs.
    Select(run.record.kind == RunKind::Split ? GameSplitChoice::Split : GameSplitChoice::Game);
    RunSelected(&run);
    return Loop(false);
}

screen::InputEvent Menu::Loop(bool draw) {
    screen::Input& input = context_.input;
    if (draw) Draw();
    // Keys typed before the menu waits are dropped, so they can't start a run or leave the menu.
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        if (event.IsMouse()) {
            // Tested before the choices, so a press on another left-menu item ends the menu and
            // the caller gets that event.
            if (context_.shell.LeavesFor(event, ownItem_)) return event;
            const int choice = ChoiceAt(event.row, event.column);
            if (choice < 0) continue;
            // A press only moves the selection; the release runs the choice under the pointer,
            // selecting it first in case the press was elsewhere.
            if (event.mouseKind == screen::kMouseDown) {
                if (static_cast<GameSplitChoice>(choice) != selected_) Select(static_cast<GameSplitChoice>(choice));
            } else if (event.mouseKind == screen::kMouseReleased) {
                Select(static_cast<GameSplitChoice>(choice));
                RunSelected();
                input.FlushKeyboard();
            }
            continue;
        }
        if (event.key == keys::kEsc || event.key == keys::kUp || event.key == keys::kDown) return event;
        if (event.key == keys::kLeft || event.key == keys::kRight) {
            // With two choices, Left and Right both switch to the other one, which also gives the
            // wrapping.
            Select(selected_ == GameSplitChoice::Game ? GameSplitChoice::Split : GameSplitChoice::Game);
        } else if (keys::ScanOf(event.key) == pc::scan::kScanEnter || event.key == keys::kKeypadEnter) {
            RunSelected();
            input.FlushKeyboard();
        }
    }
}

}  // namespace

screen::InputEvent GameSplitMenu(const context::ScreenContext& context, uint16_t ownItem) {
    return GameSplitMenu(context, ownItem, &RunSplitTimer);
}

screen::InputEvent GameSplitMenu(const context::ScreenContext& context, uint16_t ownItem, SplitRunner split) {
    // A null runner falls back to RunSplitTimer, so split_ can be called without a check.
    Menu menu(context, ownItem, split != nullptr ? split : &RunSplitTimer);
    return menu.Loop();
}

screen::InputEvent ContinueGameSplit(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run) {
    Menu menu(context, ownItem, &RunSplitTimer);
    return menu.Continue(run);
}

}  // namespace timers
