// F8 on the Game/Split item prints the split file through the whole
// program; while the item is busy (a run on the screen) F8 does nothing.
#include "ShellFixture.h"

#include "records/SplitRecord.h"

namespace shell_test {
namespace {

namespace keys = pc::keys;
constexpr const char* kSplitPath = "C:\\HX16\\HX16.SWH";

TEST_F(ShellTest, F8PrintsTheSplitFileOnGameSplitButNotWhileItIsBusy) {
    records::SplitRecord filed;
    filed.nextEntryIndex = 2;
    filed.clockStartHours = 21;
    filed.switchTable[1] = 610'000'000'000ULL;
    const records::SplitRecordBytes bytes = records::SerializeSplitRecord(filed);
    machine.FileSystem().PutFile(kSplitPath, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    // From the Time screen Game/Split is five items down.
    machine.Wait(Seconds(2));
    for (int i = 0; i < 5; ++i) machine.Wait(Ms(100)).Key(keys::kDown);
    machine.Wait(Ms(300)).Call([&] { app->SetItemBusy(shell::kItemGameSplit, true); });
    machine.Key(keys::kF8);
    bool keptWhileBusy = false;
    std::string printedWhileBusy = "x";
    machine.Wait(Seconds(20)).Call([&] {
        keptWhileBusy = machine.FileSystem().Exists(kSplitPath);
        printedWhileBusy = machine.PrinterDevice().Bytes();
        app->SetItemBusy(shell::kItemGameSplit, false);
    });
    machine.Key(keys::kF8);
    RunFor(Seconds(60));

    EXPECT_TRUE(keptWhileBusy);
    EXPECT_EQ(printedWhileBusy, "");
    EXPECT_FALSE(machine.FileSystem().Exists(kSplitPath));
    // The one segment: from 21:00:00 for 61 s.
    EXPECT_NE(machine.PrinterDevice().Bytes().find("  21:00:00.00     00:01:01.00"), std::string::npos)
        << machine.PrinterDevice().Bytes();
}

}  // namespace
}  // namespace shell_test
