// The Command Bar protocol: a bar is drawn pressed while the left button is
// down over it and fires when the button is released over it; repeatable
// bars also fire while held.
#include "screen/Input.h"

#include <array>

#include "pc/Keys.h"

namespace screen {

namespace {

// The pressed pair also serves for disabled bars, see Draw.
constexpr uint8_t kShadowReleased = 0x00, kShadowPressed = 0x08;
constexpr uint8_t kMonoReleased = 0xF0, kMonoPressed = 0x0F;

}  // namespace

// The panel keeps a view of the caller's bars, so the array must outlive it. The auto-repeat state
// belongs to the shared input and is reset so that nothing carries over from an earlier panel.
CommandBarPanel::CommandBarPanel(Input& input, std::span<CommandBar> bars) : input_(input), bars_(bars) {
    input_.ResetAutoRepeat();
}

// Bar positions are relative to the window, or to the screen when there is none. With a window
// left of 33, a bar column of 3 and a displayed length of 10, columns 36 to 45 count as hits.
bool CommandBarPanel::Hit(const CommandBar& bar, const InputEvent& event) const {
    if (!bar.enabled || bar.label == nullptr) return false;
    const int row = (bar.window != nullptr ? bar.window->top : 0) + bar.row;
    const int first = (bar.window != nullptr ? bar.window->left : 0) + bar.column;
    const int last = first + Screen::DisplayedLength(bar.label) - 1;
    return event.row == row && event.column >= first && event.column <= last;
}

void CommandBarPanel::Draw(int index, bool pressed) {
    if (index < 0 || static_cast<size_t>(index) >= bars_.size()) return;
    const CommandBar& bar = bars_[static_cast<size_t>(index)];
    if (bar.label == nullptr) return;
    // A disabled bar is drawn in the pressed look whatever the caller asks for.
    const bool inactive = pressed || !bar.enabled;
    input_.GetScreen().PutCommandBar(bar.label, bar.window, bar.row, bar.column, bar.colourAttr,
                                     inactive ? kShadowPressed : kShadowReleased,
                                     inactive ? kMonoPressed : kMonoReleased);
}

void CommandBarPanel::DrawAll() {
    for (size_t i = 0; i < bars_.size(); ++i) Draw(static_cast<int>(i), false);
}

// Lets go of the held bar without firing it. Does nothing when no bar is held, so callers need not
// check.
void CommandBarPanel::Release() {
    if (pressed_ < 0) return;
    const int was = pressed_;
    pressed_ = -1;
    Draw(was, false);
    input_.AutoRepeatEndHold();
}

// Returns the index of the bar that fires, or -1. A hot key fires at once without a pressed look,
// and where two enabled bars share a key the lower index wins.
int CommandBarPanel::Handle(const InputEvent& event) {
    if (!event.IsMouse()) {
        if (event.key == 0) return -1;
        for (size_t i = 0; i < bars_.size(); ++i) {
            const CommandBar& bar = bars_[i];
            if (!bar.enabled || bar.hotScan == 0) continue;
            if (Input::HotKey(event, bar.hotScan, bar.letterHotKey)) return static_cast<int>(i);
        }
        return -1;
    }

    int hit = -1;
    for (size_t i = 0; i < bars_.size(); ++i) {
        if (Hit(bars_[i], event)) {
            hit = static_cast<int>(i);
            break;
        }
    }

    if (event.mouseKind == kMouseDown) {
        // Moving off the bars with the button down cancels the press.
        if (hit < 0) {
            Release();
            return -1;
        }
        // Further button-down events over the held bar neither redraw it nor fire it, unless it
        // repeats and the auto-repeat says a step is due.
        if (hit == pressed_) {
            if (bars_[static_cast<size_t>(hit)].repeats && input_.AutoRepeatStep()) return hit;
            return -1;
        }
        // Sliding from one bar to another ends the old hold before the new one begins, so at most
        // one bar looks pressed.
        Release();
        pressed_ = hit;
        Draw(hit, true);
        if (bars_[static_cast<size_t>(hit)].repeats) input_.AutoRepeatBeginHold();
        return -1;
    }

    if (event.mouseKind == kMouseReleased) {
        // The pressed look ends with the button, wherever it is released.
        if (pressed_ >= 0) {
            const int was = pressed_;
            pressed_ = -1;
            Draw(was, false);
        }
        // For a repeating bar the auto-repeat decides whether the release itself still counts as a
        // firing.
        if (hit >= 0 && bars_[static_cast<size_t>(hit)].repeats) {
            return input_.AutoRepeatRelease() ? hit : -1;
        }
        input_.AutoRepeatEndHold();
        // The result depends on where the button is released, not on which bar was pressed; off
        // the bars it is -1.
        return hit;
    }
    return -1;
}

void WaitOnOneBar(Input& input, CommandBar bar) {
    // Declared before the panel, which refers to it, so that it is destroyed after it.
    std::array<CommandBar, 1> bars{bar};
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    for (;;) {
        const InputEvent event = input.WaitInput(WaitMode::Wait);
        if (panel.Handle(event) == 0) return;
        // Mouse events carry no key to test, so they go back to waiting.
        if (event.IsMouse()) continue;
        if (event.Scan() == 0x1C || event.key == pc::keys::kKeypadEnter || event.key == pc::keys::kEsc) return;
    }
}

}  // namespace screen
