// One program of a run that outlives it, for the continued-run tests: the
// screen stack on a simulated machine, calibrated at Low and Medium, with
// the data files on C:\HX16. A test runs one Program on a machine, ends
// it (a kill, a hang-up), then another on the same machine's files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ContextStack.h"
#include "TestKeys.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
#include "pc/sim/SimMachine.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timers/RunJournal.h"

namespace continued {

// The journal name earlier versions used (the programs' base), and the
// journal of the one run a program makes.
constexpr char kRunBase[] = "C:\\HX16\\HX16.RUN";
constexpr char kRunPath[] = "C:\\HX16\\HX16.R01";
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

// A moment a scripted run reads the work area back, and where it keeps it.
struct Read {
    pc::Nanos at;
    std::vector<std::string>* into;
};

// Scripts a run's keys from `from` on (a later program's part of it), the
// work area read at each of `reads` that falls in this part.
inline void ScriptFrom(pc::sim::SimMachine& m, pc::Nanos from, std::span<const Key> keys, const ProgramBase& p,
                       std::initializer_list<Read> reads) {
    for (const Key& k : keys) {
        if (k.at < from) continue;
        for (const auto& [at, into] : reads) {
            if (at >= from && at < k.at && at >= m.ScriptCursor()) {
                m.Wait(at - m.ScriptCursor()).Call([&p, into = into] { *into = p.WorkArea(); });
            }
        }
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    m.Wait(pc::sim::Ms(100));
}

// Scripts the keys before `end` and the wait to it; what happens at `end`
// (the program killed or its terminal closed) is the caller's.
inline pc::sim::SimMachine& ScriptUntil(pc::sim::SimMachine& m, std::span<const Key> keys, pc::Nanos end) {
    for (const Key& k : keys) {
        if (k.at >= end) break;
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    return m.Wait(end - m.ScriptCursor());
}

// The next start: Continue in the offer of the run. Returns the moment the
// rest of the run is scripted from.
inline pc::Nanos PressContinue(pc::sim::SimMachine& m) {
    m.Wait(pc::sim::Ms(100)).Key(test_keys::kKeyLowerC);
    return m.ScriptCursor() + pc::sim::Ms(1);
}

// Runs the next program: the run journal offered, a run there, and `go`
// continues it.
template <class Go>
void RunContinued(pc::sim::SimMachine& m, const context::ScreenContext& context, Go go) {
    m.RunUntilScriptEnd([&] {
        const std::optional<timers::ContinuedRun> run = timers::OfferRunJournal(context);
        ASSERT_TRUE(run.has_value());
        go(run);
    });
}

}  // namespace continued
