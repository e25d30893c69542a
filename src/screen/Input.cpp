// The common input wait, the auto-repeat countdown and the mouse pointer handler.
#include "screen/Input.h"

#include <algorithm>

#include "pc/Keys.h"

namespace screen {

namespace {

constexpr uint8_t kFirstFunctionScan = 0x3B;  // F1
constexpr uint8_t kLastFunctionScan = 0x44;   // F10

// Pointer looks: a diamond, red on yellow over the left panel, blue on
// yellow over the right panel.
constexpr uint16_t kLeftLookCursorMask = 0xE404;
constexpr uint16_t kRightLookCursorMask = 0xE104;
// Column 21 lies between the two limits and changes neither look, so a pointer resting on the
// boundary does not flicker between them.
constexpr int kLeftPanelLastColumn = 20;
constexpr int kRightPanelFirstColumn = 22;

// Timer ticks as nanoseconds, as the tick deadlines are computed.
int64_t TicksToNanos(uint16_t ticks) { return static_cast<int64_t>(ticks * 65'536'000'000'000ULL / 1'193'182ULL); }

// Divides both mouse coordinates by 8 to get screen cells: x = 184, y = 8 gives column 23, row 1.
InputEvent MouseEvent(uint16_t kind, uint16_t x, uint16_t y) {
    return InputEvent{pc::keys::kMouse, kind, static_cast<uint16_t>(x / 8), static_cast<uint16_t>(y / 8)};
}

}  // namespace

Input::Input(pc::Machine& machine, Screen& screen, Services& services, SharedFlags& flags)
    : machine_(machine), screen_(screen), services_(services), flags_(flags) {}

InputEvent Input::WaitInput(WaitMode mode) {
    for (;;) {
        if (mode == WaitMode::NoWait || lookAgain_) {
            // After an event taken from a queue, the next may be there
            // already (a burst of keys, a press and its release): look
            // before waiting, since the wait sleeps until something new.
            lookAgain_ = false;
            machine_.IdlePoll();
        } else if (holding_ && (machine_.ButtonState().buttons & 1u) != 0) {
            // A held bar's next repeat is due at its moment; one due at
            // once (a delay or interval of 0) at the next timer tick.
            const int64_t due = lastStep_ + countdown_;
            if (due > machine_.RawClock()) {
                machine_.IdleUntil(due);
            } else {
                machine_.IdleForTick(pc::kIrqTimer);
            }
        } else {
            machine_.IdleForInput();
        }

        bool haveMouse = false;
        InputEvent event{};
        if (screen_.MousePresent()) {
            services_.UpdateClock();
            const pc::MouseButtonReport press = machine_.LeftPresses();
            if (press.count != 0) {
                event = MouseEvent(kMouseDown, press.x, press.y);
                haveMouse = true;
                lookAgain_ = true;
            } else {
                const pc::MouseState state = machine_.ButtonState();
                if ((state.buttons & 1u) != 0) {
                    event = MouseEvent(kMouseDown, state.x, state.y);
                    haveMouse = true;
                } else {
                    const pc::MouseButtonReport release = machine_.LeftReleases();
                    if (release.count != 0) {
                        event = MouseEvent(kMouseReleased, release.x, release.y);
                        haveMouse = true;
                        lookAgain_ = true;
                    }
                }
            }
        }

        if (!haveMouse) {
            if (!machine_.KeyWaiting()) {
                services_.UpdateClock();
                services_.PrintScreenCheck();
                if (mode != WaitMode::Wait) return InputEvent{};
                continue;
            }
            event.key = machine_.ReadKey();
            lookAgain_ = true;
            const uint8_t scan = event.Scan();
            if (scan >= kFirstFunctionScan && scan <= kLastFunctionScan) {
                services_.FunctionKey(event.key);
                continue;
            }
            return event;
        }

        if (helpSpot_.set && event.mouseKind == kMouseDown && event.row == helpSpot_.row &&
            event.column >= helpSpot_.firstColumn && event.column <= helpSpot_.lastColumn) {
            services_.FunctionKey(pc::keys::kF1);
            continue;
        }
        return event;
    }
}

void Input::FlushKeyboard() {
    while (machine_.KeyWaiting()) machine_.ReadKey();
}

// ---- Auto-repeat ----

void Input::SetAutoRepeat(uint16_t delayTicks, uint16_t intervalTicks) {
    // One tick is about 54.9 ms, so a delay of 9 ticks becomes about 494 ms.
    repeatDelay_ = TicksToNanos(delayTicks);
    repeatInterval_ = TicksToNanos(intervalTicks);
    ResetAutoRepeat();
}

void Input::ResetAutoRepeat() {
    countdown_ = repeatDelay_;
    repeating_ = false;
    holding_ = false;
}

void Input::AutoRepeatBeginHold() {
    lastStep_ = machine_.RawClock();
    holding_ = true;
}

bool Input::AutoRepeatStep() {
    // The countdown runs by the time since the last step (or the press);
    // a delay or interval of 0 fires on the next held pass.
    const int64_t now = machine_.RawClock();
    // With a delay of 500 ms and an interval of 100 ms, a pass at 520 ms leaves -20 and fires;
    // adding the interval gives 80, so the next step is due at 600 ms.
    countdown_ -= now - lastStep_;
    lastStep_ = now;
    if (countdown_ > 0) return false;
    repeating_ = true;
    // The next step keeps the interval's pace from this one's due moment,
    // but a foreground that fell behind fires once, not in a burst.
    countdown_ += repeatInterval_;
    // If that pass comes at 650 ms instead, -150 + 100 is still overdue, so a full interval starts
    // from now.
    if (countdown_ <= 0) countdown_ = repeatInterval_;
    return true;
}

void Input::CountHeldTime() {
    // A hold that ends before its delay leaves the countdown where the time
    // held brought it, however few passes saw it.
    if (!holding_) return;
    holding_ = false;
    const int64_t now = machine_.RawClock();
    countdown_ -= now - lastStep_;
    lastStep_ = now;
}

bool Input::AutoRepeatRelease() {
    const bool repeated = repeating_;
    CountHeldTime();
    if (!repeated) return true;
    repeating_ = false;
    countdown_ = repeatDelay_;
    return false;
}

void Input::AutoRepeatEndHold() {
    CountHeldTime();
    if (!repeating_) return;
    repeating_ = false;
    countdown_ = repeatDelay_;
}

// ---- Pointer ----

void Input::InstallPointerHandler() {
    leftLook_.store(false);
    pointerHidden_.store(false);
    // The handler gets this object as its context, so the object must outlive the installed
    // handler.
    machine_.SetMouseEventHandler(pc::kMouseEventMove | pc::kMouseEventRightPress,
                                  pc::MouseEventHandler{&Input::PointerHandler, this});
}

void Input::PointerHandler(void* context, uint16_t eventMask, uint16_t x, uint16_t /*y*/) {
    auto* self = static_cast<Input*>(context);
    if ((eventMask & pc::kMouseEventMove) != 0 && self->screen_.Colour()) {
        const int column = x / 8;
        if (!self->leftLook_.load() && column <= kLeftPanelLastColumn) {
            // A screen mask of 0 removes the covered cell's character and attribute, so the
            // pointer shows the cursor mask alone: character 04h in attribute E4h.
            self->machine_.SetPointerMasks(0x0000, kLeftLookCursorMask);
            self->leftLook_.store(true);
        } else if (self->leftLook_.load() && column >= kRightPanelFirstColumn) {
            self->machine_.SetPointerMasks(0x0000, kRightLookCursorMask);
            self->leftLook_.store(false);
        }
    }
    if ((eventMask & pc::kMouseEventRightPress) != 0) {
        const bool hidden = !self->pointerHidden_.load();
        self->pointerHidden_.store(hidden);
        if (hidden) {
            self->machine_.HidePointer();
        } else {
            self->machine_.ShowPointer();
        }
    }
}

bool Input::HotKey(const InputEvent& event, uint8_t scanCode) { return HotKey(event, scanCode, true); }

bool Input::HotKey(const InputEvent& event, uint8_t scanCode, bool letter) {
    if (event.IsMouse() || event.key == 0) return false;
    if (event.Scan() != scanCode) return false;
    // Alt with a letter delivers character 0 and Ctrl with a letter 01h to 1Ah, so both fail:
    // 1E61h (a) matches scan code 1Eh, 1E00h (Alt+A) does not.
    return !letter || event.Char() > 0x40;
}

}  // namespace screen
