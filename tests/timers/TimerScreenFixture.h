// A timer screen on the simulated machine: the screen library, a fresh
// time base and calibration record, and helpers that place keys and checks
// at absolute virtual instants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ContextStack.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace timer_test {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;

// A simulated machine whose foreground can be made late: each Idle then
// runs several steps of the timeline, so keys and ticks pile up before the
// program looks at them (as when a busy system wakes it late).
class LateMachine : public pc::sim::SimMachine {
public:
    int stepsPerIdle = 1;
    void IdleFor(const TickNeed& need) override {
        SimMachine::IdleFor(need);
        for (int i = 1; i < stepsPerIdle; ++i) Advance();
    }
};

// The calibration file's path, the data paths of most timer screens.
inline constexpr context::DataPaths kCalibrationOnly{"C:\\HX16\\HX16.CAL", "", ""};

// Machine is the simulated machine the screen runs on (a test's own
// subclass where it watches or delays the foreground); paths are the data
// files the screen's context names.
template <class Machine = pc::sim::SimMachine>
class TimerScreenTestOn : public ::testing::Test, protected test_stack::ContextStack<Machine> {
protected:
    using Stack = test_stack::ContextStack<Machine>;
    using Stack::flags;
    using Stack::m;

    explicit TimerScreenTestOn(context::DataPaths paths = kCalibrationOnly)
        : context(this->MakeContext(calibration, paths)) {
        this->screen.DetectVideo(this->info, false);
        this->input.SetAutoRepeat(5, 1);
        this->dos.CriticalErrors().Install();
        timebase::ReadRtcDate(m, this->clock, this->currentDate);
    }

    // A key, 10 ms after the previous one.
    void Key(uint16_t key) {
        m.Wait(Ms(10)).Key(key);
        cursor += Ms(10);
    }
    // A key or a check at the absolute virtual time t (t never goes back).
    void KeyAt(Nanos t, uint16_t key) {
        m.Wait(t - cursor).Key(key);
        cursor = t;
    }
    void CallAt(Nanos t, std::function<void()> check) {
        m.Wait(t - cursor).Call(std::move(check));
        cursor = t;
    }
    void TypeAt(Nanos t, const std::string& text) {
        m.Wait(t - cursor).Type(text, Ms(5));
        cursor = m.ScriptCursor();
    }
    // What the shell's timer-tick handler does for the beep, with the
    // foreground looking after every tick.
    void CountTicksForBeep() {
        m.SetVector(pc::kVecTimerTick,
                    pc::InterruptHandler{
                        [](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); }, &flags});
        m.SetIdleQuantum(0);
    }

    // Work-area text (CP437) at work-area row and column.
    std::string Work(int row, int column, int length) {
        return m.RowText(2 + row).substr(static_cast<size_t>(22 + column), static_cast<size_t>(length));
    }
    bool ScreenShows(const std::string& text) {
        for (int row = 0; row < pc::kRows; ++row) {
            if (m.RowText(row).find(text) != std::string::npos) return true;
        }
        return false;
    }

    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    context::ScreenContext context;
    Nanos cursor = 0;
};
using TimerScreenTest = TimerScreenTestOn<>;

}  // namespace timer_test
