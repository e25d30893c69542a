// An Up Timer run that outlives its program: hung up at a point of the run,
// started again after a gap on the same files and boot, continued and
// finished, it shows every figure an uninterrupted run shows, to the tick.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/FakeShell.h"
#include "calibration/ScreenContext.h"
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
#include "timers/RunJournal.h"
#include "timers/UpTimer.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::Precision;
namespace keys = pc::keys;

constexpr char kRunPath[] = "C:\\HX16\\HX16.RUN";
constexpr uint16_t kKey1 = 0x0231, kKey2 = 0x0332, kKeyB = 0x3042, kKeyS = 0x1F53, kKeyC = 0x2E63;

// One program's Up Timer on a machine.
struct Program {
    explicit Program(SimMachine& machine) : m(machine) {
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        dos.CriticalErrors().Install();
        timebase::ReadRtcDate(m, clock, currentDate);
        calibration.SetLevel(Precision::Low, {1'280'000, 78'125'000, 2'449'900});
        calibration.SetLevel(Precision::Medium, {40'960'000, 2'441'406, 2'449'900});
        shell.leaves = [](const screen::InputEvent&) { return false; };
        timer = std::make_unique<timers::UpTimer>(context, 2);
    }
    // The Event Timers' rows of the work area: stamps and elapsed times.
    std::vector<std::string> Figures() const {
        std::vector<std::string> rows;
        for (const int row : {3, 4, 5, 6, 7, 12, 13, 14, 15, 16}) rows.push_back(m.RowText(2 + row).substr(22));
        return rows;
    }
    SimMachine& m;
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
    calibration::ScreenContext context{
        m,          input,     editor, clock, currentDate, tb, calibration, dos, printer,
        separators, templates, calibration::DataPaths{"C:\\HX16\\HX16.CAL", "", "", "", "", kRunPath}, shell};
    std::unique_ptr<timers::UpTimer> timer;
};

// The run: the synchronization skipped and the names left (the clock start
// at the RTC second at t = 1 s), B at 1.25 s, 1 at 100.1 s, 2 at
// 200.3333 s, Escape after the results at 260 s; the elapsed rows are read
// at 180 s while timer 2 runs.
constexpr Nanos kB = Seconds(1) + Ms(250), kStop1 = Seconds(100) + Ms(100), kStop2 = Seconds(200) + 333'300'007;
constexpr Nanos kWhileRunning = Seconds(180), kEscape = Seconds(260);

struct Key {
    Nanos at;
    uint16_t key;
};
constexpr Key kRunKeys[] = {{kB, kKeyB}, {kStop1, kKey1}, {kStop2, kKey2}, {kEscape, keys::kEsc}};

// Scripts the run's keys from `from` on (a later program's part of it),
// with the figures read while timer 2 runs.
void ScriptFrom(SimMachine& m, Nanos from, Program& p, std::vector<std::string>& whileRunning) {
    bool read = false;
    for (const Key& k : kRunKeys) {
        if (k.at < from) continue;
        if (!read && kWhileRunning >= from && kWhileRunning < k.at) {
            m.Wait(kWhileRunning - m.ScriptCursor()).Call([&] { whileRunning = p.Figures(); });
            read = true;
        }
        m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    }
    m.Wait(Ms(100));
}

struct HangUpCase {
    const char* name;
    Precision level;
    Nanos hangUp;  // the terminal goes away here
    Nanos gap;     // the next start comes this long after
};
void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class ContinuedUpTimer : public testing::TestWithParam<HangUpCase> {};

TEST_P(ContinuedUpTimer, ShowsEveryFigureOfAnUninterruptedRun) {
    const HangUpCase& c = GetParam();
    // The uninterrupted run.
    SimMachine whole;
    whole.SetBootId("boot-1");
    std::vector<std::string> wholeRunning, wholeEnd;
    {
        Program p(whole);
        whole.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        ScriptFrom(whole, 0, p, wholeRunning);
        whole.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(c.level); });
        wholeEnd = p.Figures();
    }
    ASSERT_EQ(wholeRunning.size(), 10u);

    // The same run hung up at c.hangUp.
    SimMachine first;
    first.SetBootId("boot-1");
    {
        Program p(first);
        first.Wait(Ms(10)).Key(kKeyS).Wait(Ms(10)).Key(keys::kEsc);
        for (const Key& k : kRunKeys) {
            if (k.at >= c.hangUp) break;
            first.Wait(k.at - first.ScriptCursor()).Key(k.key);
        }
        first.Wait(c.hangUp - first.ScriptCursor()).HangUp();
        EXPECT_THROW(first.RunUntilScriptEnd([&] { p.timer->RunFromSetUp(c.level); }), pc::TerminalClosed);
    }
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));

    // The next start: Continue, and the rest of the run.
    SimMachine second;
    second.StartAfter(first, c.gap);
    std::vector<std::string> running;
    {
        Program p(second);
        second.Wait(Ms(100)).Key(kKeyC);
        ScriptFrom(second, second.ScriptCursor() + Ms(1), p, running);
        std::optional<timers::ContinuedRun> run;
        second.RunUntilScriptEnd([&] {
            run = timers::OfferRunJournal(p.context);
            ASSERT_TRUE(run.has_value());
            p.timer->ContinueRun(*run);
        });
        EXPECT_EQ(p.Figures(), wholeEnd);
        if (c.hangUp + c.gap < kWhileRunning) {
            EXPECT_EQ(running, wholeRunning);
        }
        EXPECT_EQ(p.timer->LastRunEnd(), timers::RunEnd::Finished);
    }
    // The run ended as the user chose: no journal is left.
    EXPECT_FALSE(second.FileSystem().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ContinuedUpTimer,
    testing::Values(HangUpCase{"LowBothRunning", Precision::Low, Seconds(50), Seconds(20) + 123'457},
                    HangUpCase{"MediumBothRunning", Precision::Medium, Seconds(50), Seconds(37) + 999'999},
                    HangUpCase{"MediumOneStopped", Precision::Medium, Seconds(150), Seconds(20) + 1},
                    HangUpCase{"LowOneStopped", Precision::Low, Seconds(101), Seconds(3)},
                    HangUpCase{"MediumAtTheResults", Precision::Medium, Seconds(201), Seconds(30)}),
    [](const testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

}  // namespace
