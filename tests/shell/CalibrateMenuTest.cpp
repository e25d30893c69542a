// The Calibrate item of the main menu in the whole program: the selector
// holds the top bar without the clock line writing over it, a calibration
// writes the data directory's HX16.CAL, and a press on another item leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TestKeys.h"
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
using test_keys::kKeyLowerS;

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
    machine.Wait(Ms(100)).Key(kKeyLowerS);
    machine.Wait(Seconds(6) - machine.ScriptCursor() + Seconds(10)).Key(kKeyLowerS);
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
    machine.Wait(Ms(100)).Call(
        [&] { EXPECT_EQ(machine.Text(9, 24, 54), "LOW:               128.0000   .0078125000  04 JUL 1995"); });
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

// A second computer whose program uses the first one's data directory.
class SharedDiskMachine : public pc::sim::SimMachine {
public:
    explicit SharedDiskMachine(pc::sim::SimDos& disk) : disk_(disk) {}
    pc::DosServices& Dos() override { return disk_; }

private:
    pc::sim::SimDos& disk_;
};

// From start-up: Calibrate, the level (rights from Low), Skip, S ten
// seconds after the count's start at 12:00:04, and 12:00:14 as the stop;
// then Continue. duringCount runs two seconds into the count.
void ScriptCalibration(pc::sim::SimMachine& m, int rights, const std::function<void()>& duringCount = {}) {
    const auto keys = [&m](uint16_t key, int times) {
        for (int i = 0; i < times; ++i) m.Wait(Ms(5)).Key(key);
    };
    m.Wait(Seconds(2)).Key(keys::kDown);
    m.Wait(Seconds(3));
    keys(keys::kRight, rights);
    m.Wait(Ms(100)).Key(keys::kEnter);
    m.Wait(Ms(100)).Key(kKeyLowerS);
    m.Wait(Seconds(8) - m.ScriptCursor());
    if (duringCount) m.Call(duringCount);
    m.Wait(Seconds(16) - m.ScriptCursor()).Key(kKeyLowerS);
    m.Wait(Ms(100));
    keys(keys::kRight, 3);
    keys(keys::kUp, 12);
    keys(keys::kRight, 2);
    keys(keys::kUp, 14);
    keys(keys::kEnter, 1);
    m.Wait(Ms(100));
    keys(keys::kEnter, 1);
    m.Wait(Ms(100));
}

// B starts, then A starts, calibrates Low and saves while B counts Medium;
// B's save keeps A's Low.
TEST_F(CalibrateMenu, TwoComputersOnOneDataDirectoryKeepEachOthersCalibrations) {
    SharedDiskMachine other(machine.FileSystem());
    other.SetRtc(1995, 7, 4, 11, 59, 58);
    auto otherApp = std::make_unique<shell::App>(other);
    ScriptCalibration(machine, 0);
    ScriptCalibration(other, 1, [&] { EXPECT_FALSE(Run()); });
    EXPECT_FALSE(other.RunUntilScriptEnd([&] { otherApp->Run(std::vector<std::string>{}); }));

    const std::string file = machine.FileSystem().FileBytes(kCal);
    const timebase::CalibrationRecord saved =
        timebase::CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_EQ(saved.Level(timebase::Precision::Low), app->Calibration().Level(timebase::Precision::Low));
    EXPECT_EQ(saved.TicksPerSecond(timebase::Precision::Low), 1'280'000u);
    EXPECT_EQ(saved.Level(timebase::Precision::Medium), otherApp->Calibration().Level(timebase::Precision::Medium));
    EXPECT_EQ(saved.TicksPerSecond(timebase::Precision::Medium), 40'960'000u);
    EXPECT_FALSE(saved.Calibrated(timebase::Precision::High));
    EXPECT_EQ(saved.KeyboardAnswer(), timebase::kKeyboardDirect);
}

// A damaged file: every level shows "Not Calibrated", the Up Timer refuses
// Low with its error, and the file is not changed by the run.
TEST_F(CalibrateMenu, ADamagedFileShowsEveryLevelNotCalibrated) {
    const std::string damaged(64, '\xFF');
    machine.FileSystem().PutFile(kCal, damaged);
    machine.Wait(Seconds(2)).Key(keys::kDown);
    machine.Wait(Seconds(1)).Call([&] {
        EXPECT_EQ(machine.Text(9, 24, 27), "LOW:         Not Calibrated");
        EXPECT_EQ(machine.Text(10, 24, 27), "MEDIUM:      Not Calibrated");
        EXPECT_EQ(machine.Text(11, 24, 27), "HIGH:        Not Calibrated");
    });
    machine.Wait(Ms(100)).Key(keys::kDown);  // Up Timer, Low
    machine.Wait(Ms(100)).Key(keys::kEnter);
    machine.Wait(Ms(100)).Call(
        [&] { EXPECT_EQ(machine.Text(14, 25, 43), "No Calibration Data for Low Precision Timer"); });
    EXPECT_FALSE(Run());
    EXPECT_EQ(machine.FileSystem().FileBytes(kCal), damaged);
}

}  // namespace
