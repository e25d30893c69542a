// What the screen library needs from the layers above it, and the few flags
// every layer reads. The shell fills in the services at start-up; a test can
// use the defaults, which do nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "screen/ScopedChange.h"

namespace screen {

// Calls that the input wait and the editors make upward.
class Services {
public:
    virtual ~Services() = default;
    // Once a second, from every pass of the input wait: clock line, chime,
    // Time gauges, Life counter.
    virtual void UpdateClock() {}
    // F1..F10 (scan codes 3Bh..44h), consumed by the input wait.
    virtual void FunctionKey(uint16_t /*keyWord*/) {}
    // The pager, opened at the current topic (F1, Help bars).
    virtual void QuickHelp() {}
    // The deferred Print Screen check of the idle pass.
    virtual void PrintScreenCheck() {}
    // Three short tones (refused characters, chime, warnings).
    virtual void Beep() {}
};

// The permission and state flags of the function keys, the help topic and the
// tick counters: written by their owners, read everywhere.
struct SharedFlags {
    bool f6Permission = true;
    bool f7Permission = true;
    // Read by the Print Screen hook in the interrupt context.
    std::atomic<bool> notPrinting{true};
    bool criticalErrorInProgress = false;
    bool errorScreenOpen = false;
    bool quickHelpOpen = false;
    bool lapSplitPrintingAllowed = true;
    std::atomic<bool> printerErrorScreenUp{false};
    std::atomic<bool> printScreenRequested{false};
    bool gaugesActive = false;  // the Time screen's gauges are drawn
    bool keyboardQuestionUp = false;
    uint16_t helpTopic = 0;
    char currentFileName[13] = "HX16.CAL";
    // Advanced by the timer-tick handler (INT 08h).
    std::atomic<uint8_t> clockUpdateCount{0};
    std::atomic<uint16_t> generalTickCount{0};
};

// An error screen's hold on the shared flags: saves F6 and F7 permission,
// the critical-error and error-screen marks and the help topic, sets the
// screen's own, and puts the saved ones back when it goes out of scope.
class ErrorScreenFlags {
public:
    struct Own {
        bool f6Permission;
        bool f7Permission;
        bool errorScreenOpen;
        bool criticalErrorInProgress;
        uint16_t helpTopic;
    };
    ErrorScreenFlags(SharedFlags& flags, const Own& own) : restore_(PutBack{flags, Held(flags)}) {
        Apply(flags, own);
        flags.printScreenRequested.store(false);
    }

private:
    static Own Held(const SharedFlags& f) {
        return {f.f6Permission, f.f7Permission, f.errorScreenOpen, f.criticalErrorInProgress, f.helpTopic};
    }
    static void Apply(SharedFlags& f, const Own& v) {
        f.f6Permission = v.f6Permission;
        f.f7Permission = v.f7Permission;
        f.errorScreenOpen = v.errorScreenOpen;
        f.criticalErrorInProgress = v.criticalErrorInProgress;
        f.helpTopic = v.helpTopic;
    }
    struct PutBack {
        SharedFlags& flags;
        Own saved;
        void operator()() const { Apply(flags, saved); }
    };
    ScopedChange<PutBack> restore_;
};

}  // namespace screen
