// The main screen: its layout, the left menu and the menu loop, the top bar
// with the clock line and its hourly chime. The Time, About and Quit
// screens are InfoScreens.
#include <cstring>

#include "pc/Bcd.h"
#include "pc/Keys.h"
#include "shell/App.h"
#include "calibration/Calibrate.h"

namespace shell {

namespace {

using screen::InputEvent;
namespace keys = pc::keys;

struct MenuItemLabels {
    const char* inactive;  // 14 characters, also the monochrome label when active
    const char* active;    // 12 characters, drawn between the two arrows
    uint8_t colour;
};
constexpr MenuItemLabels kMenuLabels[kMenuItemCount] = {
    {"     Time     ", "    Time    ", 0x6F}, {"  Calibrate   ", " Calibrate  ", 0x4F},
    {"   Up Timer   ", "  Up Timer  ", 0x1F}, {"  Down Timer  ", " Down Timer ", 0x1F},
    {"  Lap Timer   ", " Lap Timer  ", 0x1F}, {"  Game/Split  ", " Game/Split ", 0x1F},
    {"     Dates    ", "    Dates   ", 0x4F}, {"     About    ", "    About   ", 0x6F},
    {"     Quit     ", "    Quit    ", 0x1F}, {"     Help     ", "    Help    ", 0x4F},
};
// The Help item names its key when there is no mouse to click it with.
constexpr const char* kNoMouseHelpLabel = "  F1 = Help   ";
constexpr const char* kNoMouseHelpActive = " F1 = Help  ";

constexpr uint8_t kActiveShadow = 0x00, kActiveMono = 0xF0;
constexpr uint8_t kInactiveShadow = 0x08, kInactiveMono = 0x0F;

constexpr const char* kBackgroundPattern = "Horologix \xFE 16       Horologix \xFE 16       Horologix \xFE 16";

}  // namespace

// ---- Hit test ----

MenuHit MenuHitTest(uint16_t selectedItem, uint16_t row, uint16_t column) {
    MenuHit hit;
    if (column >= kMenuColumn && column < kMenuColumn + kMenuItemWidth && row >= kMenuFirstRow &&
        row <= MenuItemRow(kItemQuit) && (row - kMenuFirstRow) % 2 == 0) {
        hit.kind = MenuHit::Kind::LeftItem;
        hit.index = static_cast<uint16_t>((row - kMenuFirstRow) / 2);
        return hit;
    }
    if (row != kTopBarRow || column < 21) return hit;
    const int relative = static_cast<int>(column) - 22;
    struct Span {
        int first, last;
    };
    static constexpr Span kGameSplit[] = {{11, 23}, {34, 46}};
    static constexpr Span kOthers[] = {{5, 16}, {23, 34}, {41, 52}};
    const Span* spans = nullptr;
    int count = 0;
    if (selectedItem == kItemTime || selectedItem == kItemDates) return hit;
    if (selectedItem == kItemGameSplit) {
        spans = kGameSplit;
        count = 2;
    } else {
        spans = kOthers;
        count = 3;
    }
    for (int i = 0; i < count; ++i) {
        if (relative >= spans[i].first && relative <= spans[i].last) {
            hit.kind = MenuHit::Kind::TopRight;
            hit.index = static_cast<uint16_t>(i);
            return hit;
        }
    }
    return hit;
}

MenuHit App::MenuHitTest(uint16_t row, uint16_t column) const {
    return shell::MenuHitTest(menu_.selected, row, column);
}

bool App::LeavesFor(const InputEvent& event, uint16_t ownItem) const {
    if (!event.IsMouse() || event.mouseKind != screen::kMouseDown) return false;
    const MenuHit hit = MenuHitTest(event.row, event.column);
    return hit.kind == MenuHit::Kind::LeftItem && hit.index != ownItem;
}

InputEvent App::WaitForMenuEvent(uint16_t ownItem) {
    for (;;) {
        const InputEvent event = input_.WaitInput(screen::WaitMode::Wait);
        if (event.IsMouse()) {
            if (LeavesFor(event, ownItem)) return event;
            continue;
        }
        if (event.key == keys::kEsc || event.key == keys::kUp || event.key == keys::kDown) return event;
    }
}

// ---- The main screen ----

void App::DrawMenuItem(uint16_t item, bool active) {
    if (item >= kMenuItemCount) return;
    const MenuItemLabels& labels = kMenuLabels[item];
    const bool noMouseHelp = item == kItemHelp && !menu_.mouseHelpLabel;
    const char* inactive = noMouseHelp ? kNoMouseHelpLabel : labels.inactive;
    const uint8_t row = MenuItemRow(item);
    if (!active) {
        screen_.PutCommandBar(inactive, &kLeftPanelBox, row, kMenuColumn, labels.colour, kInactiveShadow,
                              kInactiveMono);
        return;
    }
    if (!screen_.Colour()) {
        screen_.PutCommandBar(inactive, &kLeftPanelBox, row, kMenuColumn, labels.colour, kActiveShadow, kActiveMono);
        return;
    }
    char label[kMenuItemWidth + 1] = {};
    label[0] = '\x10';
    std::memcpy(label + 1, noMouseHelp ? kNoMouseHelpActive : labels.active, kMenuItemWidth - 2);
    label[kMenuItemWidth - 1] = '\x11';
    screen_.PutCommandBar(label, &kLeftPanelBox, row, kMenuColumn, labels.colour, kActiveShadow, kActiveMono);
}

void App::ShowItemActive(uint16_t item) { DrawMenuItem(item, true); }
void App::ShowItemInactive(uint16_t item) { DrawMenuItem(item, false); }

void App::DrawMainScreen() {
    screen_.ClearWindow(kBackgroundBox);
    screen_.DrawFrame(kBackgroundBox, false, 0);
    screen_.ClearWindow(kLeftPanelBox);
    screen_.DrawFrame(kLeftPanelBox, false, 0);
    screen_.ClearWindow(kRightPanelBox);
    screen_.DrawFrame(kRightPanelBox, false, 0);
    screen_.DrawHorizontalRule("\xCC\xCD\xB9", kRightPanelBox, 2, 0,
                               static_cast<uint8_t>(kRightPanelBox.right - kRightPanelBox.left + 1));

    // The title block, with its shadow in colour.
    screen_.PutString(" VELDRAMOX (TM) ", &kLeftPanelBox, 1, 2, 0x4E, 0xF0);
    screen_.PutString(" Horologix \xFE 16 ", &kLeftPanelBox, 2, 2, 0x4F, 0xF0);
    if (screen_.Colour()) {
        screen_.PutChar(0xDC, &kLeftPanelBox, 1, 18, 0x78, 0x07);
        screen_.PutChar(0xDB, &kLeftPanelBox, 2, 18, 0x78, 0x07);
        for (uint8_t column = 3; column <= 18; ++column) screen_.PutChar(0xDF, &kLeftPanelBox, 3, column, 0x78, 0x07);
    }

    for (uint16_t item = 0; item < kMenuItemCount; ++item) DrawMenuItem(item, item == menu_.selected);
}

void App::RedrawTopBar() { screen::DrawTopBarTitle(screen_); }

void App::ClearWorkArea() { screen_.ClearWindow(screen::kWorkArea); }

void App::FillBackgroundPattern() {
    for (uint8_t row = 3; row <= 23; ++row) screen_.PutString(kBackgroundPattern, nullptr, row, 23, 0x17, 0x07);
}

// ---- The menu loop ----

void App::RestoreTopBar() {
    // The clock line is off only while a screen holds the top bar (a timer's
    // or a selector's top-right menu); a screen that left it on left the
    // title there. The clock shows again from the next second.
    if (menu_.clockLineShown) return;
    RedrawTopBar();
    menu_.clockLineShown = true;
}

void App::MenuLoop() {
    menu_.selected = kItemTime;
    InputEvent event;
    if (startup_.resumeCalibration) {
        // Back to the calibration that was counting, on its own item.
        const calibration::ContinuedCalibration journal = *startup_.resumeCalibration;
        startup_.resumeCalibration.reset();
        ShowItemInactive(kItemTime);
        menu_.selected = kItemCalibrate;
        ShowItemActive(kItemCalibrate);
        event = calibration::CalibrateScreen(Context(), kItemCalibrate, &journal);
    } else if (startup_.resumeRun) {
        // Back to the timing that was running, on its timer's item.
        const timers::ContinuedRun run = *startup_.resumeRun;
        startup_.resumeRun.reset();
        ShowItemInactive(kItemTime);
        menu_.selected = ItemContinuing(run.record.kind);
        ShowItemActive(menu_.selected);
        event = kFunctionItems[menu_.selected].continueRun(*this, menu_.selected, run);
    } else {
        RestoreTopBar();
        event = screens_[kItemTime](*this, kItemTime);
    }
    for (;;) {
        if (!event.IsMouse() && event.key == keys::kEsc) NormalExit();
        clock_.changeOnly = true;
        RestoreTopBar();
        ShowItemInactive(menu_.selected);
        if (event.IsMouse()) {
            const MenuHit hit = MenuHitTest(event.row, event.column);
            if (hit.kind == MenuHit::Kind::LeftItem) menu_.selected = hit.index;
        } else if (event.key == keys::kUp) {
            menu_.selected = menu_.selected == 0 ? uint16_t{kItemQuit} : static_cast<uint16_t>(menu_.selected - 1);
        } else if (event.key == keys::kDown) {
            menu_.selected = menu_.selected == kItemQuit ? uint16_t{0} : static_cast<uint16_t>(menu_.selected + 1);
        }
        ShowItemActive(menu_.selected);
        event = screens_[menu_.selected](*this, menu_.selected);
    }
}

// ---- The clock ----

void App::UpdateClock() {
    // Every pass reads the clock, and the machine wakes the input wait at
    // each new RTC second, so every second is shown within a frame of it;
    // a count of ticks between updates would let one go by unseen. The read
    // is a whole one: a change-only read would miss a jump by ten seconds.
    const bool changeOnly = clock_.changeOnly;
    clock_.changeOnly = false;
    const timebase::RtcTimeRead read = timebase::ReadRtcTime(machine_, clock_);
    clock_.changeOnly = changeOnly;
    if (read != timebase::RtcTimeRead::Changed) return;
    const uint16_t hours = clock_.hours, minutes = clock_.minutes, seconds = clock_.seconds;
    const datescreens::TimeOfDay now{hours, minutes, seconds};
    if (menu_.secondShown && now == menu_.shownTime) return;

    // Today's date follows the clock whenever it differs from the one shown
    // (past midnight, or after any jump of the clock); a failed read leaves
    // this second to the next pass, and so does a second that ended between
    // the two reads (the date might be the next day's).
    if (!timebase::ReadRtcDate(machine_, clock_, currentDate_)) return;
    pc::RtcTimeBcd after;
    if (!machine_.ReadRtcTime(after) || pc::FromBcd(after.seconds) != seconds) return;
    menu_.secondShown = true;
    menu_.shownTime = now;
    // The Life display's lived time, worked out to the clock shown.
    datesState_.OnSecond(currentDate_.julianDay, now);
    if (!menu_.clockLineShown) return;
    screen_.PutString(clock_.Text(), nullptr, kTopBarRow, kClockLineColumn, 0x1F, 0x0F);

    // The gauges are left alone while a pop-up lies over them; the screen
    // redraws them when it closes.
    const bool popUp = flags_.quickHelpOpen || flags_.errorScreenOpen || flags_.criticalErrorInProgress ||
                       flags_.printerErrorScreenUp || flags_.keyboardQuestionUp;
    if (flags_.gaugesActive && !popUp) infoScreens_.PaintSecond(hours, minutes, seconds);

    // The hour's chime, once the whole screen shows its first second.
    if (minutes == 0 && seconds == 0) Beep();
}

}  // namespace shell
