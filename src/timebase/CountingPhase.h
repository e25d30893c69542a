// A counting phase: the time a timer or a calibration owns the machine. One
// object sets up the interrupt-controller masks, the tick source and the
// hooks for a level; ending it (its destructor, or the exit sequence through
// TimeBase::EndPhase) puts back every vector, mask and RTC enable that still
// points at this program. Screens never set these up by hand.
#pragma once

#include <cstdint>

#include "timebase/TickSources.h"

namespace timebase {

// Which interrupt-controller lines stay open during a phase.
enum class PhaseMasks : uint8_t {
    Level,                // Low, Medium: keyboard, cascade and RTC; High: keyboard only
    HighPrecisionTiming,  // the keyboard and the stop line
    SystemTimerRunning,   // as Level at Low/Medium, with the system timer left running (screen clock)
};

// What counts during a phase.
enum class PhaseTicks : uint8_t {
    None,         // no periodic interrupt (the High level counts its counter)
    Timer,        // the RTC at the level's rate: the running clock, then the phase's tick action
    Calibration,  // the RTC at the level's rate: the level's calibration count
};

struct PhaseSetup {
    Precision level = Precision::Low;
    PhaseTicks ticks = PhaseTicks::Timer;
    PhaseMasks masks = PhaseMasks::Level;
    bool stopLine = false;  // hook the hardware stop line as well
};

class CountingPhase {
public:
    // Writes the masks and starts the tick source; the keyboard is hooked by
    // the first SetKeyAction or SetStopKey.
    CountingPhase(TimeBase& timeBase, const PhaseSetup& setup);
    ~CountingPhase();
    CountingPhase(const CountingPhase&) = delete;
    CountingPhase& operator=(const CountingPhase&) = delete;

    // The phase's key action, called in the keyboard interrupt with every
    // scan code (make and release). The hook object must outlive the phase;
    // replacing it while a key is being handled is safe (one pointer is
    // published), so a running hook can be swapped for the next stage's.
    void SetKeyAction(const KeyHook* hook);
    void SetKeyAction(const KeyHook&) = delete;  // the hook's address is kept
    // The built-in stop hook: S sets the stop signal (clears it first).
    void SetStopKey();
    // The phase's tick action (PhaseTicks::Timer), called in the RTC
    // interrupt after the running clock advanced by the increment. Same
    // lifetime rule as the key action; null for none.
    void SetTickAction(const TickHook* hook);
    // The clock start (TimeBase::SynchroniseStart), with no dead time; hook
    // the keyboard first, so that no key is lost to it. The time asleep is
    // counted from here.
    void SynchroniseStart();
    // The timing itself starts now (a start key after the clock start): the
    // time asleep is counted from here on.
    void MarkTimingStart();
    // Ends the phase now (idempotent): unhooks the keyboard, the intercept
    // and the stop line, stops the RTC ticks, restores the start-up masks,
    // each only where it still points at this program.
    void End();
    bool Active() const { return active_; }
    // Nanoseconds the computer slept since the timing's start mark (else the
    // clock start, else the set-up) and now, or the end of the phase once it has ended. Whatever slept was
    // counted on the running clock but not measured by the tick source.
    int64_t AsleepSinceStart() const;
    TimeBase& Base() { return timeBase_; }

private:
    TimeBase& timeBase_;
    PhaseSetup setup_;
    bool active_ = false;
    int64_t asleepMark_ = 0;    // the machine's time asleep at the start
    int64_t asleepAtEnd_ = -1;  // frozen by End; -1 while active
};

}  // namespace timebase
