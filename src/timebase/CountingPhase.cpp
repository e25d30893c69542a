// The counting phase: one object sets up and puts back the machine state of
// a timing or a calibration.
#include "timebase/CountingPhase.h"

namespace timebase {

// Sets up the masks, ticks and stop-line hook of a phase on a shared TimeBase and gives them back
// once, through End or the destructor. Key and tick actions take effect only while the phase is
// active. Time the machine spent asleep is counted from the latest mark and frozen at the end, so
// it can still be read afterwards.
CountingPhase::CountingPhase(TimeBase& timeBase, const PhaseSetup& setup) : timeBase_(timeBase), setup_(setup) {
    switch (setup.masks) {
    case PhaseMasks::Level: timeBase_.MaskForLevel(setup.level); break;
    case PhaseMasks::HighPrecisionTiming: timeBase_.MaskForHighPrecisionTiming(); break;
    case PhaseMasks::SystemTimerRunning:
        if (setup.level == Precision::High) {
            timeBase_.MaskForLevel(setup.level);
        } else {
            timeBase_.GetMachine().WriteMasks(kSystemTimerPhaseMasterMask, kRtcPhaseSlaveMask);
        }
        break;
    }
    // High starts no ticks here, whatever setup.ticks says.
    if (setup.level != Precision::High) {
        if (setup.ticks == PhaseTicks::Timer) timeBase_.StartRtcTicks(setup.level);
        if (setup.ticks == PhaseTicks::Calibration) timeBase_.StartCalibrationTicks(setup.level);
    }
    if (setup.stopLine) timeBase_.HookStopLine();
    active_ = true;
    asleepMark_ = timeBase_.GetMachine().TimeAsleep();
}

void CountingPhase::SynchroniseStart() {
    timeBase_.SynchroniseStart();
    asleepMark_ = timeBase_.GetMachine().TimeAsleep();
}

void CountingPhase::MarkTimingStart() {
    if (active_) asleepMark_ = timeBase_.GetMachine().TimeAsleep();
}

int64_t CountingPhase::AsleepSinceStart() const {
    // A negative value means the phase has not ended; 0 is a valid final figure.
    if (asleepAtEnd_ >= 0) return asleepAtEnd_;
    return timeBase_.GetMachine().TimeAsleep() - asleepMark_;
}

CountingPhase::~CountingPhase() { End(); }

void CountingPhase::SetKeyAction(const KeyHook* hook) {
    if (!active_ || hook == nullptr) return;
    timeBase_.HookKeyboardIntercept();
    timeBase_.HookKeyboard(*hook);
}

void CountingPhase::SetStopKey() {
    if (!active_) return;
    timeBase_.HookKeyboardIntercept();
    timeBase_.HookKeyboard(KeyboardHook::Stop);
}

void CountingPhase::SetTickAction(const TickHook* hook) {
    if (active_) timeBase_.SetTickAction(hook);
}

void CountingPhase::End() {
    if (!active_) return;
    // Taken before EndPhase, so sleep during the clean-up is not counted. Clearing active_ makes
    // the destructor's later End do nothing.
    asleepAtEnd_ = AsleepSinceStart();
    active_ = false;
    timeBase_.EndPhase();
}

}  // namespace timebase
