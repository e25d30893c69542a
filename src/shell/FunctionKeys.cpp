// The global function keys, the timer-tick handler and the Print Screen hook.
#include "shell/FunctionKeys.h"

#include "pc/Keys.h"
#include "shell/MainMenu.h"
#include "shell/QuickHelp.h"

namespace shell {

namespace {

using pc::scan::kScanF1;
using pc::scan::kScanF10;

// Default cursor: lines 4 to 7; the laptop cursor runs from line 0.
constexpr uint8_t kDefaultCursorStart = 4, kDefaultCursorEnd = 7;
constexpr uint8_t kLaptopCursorStart = 0;

}  // namespace

FunctionKeys::FunctionKeys(pc::Machine& machine, screen::Screen& screen, screen::SharedFlags& flags,
                           FunctionKeyHost& host, QuickHelp& help)
    : machine_(machine), screen_(screen), flags_(flags), host_(host), help_(help) {}

void FunctionKeys::FunctionKey(uint16_t keyWord) {
    // The scan code is the high byte of the key word. F1 to F10 are 3Bh to 44h, so a word of 4400h
    // gives 44h - 3Bh + 1 = 10, the cursor toggle; words outside that range are ignored.
    const auto scan = static_cast<uint8_t>(keyWord >> 8);
    if (scan < kScanF1 || scan > kScanF10) return;
    switch (scan - kScanF1 + 1) {
    case 1: {
        if (flags_.errorScreenOpen || flags_.quickHelpOpen) return;
        // Read once before the help opens, so that the same item is highlighted again afterwards.
        const uint16_t selected = host_.SelectedItem();
        host_.ShowItemInactive(selected);
        host_.ShowItemActive(kItemHelp);
        help_.Open();
        host_.ShowItemInactive(kItemHelp);
        host_.ShowItemActive(selected);
        // The gauges are redrawn only when the Time screen is open with neither the printer error
        // screen nor the keyboard question over it; otherwise they would be drawn across that box.
        if (host_.TimeScreenOpen() && !flags_.printerErrorScreenUp && !flags_.keyboardQuestionUp) {
            host_.RedrawGauges();
        }
        return;
    }
    case 2: screen_.PaletteBrighten(); return;
    case 3: screen_.PaletteDim(); return;
    case 4: screen_.PaletteReset(); return;
    case 5: screen_.PaletteBlank(); return;
    case 6:
        if (flags_.f6Permission && !flags_.criticalErrorInProgress) host_.SaveScreenImage();
        return;
    case 7:
        // F7 needs the F6 permission as well as its own, so clearing f6Permission alone disables
        // F6, F7 and F8.
        if (flags_.f6Permission && flags_.f7Permission && flags_.notPrinting && !flags_.criticalErrorInProgress) {
            host_.PrintScreenImageFile();
        }
        return;
    case 8: {
        if (!flags_.lapSplitPrintingAllowed || !flags_.f6Permission || !flags_.notPrinting) return;
        const uint16_t selected = host_.SelectedItem();
        // With any other item selected F8 does nothing; the host also refuses while the selected
        // timer is busy.
        if (selected == kItemLapTimer) host_.PrintLapFile();
        if (selected == kItemGameSplit) host_.PrintSplitFile();
        return;
    }
    case 9:
        if (host_.TimeScreenOpen() || !host_.KeyInterceptAvailable() || flags_.printerErrorScreenUp ||
            flags_.quickHelpOpen || !flags_.notPrinting || !flags_.f7Permission) {
            return;
        }
        host_.KeyboardQuestion();
        return;
    case 10: ToggleCursor(); return;
    default: return;
    }
}

void FunctionKeys::SetCursorShapes(uint8_t startupEndLine) {
    laptopEndLine_ = startupEndLine;
    laptopCursor_ = false;
}

void FunctionKeys::ToggleCursor() {
    laptopCursor_ = !laptopCursor_;
    if (laptopCursor_) {
        machine_.SetCursorShape(kLaptopCursorStart, laptopEndLine_);
    } else {
        machine_.SetCursorShape(kDefaultCursorStart, kDefaultCursorEnd);
    }
}

void FunctionKeys::InstallTickAndPrintScreenHooks() {
    // Each old vector is saved before it is replaced, because a tick may call previousTick_ as
    // soon as the new handler is in. A second call without a removal between would save the
    // handler as its own predecessor, and it would then call itself endlessly.
    previousPrintScreen_ = machine_.GetVector(pc::kVecPrintScreen);
    machine_.SetVector(pc::kVecPrintScreen, pc::InterruptHandler{&FunctionKeys::PrintScreenHook, this});
    previousTick_ = machine_.GetVector(pc::kVecTimerTick);
    machine_.SetVector(pc::kVecTimerTick, pc::InterruptHandler{&FunctionKeys::TimerTickHandler, this});
}

void FunctionKeys::RemoveTickAndPrintScreenHooks() {
    // A vector is put back only while it still points to this object's handler, so one that was
    // hooked later by other code is not overwritten.
    if (machine_.GetVector(pc::kVecTimerTick) == pc::InterruptHandler{&FunctionKeys::TimerTickHandler, this}) {
        machine_.SetVector(pc::kVecTimerTick, previousTick_);
    }
    if (machine_.GetVector(pc::kVecPrintScreen) == pc::InterruptHandler{&FunctionKeys::PrintScreenHook, this}) {
        machine_.SetVector(pc::kVecPrintScreen, previousPrintScreen_);
    }
}

void FunctionKeys::TimerTickHandler(void* context) {
    auto* self = static_cast<FunctionKeys*>(context);
    // The Pause key never holds the machine for longer than one tick.
    if (self->machine_.KeyboardPaused()) self->machine_.ClearKeyboardPause();
    // The previous handler keeps the BIOS time of day.
    self->previousTick_();
    // The counters wrap, at 255 and 65535, so elapsed ticks must be taken as unsigned differences
    // of the same width.
    self->flags_.clockUpdateCount.fetch_add(1);
    self->flags_.generalTickCount.fetch_add(1);
}

// Runs in interrupt context and only sets an atomic flag. The previous handler is not called, and
// repeated presses before the request is served merge into one.
void FunctionKeys::PrintScreenHook(void* context) {
    auto* self = static_cast<FunctionKeys*>(context);
    // The screen is printed by the next idle pass of the input wait.
    if (!self->flags_.printerErrorScreenUp && self->flags_.notPrinting) self->flags_.printScreenRequested.store(true);
}

}  // namespace shell
