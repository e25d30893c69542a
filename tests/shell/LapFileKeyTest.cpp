// F8 on the Lap Timer's menu prints the lap file through the whole program;
// while the Lap Timer is busy (its run on the screen) F8 does nothing.
#include "TestKeys.h"
#include "ShellFixture.h"

#include "dates/DateArithmetic.h"
#include "timebase/CalibrationFile.h"
#include "records/LapRecord.h"

namespace shell_test {
namespace {

namespace keys = pc::keys;
constexpr const char* kLapPath = "C:\\HX16\\HX16.LAP";
using test_keys::kKeyLowerS;

TEST_F(ShellTest, F8PrintsTheLapFileOnTheMenuButNotWhileTheLapTimerIsBusy) {
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, dates::JulianDayOf(1, 7, 1995)});
    const auto cal = calibration.Serialize();
    machine.FileSystem().PutFile(kCalPath, std::string(cal.begin(), cal.end()));
    records::LapRecord filed;
    filed.counter = 2;
    filed.table[1] = filed.lapMoment = 610'000'000'000ULL;
    const records::LapRecordBytes bytes = records::SerializeLapRecord(filed);
    const std::string file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    machine.FileSystem().PutFile(kLapPath, file);
    machine.SetRtc(1995, 7, 4, 11, 59, 58);

    // From the Time screen the Lap Timer is four items down.
    machine.Wait(Seconds(2));
    for (int i = 0; i < 4; ++i) machine.Wait(Ms(100)).Key(keys::kDown);
    machine.Wait(Ms(300)).Key(keys::kEnter);   // Low
    machine.Wait(Ms(300)).Key(kKeyLowerS);     // skip the synchronization
    machine.Wait(Ms(300)).Key(keys::kEsc);     // no event text
    machine.Wait(Seconds(2)).Key(kKeyLowerS);  // start
    machine.Wait(Seconds(1)).Key(kKeyLowerS);  // stop: the finished state
    machine.Wait(Ms(300)).Key(keys::kF8);
    bool keptWhileBusy = false;
    std::string printedWhileBusy = "x";
    machine.Wait(Seconds(20)).Call([&] {
        keptWhileBusy = machine.FileSystem().Exists(kLapPath);
        printedWhileBusy = machine.PrinterDevice().Bytes();
    });
    machine.Key(keys::kEsc);  // back on the menu
    machine.Wait(Ms(300)).Key(keys::kF8);
    RunFor(Seconds(60));

    EXPECT_TRUE(keptWhileBusy);
    EXPECT_EQ(printedWhileBusy, "");
    EXPECT_FALSE(machine.FileSystem().Exists(kLapPath));
    EXPECT_NE(machine.PrinterDevice().Bytes().find("            1          00:01:01.00"), std::string::npos);
}

}  // namespace
}  // namespace shell_test
