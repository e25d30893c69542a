// The global function keys F1..F10 served by the input wait, the timer-tick
// handler that paces the clock and all short delays, and the Print Screen
// hook.
#pragma once

#include <cstdint>

#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace shell {

class QuickHelp;

// What the function keys need from the main menu and the other functions.
// The shell's application object implements it.
class FunctionKeyHost {
public:
    virtual ~FunctionKeyHost() = default;
    virtual uint16_t SelectedItem() = 0;             // left-menu item 0..8
    virtual void ShowItemActive(uint16_t item) = 0;  // item 9 is Help
    virtual void ShowItemInactive(uint16_t item) = 0;
    virtual bool TimeScreenOpen() = 0;
    virtual void RedrawGauges() = 0;  // the Time screen after F1
    virtual bool KeyInterceptAvailable() = 0;
    virtual void KeyboardQuestion() = 0;      // F9
    virtual void SaveScreenImage() = 0;       // F6
    virtual void PrintScreenImageFile() = 0;  // F7
    virtual void PrintLapFile() = 0;          // F8 with Lap Timer selected
    virtual void PrintSplitFile() = 0;        // F8 with Game/Split selected
};

class FunctionKeys {
public:
    FunctionKeys(pc::Machine& machine, screen::Screen& screen, screen::SharedFlags& flags, FunctionKeyHost& host,
                 QuickHelp& help);

    // Called by the input wait for scan codes 3Bh..44h; the key is consumed.
    void FunctionKey(uint16_t keyWord);

    // Cursor shapes found at start-up (the laptop shape keeps the start-up end line).
    void SetCursorShapes(uint8_t startupEndLine);
    void ToggleCursor();

    // INT 08h and INT 05h. Install saves the previous vectors.
    void InstallTickAndPrintScreenHooks();
    // Puts back each vector that still points here.
    void RemoveTickAndPrintScreenHooks();

private:
    static void TimerTickHandler(void* context);
    static void PrintScreenHook(void* context);

    pc::Machine& machine_;
    screen::Screen& screen_;
    screen::SharedFlags& flags_;
    FunctionKeyHost& host_;
    QuickHelp& help_;
    pc::InterruptHandler previousTick_{};
    pc::InterruptHandler previousPrintScreen_{};
    bool laptopCursor_ = false;
    uint8_t laptopEndLine_ = 7;
};

}  // namespace shell
