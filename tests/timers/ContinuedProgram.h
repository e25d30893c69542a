// One program of a run that outlives it, for the continued-run tests: the
// screen stack on a simulated machine, calibrated at Low and Medium, with
// the data files on C:\HX16. A test runs one Program on a machine, ends
// it (a kill, a hang-up), then another on the same machine's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContextStack.h"
#include "calibration/FakeShell.h"
#include "calibration/ScreenContext.h"
#include "pc/sim/SimMachine.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"

namespace continued {

constexpr char kRunPath[] = "C:\\HX16\\HX16.RUN";
constexpr char kNotePath[] = "C:\\HX16\\HX16.SAV";

// A key of a scripted run, at its moment from the machine's start.
struct Key {
    pc::Nanos at;
    uint16_t key;
};

struct ProgramBase : test_stack::ContextStack<pc::sim::SimMachine&> {
    explicit ProgramBase(pc::sim::SimMachine& machine) : ContextStack(machine) {
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        dos.CriticalErrors().Install();
        timebase::ReadRtcDate(m, clock, currentDate);
        calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, 2'449'900});
        calibration.SetLevel(timebase::Precision::Medium, {40'960'000, 2'441'406, 2'449'900});
        printer.Configure("C:\\HX16\\HX16.PRN", false);
        shell.leaves = [](const screen::InputEvent&) { return false; };
    }
    // The whole work area, a string a row.
    std::vector<std::string> WorkArea() const {
        std::vector<std::string> rows;
        for (int row = 1; row <= 19; ++row) rows.push_back(m.RowText(2 + row).substr(22));
        return rows;
    }
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
};

}  // namespace continued
