// The common input wait: keyboard and mouse merged into one InputEvent, the
// global function keys served on the way, the clock kept alive, and the
// Command Bar protocol (press, drag, fire on release, auto-repeat) that every
// screen uses with its own bar table.
#pragma once

#include <cstdint>
#include <span>

#include "pc/Machine.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace screen {

constexpr uint16_t kMouseDown = 0x50;      // left button pressed now or still held
constexpr uint16_t kMouseReleased = 0x52;  // left button released

struct InputEvent {
    uint16_t key = 0;        // BIOS key word; FFFFh mouse event; 0 nothing (poll mode)
    uint16_t mouseKind = 0;  // kMouseDown or kMouseReleased
    uint16_t column = 0;
    uint16_t row = 0;
    bool IsMouse() const { return key == 0xFFFF; }
    uint8_t Scan() const { return static_cast<uint8_t>(key >> 8); }
    uint8_t Char() const { return static_cast<uint8_t>(key & 0xFF); }
};

// Wait: until an event. Poll: one pass that idles once (until a handler
// ran or the next RTC second), for a loop that redraws as time goes on.
// NoWait: one pass that presents the screen and returns at once, for a loop
// with work of its own (a print job).
enum class WaitMode : uint8_t { Poll = 0, Wait = 1, NoWait = 2 };

// One Command Bar of a screen's bar table. Columns are screen columns of the
// label (the shadow is not part of it).
struct CommandBar {
    const char* label = nullptr;
    const WindowRecord* window = nullptr;  // drawing origin; null = screen
    uint8_t row = 0;                       // window-relative, as drawn
    uint8_t column = 0;                    // window-relative, as drawn
    uint8_t colourAttr = 0x1E;
    uint8_t hotScan = 0;       // scan code of its Hot Key (0: none)
    bool letterHotKey = true;  // letters need a character above 40h; other keys match by scan code
    bool repeats = false;      // stands for an arrow or page key: auto-repeat while held
    bool enabled = true;
};

class Input;

// The pressed-bar state of one screen, over its bar table.
// Construct one when the screen opens: that also starts the auto-repeat
// countdown at the delay. Disabled bars neither press nor fire.
class CommandBarPanel {
public:
    CommandBarPanel(Input& input, std::span<CommandBar> bars);
    // Feeds one event through the protocol. Returns the index of the bar
    // that fires (by a release over it, an auto-repeat step or its key), or -1.
    int Handle(const InputEvent& event);
    // Draws every bar released (shadow 0, mono F0h) or, when disabled, inactive.
    void DrawAll();
    void Draw(int index, bool pressed);
    void Release();  // forget the pressed bar, drawing it released
    int Pressed() const { return pressed_; }
    std::span<CommandBar> Bars() { return bars_; }

private:
    bool Hit(const CommandBar& bar, const InputEvent& event) const;
    Input& input_;
    std::span<CommandBar> bars_;
    int pressed_ = -1;
};

// A message box's single bar (Ok, Continue): draws it and waits until it
// fires, or Enter or Esc is typed.
void WaitOnOneBar(Input& input, CommandBar bar);

class Input {
public:
    Input(pc::Machine& machine, Screen& screen, Services& services, SharedFlags& flags);

    InputEvent WaitInput(WaitMode mode);
    void FlushKeyboard();
    // A screen spot whose mouse press opens Quick Help (as F1) wherever the
    // input wait runs: the main screen's Help item, registered by the shell.
    void SetHelpSpot(uint16_t row, uint16_t firstColumn, uint16_t lastColumn) {
        helpSpot_ = HelpSpot{true, row, firstColumn, lastColumn};
    }

    // The delay and the interval in timer ticks (1,193,182 / 65,536 s each),
    // set at start-up. They are measured on the machine's clock, never in
    // passes of the wait, so a hold repeats at the same pace however often
    // the wait wakes.
    void SetAutoRepeat(uint16_t delayTicks, uint16_t intervalTicks);
    // Reset the countdown to the delay and clear the repeating flags.
    void ResetAutoRepeat();
    // A repeatable bar was pressed: the countdown runs from now.
    void AutoRepeatBeginHold();
    // One auto-repeat step for a held repeatable bar: true when it fires now.
    bool AutoRepeatStep();
    // A release over a repeatable bar: true when it should fire (no repetition happened).
    bool AutoRepeatRelease();
    // The held bar was let go without a release over it (dragged off, or
    // another bar pressed): a hold that repeated reloads the delay.
    void AutoRepeatEndHold();
    bool AutoRepeating() const { return repeating_; }

    // The mouse driver's user event handler: pointer looks and the right-button toggle.
    void InstallPointerHandler();
    // A letter Hot Key: the scan code matches and the character is above 40h
    // (either case, not Alt).
    static bool HotKey(const InputEvent& event, uint8_t scanCode);
    // letter false: keys that are not letters match by scan code alone.
    static bool HotKey(const InputEvent& event, uint8_t scanCode, bool letter);
    bool PointerHidden() const { return pointerHidden_.load(); }
    bool PointerLeftLook() const { return leftLook_.load(); }

    Screen& GetScreen() { return screen_; }
    SharedFlags& Flags() { return flags_; }
    Services& GetServices() { return services_; }
    pc::Machine& Machine() { return machine_; }

private:
    static void PointerHandler(void* context, uint16_t eventMask, uint16_t x, uint16_t y);

    pc::Machine& machine_;
    Screen& screen_;
    Services& services_;
    SharedFlags& flags_;
    struct HelpSpot {
        bool set = false;
        uint16_t row = 0, firstColumn = 0, lastColumn = 0;
    };
    HelpSpot helpSpot_;
    // Nanoseconds on the machine's raw clock.
    int64_t repeatDelay_ = 0, repeatInterval_ = 0;
    int64_t countdown_ = 0;  // what is left of the delay or interval
    int64_t lastStep_ = 0;   // when the countdown last ran
    bool repeating_ = false;
    bool holding_ = false;
    bool lookAgain_ = false;  // the last pass took an event from a queue
    void CountHeldTime();     // a repeating bar is held: its next step has a moment
    std::atomic<bool> pointerHidden_{false};
    std::atomic<bool> leftLook_{false};
};

}  // namespace screen
