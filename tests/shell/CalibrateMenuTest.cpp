// The Calibrate item of the main menu in the whole program: the selector
// holds the top bar without the clock line writing over it, a calibration
// writes the data directory's HX16.CAL, and a press on another item leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "shell/App.h"
#include "timebase/CalibrationFile.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
namespace keys = pc::keys;

constexpr char kProgram[] = "C:\\HX16\\hx16";
constexpr char kCal[] = "C:\\HX16\\HX16.CAL";
constexpr uint16_t kKeyS = 0x1F73;

class CalibrateMenu : public ::testing::Test {
protected:
    CalibrateMenu() {
        machine.FileSystem().PutFile(kProgram, std::string(10'000, 'x'));
        timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
        record.SetKeyboardAnswer(timebase::kKeyboardDirect);
        const auto bytes = record.Serialize();
        machine.FileSystem().PutFile(kCal, std::string(bytes.begin(), bytes.end()));
        // 4 July 1995, 11:59:58.
        machine.SetRtc(1995, 7, 4, 11, 59, 58);
    }
    bool Run() {
        return machine.RunUntilScriptEnd([&] { app->Run(std::vector<std::string>{}); });
    }
    void Keys(uint16_t key, int times) {
        for (int i = 0; i < times; ++i) machine.Wait(Ms(5)).Key(key);
    }

    pc::sim::SimMachine machine;
    std::unique_ptr<shell::App> app = std::make_unique<shell::App>(machine);
};

TEST_F(CalibrateMenu, ACalibrationThroughTheMenuWritesTheDataFile) {
    machine.Wait(Seconds(2)).Key(keys::kDown);  // Time -> Calibrate
    machine.Wait(Seconds(3)).Call([&] {
        // The selector, not the clock line, in the top bar.
        EXPECT_EQ(machine.Text(1, 27, 12), "    Low     ");
        EXPECT_EQ(machine.Text(1, 45, 12), "   Medium   ");
        EXPECT_EQ(machine.Text(4, 24, 12), "Medium and H");
        EXPECT_EQ(machine.Text(9, 24, 27), "LOW:         Not Calibrated");
    });
    // Low: Skip the synchronization; the count starts at the next second,
    // 12:00:04, and S comes 10 seconds later; the stop entry is given 12:00:14.
    machine.Wait(Ms(100)).Key(keys::kEnter);
    machine.Wait(Ms(100)).Key(kKeyS);
    machine.Wait(Seconds(6) - machine.ScriptCursor() + Seconds(10)).Key(kKeyS);
    machine.Wait(Ms(100));
    Keys(keys::kRight, 3);
    Keys(keys::kUp, 12);
    Keys(keys::kRight, 2);
    Keys(keys::kUp, 14);
    Keys(keys::kEnter, 1);
    machine.Wait(Ms(100)).Call([&] {
        EXPECT_EQ(machine.Text(13, 37, 8), "128.0000");
        EXPECT_EQ(machine.Text(21, 26, 19), "  HX16.CAL Updated.");
    });
    Keys(keys::kEnter, 1);
    machine.Wait(Ms(100)).Call([&] {
        EXPECT_EQ(machine.Text(9, 24, 54), "LOW:               128.0000   .0078125000  04 JUL 1995");
    });
    // A press on About leaves Calibrate; About puts the title back.
    machine.Wait(Ms(100)).Click(18, 8);
    machine.Wait(Seconds(2)).Call([&] { EXPECT_EQ(machine.Text(1, 24, 20), "Computer Chronograph"); });
    EXPECT_FALSE(Run());

    const std::string file = machine.FileSystem().FileBytes(kCal);
    ASSERT_EQ(file.size(), 64u);
    const timebase::CalibrationRecord saved =
        timebase::CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_EQ(saved.TicksPerSecond(timebase::Precision::Low), 1'280'000u);
    EXPECT_EQ(saved.SecondsPerTick(timebase::Precision::Low), 78'125'000u);
    EXPECT_EQ(saved, app->Calibration());
}

}  // namespace
