// A timer screen on the simulated machine: the screen library, a fresh
// time base and calibration record, and helpers that place keys and checks
// at absolute virtual instants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "calibration/FakeShell.h"
#include "calibration/ScreenContext.h"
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

class TimerScreenTest : public ::testing::Test {
protected:
    TimerScreenTest() {
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        dos.CriticalErrors().Install();
        timebase::ReadRtcDate(m, clock, currentDate);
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

    pc::sim::SimMachine m;
    screen::Screen screen{m};
    screen::SharedFlags flags;
    screen::Services services;
    screen::Input input{m, screen, services, flags};
    screen::FieldEditor editor{input};
    screen::SystemInfo info;
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::TimeBase tb{m};
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    dosio::ThrowingExit exit;
    dosio::DosIo dos{m, input, exit};
    print::Printer printer{m, input, dos};
    core::Separators separators;
    core::TimeTemplates templates;
    testing_support::FakeShell shell;
    calibration::ScreenContext context{m,          input,     editor, clock, currentDate, tb, calibration, dos, printer,
                                       separators, templates, {"C:\\HX16\\HX16.CAL", "", ""}, shell};
    Nanos cursor = 0;
};

}  // namespace timer_test
