// The program ended while a calibration or a timer counts: the exit
// sequence puts every vector, mask and RTC register back as it was at
// start-up, whether the terminal closed or a fatal error ended the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "TestKeys.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "shell/App.h"
#include "timebase/CalibrationFile.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
namespace keys = pc::keys;

constexpr char kProgram[] = "C:\\HX16\\hx16";
constexpr char kCal[] = "C:\\HX16\\HX16.CAL";
using test_keys::kKeyLowerS;
using test_keys::kKey1;

struct MachineState {
    pc::InterruptHandler keyboard, rtc, irq3, irq4;
    pc::KeyInterceptHandler intercept;
    uint8_t master = 0, slave = 0, rtcA = 0, rtcB = 0;
    bool operator==(const MachineState&) const = default;
};

MachineState Read(pc::sim::SimMachine& m) {
    return MachineState{
        m.GetVector(pc::kVecKeyboard), m.GetVector(pc::kVecRtc), m.GetVector(pc::kVecIrq3), m.GetVector(pc::kVecIrq4),
        m.GetKeyIntercept(),           m.ReadMasterMask(),       m.ReadSlaveMask(),         m.ReadRtcRegister(0x0A),
        m.ReadRtcRegister(0x0B)};
}

enum class Screen { Calibrate, UpTimer };
enum class Ending { TerminalClosed, FatalExit };
struct ExitCase {
    const char* name;
    Screen screen;
    Ending ending;
    bool intercept;  // the keyboard-intercept path (the PS/2 question answered yes)
};

class ExitDuringPhase : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitDuringPhase, PutsBackEveryVectorMaskAndRtcRegister) {
    const ExitCase& c = GetParam();
    pc::sim::SimMachine machine;
    machine.SetKeyIntercept(c.intercept);
    machine.FileSystem().PutFile(kProgram, std::string(10'000, 'x'));
    timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
    record.SetKeyboardAnswer(c.intercept ? timebase::kKeyboardAnswerIntercept : timebase::kKeyboardDirect);
    record.SetLevel(Precision::Low, {1'280'000, 78'125'000, dates::JulianDayOf(1, 7, 1995)});
    const auto bytes = record.Serialize();
    machine.FileSystem().PutFile(kCal, std::string(bytes.begin(), bytes.end()));
    // Clear of the hour, whose chime would hold the keys back.
    machine.SetRtc(1995, 7, 4, 11, 29, 58);
    const MachineState atStart = Read(machine);

    // From the Time screen: Calibrate is one item down, the Up Timer two.
    machine.Wait(Seconds(2)).Key(keys::kDown);
    if (c.screen == Screen::UpTimer) machine.Wait(Ms(100)).Key(keys::kDown);
    machine.Wait(Ms(100)).Key(keys::kEnter);  // Low
    machine.Wait(Ms(100)).Key(kKeyLowerS);    // skip the synchronization
    if (c.screen == Screen::UpTimer) {
        machine.Wait(Ms(100)).Key(keys::kEsc);  // no event names
        machine.Wait(Seconds(2)).Key(kKey1);    // Event Timer 1 runs
    }
    MachineState during{};
    machine.Wait(Seconds(3)).Call([&] { during = Read(machine); });
    std::unique_ptr<shell::App> app = std::make_unique<shell::App>(machine);
    if (c.ending == Ending::TerminalClosed) {
        machine.Wait(Ms(10)).Call([] { throw pc::TerminalClosed{1}; });
    } else {
        machine.Wait(Ms(10)).Call([&] { app->FatalExit(); });
    }
    machine.Wait(Seconds(1)).Call([] {});
    int code = -1;
    ASSERT_TRUE(machine.RunUntilScriptEnd([&] { code = app->Run(std::vector<std::string>{}); }));
    EXPECT_EQ(code, c.ending == Ending::FatalExit ? 2 : 0);

    // The phase had taken the machine over ...
    EXPECT_NE(during.rtc, atStart.rtc);
    EXPECT_NE(during.master, atStart.master);
    EXPECT_NE(during.rtcB & 0x40, 0);
    // ... and everything is back.
    EXPECT_EQ(Read(machine), atStart);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ExitDuringPhase,
    testing::Values(ExitCase{"CalibrationTerminalClosed", Screen::Calibrate, Ending::TerminalClosed, false},
                    ExitCase{"CalibrationFatalExit", Screen::Calibrate, Ending::FatalExit, false},
                    ExitCase{"CalibrationInterceptPath", Screen::Calibrate, Ending::TerminalClosed, true},
                    ExitCase{"UpTimerTerminalClosed", Screen::UpTimer, Ending::TerminalClosed, false},
                    ExitCase{"UpTimerFatalExit", Screen::UpTimer, Ending::FatalExit, false},
                    ExitCase{"UpTimerInterceptPath", Screen::UpTimer, Ending::FatalExit, true}),
    test_names::ByName{});

}  // namespace
