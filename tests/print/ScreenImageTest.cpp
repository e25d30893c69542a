// F6's screen image file: the 2,050-byte image, appending, creating the file
// after the disk-space check, and the errors on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "CaseNames.h"
#include "dosio/DosIoFixture.h"
#include "print/ScreenImage.h"

namespace {

using dosio_test::DosIoFixture;
using pc::sim::Ms;

constexpr const char* kPrnPath = "C:\\HX16\\HX16.PRN";

class ScreenImageTest : public DosIoFixture {
protected:
    // The result starts as false, so a save that never returns from an error box counts as failed.
    // Tests that expect a box must queue their script before calling this.
    bool Save() {
        bool saved = false;
        Run([&] { saved = print::SaveScreenImage(dos, flags, kPrnPath); });
        return saved;
    }
    // A missing file reads as empty, so size checks fail plainly without a separate test for
    // existence.
    std::string Prn() { return Files().Exists(kPrnPath) ? Files().FileBytes(kPrnPath) : std::string(); }
};

// A row takes 82 bytes, 80 characters and CR LF, and 25 rows make 2,050. Attributes are left out,
// and control codes such as 0x10 and 0x01 are stored as they are, unlike in Print Screen's output,
// which translates the arrows.
TEST_F(ScreenImageTest, ImageIsTheRowsCharactersWithCrLf) {
    screen.PutString("\x10\x11 \xC9\xCD\xBB Time", nullptr, 0, 0, 0x1F, 0x0F);
    screen.PutChar(0x01, nullptr, 24, 79, 0x4E, 0x0F);
    print::ScreenImage image{};
    print::CaptureScreenImage(m, image);
    const std::string bytes(image.begin(), image.end());
    ASSERT_EQ(bytes.size(), 2'050u);
    EXPECT_EQ(bytes.substr(0, 11), "\x10\x11 \xC9\xCD\xBB Time");
    for (int row = 0; row < pc::kRows; ++row) {
        EXPECT_EQ(bytes.substr(row * 82 + 80, 2), "\r\n") << row;
        EXPECT_EQ(bytes.substr(row * 82, 80), m.RowText(row)) << row;
    }
    // The screen's last cell is at offset 2,047, just before the final CR LF.
    EXPECT_EQ(bytes[24 * 82 + 79], '\x01');
}

// The screen doesn't change between the second and third saves, so their images must be equal; a
// save that left a mark on the screen would make them differ. In the second image, row 3 starts at
// 2,050 + 3 * 82 = 2,296.
TEST_F(ScreenImageTest, FirstSaveCreatesTheFileAndLaterOnesAppend) {
    screen.PutString("first", nullptr, 3, 3, 0x1F, 0x0F);
    EXPECT_TRUE(Save());
    const std::string first = Prn();
    ASSERT_EQ(first.size(), 2'050u);
    screen.PutString("second", nullptr, 3, 3, 0x1F, 0x0F);
    EXPECT_TRUE(Save());
    EXPECT_TRUE(Save());
    const std::string all = Prn();
    ASSERT_EQ(all.size(), 6'150u);
    EXPECT_EQ(all.substr(0, 2'050), first);
    EXPECT_EQ(all.substr(2'050, 2'050), all.substr(4'100, 2'050));
    EXPECT_NE(all.substr(2'050 + 3 * 82, 82).find("second"), std::string::npos);
    EXPECT_EQ(Files().OpenHandles(), 0);
    EXPECT_TRUE(flags.f6Permission);
    EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
}

// The refused save must not turn the permission back on as it leaves. The second half restores the
// permission, so that the critical error alone blocks the save.
TEST_F(ScreenImageTest, WithoutPermissionOrDuringACriticalErrorNothingIsSaved) {
    flags.f6Permission = false;
    EXPECT_FALSE(Save());
    EXPECT_FALSE(flags.f6Permission);
    flags.f6Permission = true;
    flags.criticalErrorInProgress = true;
    EXPECT_FALSE(Save());
    EXPECT_FALSE(Files().Exists(kPrnPath));
}

TEST_F(ScreenImageTest, TooLittleSpaceForANewFileReports249AndCreatesNothing) {
    // One byte less than an image needs.
    Files().SetFreeSpace(2'049);
    std::string message, fileName;
    // Runs while the error box waits for a key; the Esc queued after it then closes the box and
    // lets Save return.
    m.Wait(Ms(100)).Call([&] {
        message = Cells(14, 25, 40);
        fileName = Cells(11, 25, 8);
    });
    m.Key(pc::keys::kEsc);
    EXPECT_FALSE(Save());
    EXPECT_EQ(message.substr(0, 40), "Insufficient Space on Disk for Procedure");
    EXPECT_EQ(fileName, "HX16.PRN");
    EXPECT_FALSE(Files().Exists(kPrnPath));
    EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
    EXPECT_TRUE(flags.f6Permission);
}

TEST_F(ScreenImageTest, AnExistingFileNeedsNoSpaceCheck) {
    Files().PutFile(kPrnPath, std::string(2'050, 'x'));
    Files().SetFreeSpace(2'050);
    EXPECT_TRUE(Save());
    EXPECT_EQ(Prn().size(), 4'100u);
}

// A write cut short at 1,000 bytes must leave the old image exactly as it was. A partial image
// left at the end would put every later one off its multiple of 2,050 bytes.
TEST_F(ScreenImageTest, AShortWriteIsReportedAndLeavesTheFileWhole) {
    Files().PutFile(kPrnPath, std::string(2'050, 'x'));
    Files().ShortWrite(1'000);
    std::string message;
    m.Wait(Ms(100)).Call([&] { message = Cells(14, 25, 9); });
    m.Key(pc::keys::kEsc);
    EXPECT_FALSE(Save());
    EXPECT_EQ(message, "Disk Full");
    EXPECT_EQ(Prn(), std::string(2'050, 'x'));
    EXPECT_EQ(Files().OpenHandles(), 0);
}

// Access denied must not be taken for a missing file, which would lead on to creating it.
TEST_F(ScreenImageTest, AnotherOpenErrorIsReported) {
    Files().FailWithAccessDenied(pc::sim::SimCall::Open);
    std::string message;
    m.Wait(Ms(100)).Call([&] { message = Cells(14, 25, 13); });
    m.Key(pc::keys::kEsc);
    EXPECT_FALSE(Save());
    EXPECT_EQ(message, "Access Denied");
    EXPECT_FALSE(Files().Exists(kPrnPath));
}

// currentFileName is shared with whatever operation was interrupted. It holds HX16.PRN while the
// save's own error is shown and must be restored even when the save fails, or the other
// operation's error screen would name the wrong file.
TEST_F(ScreenImageTest, ShowsHX16PrnInItsErrorsAndPutsTheFileNameBack) {
    // F6 inside the error screen of another file's operation.
    std::strcpy(flags.currentFileName, "HX16.LAP");
    Files().FailWithAccessDenied(pc::sim::SimCall::Open);
    std::string fileName;
    m.Wait(Ms(100)).Call([&] { fileName = Cells(11, 25, 8); });
    m.Key(pc::keys::kEsc);
    EXPECT_FALSE(Save());
    EXPECT_EQ(fileName, "HX16.PRN");
    EXPECT_STREQ(flags.currentFileName, "HX16.LAP");
    EXPECT_TRUE(flags.f6Permission);
}

// The choice is the key typed at the device error, and an empty exitCode means that the program
// went on.
struct DeviceFaultCase {
    const char* name;
    const char* choice;
    std::optional<int> exitCode;
};

class ScreenImageDeviceFault : public ScreenImageTest, public ::testing::WithParamInterface<DeviceFaultCase> {};

// A device fault while opening: Cancel gives up quietly, Abort ends the
// program with exit code 2.
TEST_P(ScreenImageDeviceFault, OnOpen) {
    Files().DriveNotReady(pc::sim::SimCall::Open);
    m.Wait(Ms(100)).Type(GetParam().choice).Wait(Ms(100));
    // With Cancel the save returns and there is no exit code; with Abort it never returns, and the
    // code comes from the program's exit.
    const std::optional<int> code = RunForExit([&] { print::SaveScreenImage(dos, flags, kPrnPath); });
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_FALSE(Files().Exists(kPrnPath));
}

INSTANTIATE_TEST_SUITE_P(Choices, ScreenImageDeviceFault,
                         ::testing::Values(DeviceFaultCase{"Cancel", "c", std::nullopt},
                                           DeviceFaultCase{"Abort", "a", 2}),
                         test_names::ByName{});

}  // namespace
