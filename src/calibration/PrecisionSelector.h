// The precision selector: the top bar of the Calibrate screen and of the
// timer menus, row 1 of the right panel, offering the precision levels as
// "Low", "Medium" and (in the three-item form) "High". Left and Right move
// the highlight cyclically; a chosen item is marked with a triangle on each
// side while its function runs.
//
// The selected precision itself is shared by the Calibrate screen and all
// timer menus and lives with the application object; the selector only
// holds a reference to it.
#pragma once

#include <cstdint>

#include "screen/Input.h"
#include "screen/Screen.h"
#include "context/ScreenContext.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace calibration {

using timebase::Precision;

// The two forms: Calibrate and the Up Timer offer three levels, the other
// timers Low and Medium only.
enum class SelectorForm : uint8_t { ThreeLevels = 3, LowAndMedium = 2 };

// The window the selector's positions are relative to (the right panel).
constexpr screen::WindowRecord kSelectorWindow = screen::MakeWindow(0, 22, 24, 79, 0x17, 0x1F, screen::kNoFrame);
constexpr uint8_t kSelectorRow = 1;
constexpr uint8_t kSelectorItemWidth = 12;
constexpr uint8_t kSelectorItemSpacing = 18;
constexpr uint8_t kSelectorFirstColumn = 5;
constexpr uint8_t kSelectorMonoAttr = 0x0F;
constexpr uint8_t kSelectorSelectedAttr = 0xF1;
constexpr uint8_t kSelectorSelectedMonoAttr = 0xF0;
constexpr uint8_t kSelectorMarkAttr = 0xF4;
constexpr uint8_t kSelectorMarkMonoAttr = 0xF0;

// Column of an item's first character, relative to the right panel.
constexpr uint8_t SelectorItemColumn(Precision level) {
    return static_cast<uint8_t>(kSelectorFirstColumn + kSelectorItemSpacing * static_cast<uint8_t>(level));
}

class PrecisionSelector {
public:
    PrecisionSelector(screen::Screen& screen, Precision& selected) : screen_(screen), selected_(selected) {}

    // Clears the bar, draws the form's items in the window attribute and
    // Low highlighted; the selected precision becomes Low.
    void Draw(SelectorForm form);

    SelectorForm Form() const { return form_; }
    int ItemCount() const { return static_cast<int>(form_); }
    Precision Selected() const { return selected_; }

    // Un-highlights the selected item, selects level and highlights it.
    void Select(Precision level);
    // Right Arrow and Left Arrow: the next or previous item, cyclically.
    void SelectNext();
    void SelectPrevious();

    void Highlight();    // the selected item in F1h (monochrome F0h)
    void Unhighlight();  // the selected item in the window attribute (0Fh)
    // The selected item between 10h and 11h in F4h (monochrome F0h).
    void Mark();
    // Blanks in F1h over both marks.
    void RemoveMarks();

    // The item of this form under a screen position, or -1.
    int ItemAt(uint16_t row, uint16_t column) const;

    // What one event of a timer menu's input loop means for the selector:
    // Left and Right move the selection, a press on an item selects it, a
    // release over an item or Enter runs the selected level, Esc, Up and Down
    // leave the menu. Callers test for a press on another left-menu item first.
    enum class MenuAction : uint8_t { None, Run, Leave };
    MenuAction HandleMenuEvent(const screen::InputEvent& event);

    // A timer menu's input loop: draw() draws the menu; each event that runs
    // the selected level marks it, calls run(level), removes the marks,
    // reads the RTC date and draws the menu again. Returns the event that
    // leaves: Esc, Up, Down, or a press on another left-menu item.
    template <class Draw, class Run>
    screen::InputEvent MenuLoop(const context::ScreenContext& context, uint16_t ownItem, Draw&& draw, Run&& run) {
        screen::Input& input = context.input;
        draw();
        input.FlushKeyboard();
        for (;;) {
            const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
            if (event.IsMouse() && context.shell.LeavesFor(event, ownItem)) return event;
            const MenuAction action = HandleMenuEvent(event);
            if (action == MenuAction::Leave) return event;
            if (action != MenuAction::Run) continue;
            Mark();
            run(Selected());
            RemoveMarks();
            timebase::ReadRtcDate(context.machine, context.clock, context.currentDate);
            draw();
            input.FlushKeyboard();
        }
    }

private:
    void DrawItem(Precision level, uint8_t colourAttr, uint8_t monoAttr);

    screen::Screen& screen_;
    Precision& selected_;
    SelectorForm form_ = SelectorForm::ThreeLevels;
};

}  // namespace calibration
