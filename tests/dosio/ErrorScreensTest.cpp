// The Extended and Critical Error Reporting System boxes: their cells, their
// keys and bars, and the flags they hold while they are up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CaseNames.h"
#include "DosIoFixture.h"
#include "dosio/ErrorTables.h"

namespace dosio_test {
namespace {

namespace keys = pc::keys;
using dosio::CallOutcome;

// EERS: box rows 7..20, columns 2..77; values at box column 23.
constexpr int kEersTop = 7, kEersLeft = 2;
// Box cells count from 0 at the top-left corner of the frame, so box row 11, the row of the bars,
// is screen row 7 + 11 = 18.
constexpr int EersRow(int boxRow) { return kEersTop + boxRow; }
// The Ok bar at box columns 18..27 covers screen columns 20..29, and Help at 46..55 covers 48..57;
// the mouse cases below click by these screen numbers.
constexpr int EersColumn(int boxColumn) { return kEersLeft + boxColumn; }
// CERS: box rows 8..20, columns 10..69.
constexpr int kCersTop = 8, kCersLeft = 10;
constexpr int CersRow(int boxRow) { return kCersTop + boxRow; }
// Box column 18, where the Cancel bar begins, is screen column 10 + 18 = 28.
constexpr int CersColumn(int boxColumn) { return kCersLeft + boxColumn; }

// A copy of the box taken while it is up, indexed by box row: 14 rows for screen rows 7..20. Each
// entry holds the whole screen row, so columns still need the box's left offset added.
struct EersShot {
    std::string rows[14];
    std::string attrs[14];
};

// Drives ReportError through the script. The error screen waits for input, so everything that has
// to happen while it is up is queued before the call is made.
class ExtendedErrorScreen : public DosIoFixture {
protected:
    // Shows a report and captures the box while it waits, then closes it with key.
    EersShot Report(uint16_t function, uint8_t code, uint8_t errorClass, uint8_t action, uint8_t locus,
                    uint16_t key = keys::kEnter) {
        EersShot shot;
        // Only queued here; it runs once Run has the box waiting. It must come before the closing
        // key, because the box is gone after that. The lambda writes into the local shot, which
        // stays alive until Run returns.
        m.Call([&] {
            for (int r = 0; r < 14; ++r) {
                shot.rows[r] = m.RowText(kEersTop + r);
                shot.attrs[r] = m.Attrs(kEersTop + r);
            }
        });
        m.Key(key);
        // Run gives false when the script ends with a screen still waiting, so this also checks
        // that the key closed the box.
        EXPECT_TRUE(Run([&] { dos.ReportError(function, code, errorClass, action, locus); }));
        return shot;
    }
    // Takes length cells as CP437 bytes, one per cell. If the capture never ran the rows are
    // empty, and substr throws rather than letting a check pass.
    static std::string At(const EersShot& shot, int boxRow, int boxColumn, int length) {
        return shot.rows[boxRow].substr(static_cast<size_t>(EersColumn(boxColumn)), static_cast<size_t>(length));
    }
    // Attrs gives two hex digits per cell, so both offset and length are doubled: box column 23 is
    // screen column 25 and starts at character 50. Expected strings therefore need two digits for
    // each cell.
    static std::string AttrsAt(const EersShot& shot, int boxRow, int boxColumn, int length) {
        return shot.attrs[boxRow].substr(static_cast<size_t>(EersColumn(boxColumn)) * 2,
                                         static_cast<size_t>(length) * 2);
    }
};

TEST_F(ExtendedErrorScreen, TheCalibrationCheckShowsEveryFieldInItsCell) {
    // The high byte 3F selects the function name, 251 the message, 1 the class, 7 the action and 2
    // the locus. The file name is not an argument; it comes from flags.currentFileName.
    const EersShot shot = Report(0x3F00, 251, 1, 7, 2);
    // Frame, title and labels.
    EXPECT_EQ(At(shot, 0, 0, 1), "\xDA");
    EXPECT_EQ(At(shot, 0, 75, 1), "\xBF");
    EXPECT_EQ(At(shot, 13, 0, 1), "\xC0");
    EXPECT_EQ(At(shot, 1, 22, 31), "Extended Error Reporting System");
    EXPECT_EQ(AttrsAt(shot, 1, 22, 2), "E4E4");
    EXPECT_EQ(At(shot, 3, 3, 18), "DOS/BIOS Function:");
    EXPECT_EQ(At(shot, 4, 3, 10), "File Name:");
    EXPECT_EQ(At(shot, 5, 3, 12), "Error Locus:");
    EXPECT_EQ(At(shot, 6, 3, 12), "Error Class:");
    EXPECT_EQ(At(shot, 7, 3, 14), "Error Message:");
    EXPECT_EQ(At(shot, 8, 3, 19), "Recommended Action:");
    // Values at column 23 in the box attribute.
    EXPECT_EQ(At(shot, 3, 23, 17), "3FH - Read File  ");
    // The values are compared with a trailing blank, so a longer text that merely begins with the
    // expected one fails.
    EXPECT_EQ(At(shot, 4, 23, 9), "HX16.CAL ");
    EXPECT_EQ(At(shot, 5, 23, 13), "Block Device ");
    EXPECT_EQ(At(shot, 6, 23, 16), "Out of Resource ");
    EXPECT_EQ(At(shot, 7, 23, 44), "No Calibration Data for Low Precision Timer ");
    EXPECT_EQ(At(shot, 8, 23, 26), "Correct Error, Then Retry ");
    EXPECT_EQ(AttrsAt(shot, 7, 23, 1), "E1");
    // The bars on box row 11: Hot Key yellow on blue, the rest white, black shadow.
    EXPECT_EQ(At(shot, 11, 18, 10), "    Ok    ");
    // The Hot Key colour runs from the bar's left edge through the letter: four blanks and the O
    // make five cells of 1E, and the k with its four blanks makes five of 1F. Help has three
    // blanks before the H, hence four and six.
    EXPECT_EQ(AttrsAt(shot, 11, 18, 10), "1E1E1E1E1E1F1F1F1F1F");
    EXPECT_EQ(At(shot, 11, 28, 1), "\xDC");
    EXPECT_EQ(AttrsAt(shot, 11, 28, 1), "E0");
    // The lower shadow is as wide as the bar but sits one row down and one column to the right:
    // box columns 19..28 under a bar at 18..27.
    EXPECT_EQ(At(shot, 12, 19, 10), std::string(10, '\xDF'));
    EXPECT_EQ(At(shot, 11, 46, 10), "   Help   ");
    EXPECT_EQ(AttrsAt(shot, 11, 46, 10), "1E1E1E1E1F1F1F1F1F1F");
}

TEST_F(ExtendedErrorScreen, MonochromeUsesItsOwnAttributes) {
    // Replaces the colour setup made by the fixture's SetUp. It has to come before Report, since
    // the attributes are captured from the box as it was drawn.
    screen.DetectVideo(info, true);
    const EersShot shot = Report(0x3D92, 2, 8, 3, 2);
    EXPECT_EQ(AttrsAt(shot, 1, 22, 1), "0F");      // title
    EXPECT_EQ(AttrsAt(shot, 3, 3, 1), "07");       // label
    EXPECT_EQ(AttrsAt(shot, 3, 23, 3), "0F0F0F");  // value
    EXPECT_EQ(At(shot, 11, 18, 10), "    Ok    ");
    // All ten cells share F0, so in monochrome the Hot Key letter is not set apart from the rest
    // of the bar.
    EXPECT_EQ(AttrsAt(shot, 11, 18, 10), "F0F0F0F0F0F0F0F0F0F0");
    EXPECT_EQ(At(shot, 11, 28, 1), " ");  // no shadow
}

// For function 57H the low byte matters as well: 0x5700 and 0x5701 differ only there and must give
// different names.
TEST_F(ExtendedErrorScreen, FileDateAndTimeNamesItsSubfunction) {
    const EersShot get = Report(0x5700, 6, 7, 4, 1);
    EXPECT_EQ(At(get, 3, 23, 33), "57H  00H - Get File Date and Time");
    const EersShot set = Report(0x5701, 6, 7, 4, 1);
    EXPECT_EQ(At(set, 3, 23, 33), "57H  01H - Set File Date and Time");
}

TEST_F(ExtendedErrorScreen, ValuesOutsideTheTablesShowTheirEntryZero) {
    flags.currentFileName[0] = '\0';
    // Each value lies just outside its named entries: class 25 and locus 5 still have texts, 26
    // and 6 do not. The action is cut to its low 4 bits, so 0x10 becomes 0. Code 0 has no message
    // of its own.
    const EersShot shot = Report(0x3D92, 0, 26, 0x10, 6);
    EXPECT_EQ(At(shot, 4, 23, 4), "N/A ");
    EXPECT_EQ(At(shot, 5, 23, 19), "Unknown Locus Code ");
    EXPECT_EQ(At(shot, 6, 23, 19), "Unknown Class Code ");
    EXPECT_EQ(At(shot, 7, 23, 19), "Unknown Error Code ");
    EXPECT_EQ(At(shot, 8, 23, 20), "Unknown Action Code ");
}

TEST_F(ExtendedErrorScreen, ClosingRestoresTheScreenAndTheFlags) {
    // Puts a distinctive cell under the box, at screen row 12, column 32. On a blank screen a box
    // that merely cleared itself could pass the comparison with before.
    m.Video()[EersRow(5) * 80 + EersColumn(30)] = pc::Cell{'X', 0x4F};
    const std::string before = m.Dump();
    // These are the opposite of what the open box is expected to hold, so both the change on
    // opening and the restoring on closing are visible.
    flags.f6Permission = false;
    flags.f7Permission = true;
    flags.helpTopic = 4;
    flags.printScreenRequested = true;
    // The locals also start at values the checks reject; if the callback never ran, the
    // expectations on them would fail.
    bool f6 = false, f7 = true, errorOpen = false;
    uint16_t topic = 0;
    m.Call([&] {
        f6 = flags.f6Permission;
        f7 = flags.f7Permission;
        errorOpen = flags.errorScreenOpen;
        topic = flags.helpTopic;
    });
    m.Key(keys::kEsc);
    // An ASSERT, because the checks that follow on the restored screen and flags mean nothing
    // unless the box has closed.
    ASSERT_TRUE(Run([&] { dos.ReportError(0x4000, 39, 1, 7, 2); }));
    EXPECT_TRUE(f6);
    EXPECT_FALSE(f7);
    EXPECT_TRUE(errorOpen);
    EXPECT_EQ(topic, 11);
    EXPECT_FALSE(flags.printScreenRequested.load());  // dropped when the box opened
    EXPECT_EQ(m.Dump(), before);
    EXPECT_FALSE(flags.f6Permission);
    EXPECT_TRUE(flags.f7Permission);
    EXPECT_FALSE(flags.errorScreenOpen);
    EXPECT_EQ(flags.helpTopic, 4);
}

// One input script and its expected outcome. closes is what Run should return: false means the box
// was still waiting when the script ran out. helpOpened is the exact number of Quick Help calls.
struct CloseCase {
    const char* name;
    std::function<void(pc::sim::SimMachine&)> script;
    bool closes;
    int helpOpened;
};

class EersKeys : public ExtendedErrorScreen, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(EersKeys, OkEscEnterCloseHelpStays) {
    GetParam().script(m);
    // The result is kept rather than expected true, because several cases are meant to leave the
    // box open.
    const bool returned = Run([&] { dos.ReportError(0x4000, 39, 1, 7, 2); });
    EXPECT_EQ(returned, GetParam().closes);
    EXPECT_EQ(services.helpOpened, GetParam().helpOpened);
    // Without a Quick Help call the recorded topic is still its starting value 0xFFFF, so it is
    // compared only when help was opened.
    if (GetParam().helpOpened > 0) {
        EXPECT_EQ(services.helpTopic, 11);
    }
}

// Clicks are given in screen cells. Column 22 is on the Ok bar (20..29), 31 is just past its
// shadow at column 30, and 50 is on the Help bar (48..57). H followed by Esc shows that the box
// survives help and can still be closed; the Help bar alone leaves it up.
INSTANTIATE_TEST_SUITE_P(
    Keys, EersKeys,
    ::testing::Values(CloseCase{"Esc", [](pc::sim::SimMachine& m) { m.Key(keys::kEsc); }, true, 0},
                      CloseCase{"Enter", [](pc::sim::SimMachine& m) { m.Key(keys::kEnter); }, true, 0},
                      CloseCase{"KeypadEnter", [](pc::sim::SimMachine& m) { m.Key(keys::kKeypadEnter, 0x1C); }, true,
                                0},
                      CloseCase{"HotKeyO", [](pc::sim::SimMachine& m) { m.Type("o"); }, true, 0},
                      CloseCase{"ReleaseOnOk", [](pc::sim::SimMachine& m) { m.Click(18, 22); }, true, 0},
                      CloseCase{"ReleaseOffTheBars", [](pc::sim::SimMachine& m) { m.Click(18, 31); }, false, 0},
                      CloseCase{"HotKeyHThenEsc", [](pc::sim::SimMachine& m) { m.Type("h").Key(keys::kEsc); }, true, 1},
                      CloseCase{"HelpBarStays", [](pc::sim::SimMachine& m) { m.Click(18, 50); }, false, 1},
                      CloseCase{"OtherKeysDoNothing", [](pc::sim::SimMachine& m) { m.Type("x q"); }, false, 0}),
    test_names::ByName{});

// ---- Critical Error Reporting System ----

struct CersShot {
    // Thirteen box rows, screen rows 8..20, one fewer than the other box.
    std::string rows[13];
    std::string attrs[13];
};

class CriticalErrorScreen : public DosIoFixture {
protected:
    // Captures the box once it waits; script the keys after this.
    void Capture(CersShot& shot) {
        // Holds a reference to the caller's shot, which must therefore outlive the Raise that
        // plays the script.
        m.Call([this, &shot] {
            for (int r = 0; r < 13; ++r) {
                shot.rows[r] = m.RowText(kCersTop + r);
                shot.attrs[r] = m.Attrs(kCersTop + r);
            }
        });
    }
    // Raises the error as the machine would and returns the answer chosen in the box. The starting
    // value Ignore is an answer no test here expects, so a choice that was never stored shows up
    // as a failure. The script must contain a choosing key or click, or the Run check fails.
    pc::CriticalAction Raise(const pc::CriticalErrorInfo& criticalInfo) {
        pc::CriticalAction action = pc::CriticalAction::Ignore;
        EXPECT_TRUE(Run([&] { action = m.RaiseCriticalError(criticalInfo); }));
        return action;
    }
    static std::string At(const CersShot& shot, int boxRow, int boxColumn, int length) {
        return shot.rows[boxRow].substr(static_cast<size_t>(CersColumn(boxColumn)), static_cast<size_t>(length));
    }
    static std::string AttrsAt(const CersShot& shot, int boxRow, int boxColumn, int length) {
        return shot.attrs[boxRow].substr(static_cast<size_t>(CersColumn(boxColumn)) * 2,
                                         static_cast<size_t>(length) * 2);
    }
};

// In the 0x07 error byte, bit 0 set means a write and bits 1-2 holding 3 mean the data area; drive
// 0 is A:.
TEST_F(CriticalErrorScreen, AWriteProtectedDiskShowsDriveOperationAreaAndCode) {
    CersShot shot;
    Capture(shot);
    m.Type("r");
    // Drive A:, a write to the data area, code 0.
    EXPECT_EQ(Raise(pc::CriticalErrorInfo{0x07, 0, 0}), pc::CriticalAction::Retry);
    EXPECT_EQ(At(shot, 0, 0, 1), "\xDA");
    EXPECT_EQ(At(shot, 0, 59, 1), "\xBF");
    EXPECT_EQ(At(shot, 12, 59, 1), "\xD9");
    EXPECT_EQ(At(shot, 1, 14, 31), "Critical Error Reporting System");
    EXPECT_EQ(AttrsAt(shot, 1, 14, 1), "E4");
    EXPECT_EQ(At(shot, 3, 3, 11), "Disk Drive:");
    EXPECT_EQ(At(shot, 4, 3, 15), "Disk Operation:");
    EXPECT_EQ(At(shot, 5, 3, 19), "Disk Area Affected:");
    EXPECT_EQ(At(shot, 6, 3, 11), "Error Code:");
    EXPECT_EQ(At(shot, 7, 3, 14), "Error Message:");
    EXPECT_EQ(At(shot, 3, 23, 3), "A: ");
    EXPECT_EQ(At(shot, 4, 23, 6), "Write ");
    EXPECT_EQ(At(shot, 5, 23, 5), "Data ");
    EXPECT_EQ(At(shot, 6, 23, 4), "00H ");
    EXPECT_EQ(At(shot, 7, 23, 21), "Disk Write Protected ");
    EXPECT_EQ(AttrsAt(shot, 7, 23, 1), "E1");
    EXPECT_EQ(At(shot, 10, 4, 10), "  Retry   ");
    // Two blanks and the R make three cells of 1E, then seven of 1F.
    EXPECT_EQ(AttrsAt(shot, 10, 4, 10), "1E1E1E1F1F1F1F1F1F1F");
    EXPECT_EQ(At(shot, 10, 18, 10), "  Cancel  ");
    EXPECT_EQ(At(shot, 10, 32, 10), "  Abort   ");
    EXPECT_EQ(At(shot, 10, 46, 10), "   Help   ");
    EXPECT_EQ(AttrsAt(shot, 10, 46, 10), "1E1E1E1E1F1F1F1F1F1F");
    EXPECT_EQ(At(shot, 11, 47, 10), std::string(10, '\xDF'));
}

// The first three fields are the input, the rest the texts expected for it. The error byte decides
// three of them: 0x05 has bit 0 set (Write) and (5 >> 1) & 3 = 2 (Directory). With bit 7 set, as
// in 0x81, drive, operation and area all read N/A, even though the drive number is 0.
struct CriticalCase {
    uint8_t errorInfo, drive, code;
    const char* driveText;
    const char* operation;
    const char* area;
    const char* codeText;
    const char* message;
};

class CersFields : public CriticalErrorScreen, public ::testing::WithParamInterface<CriticalCase> {};

TEST_P(CersFields, ShowTheErrorInWords) {
    const CriticalCase& c = GetParam();
    CersShot shot;
    Capture(shot);
    // Cancel is answered to DOS as Fail, the same answer that Abort gives in the Hot Key test
    // below.
    m.Type("c");
    EXPECT_EQ(Raise(pc::CriticalErrorInfo{c.errorInfo, c.drive, c.code}), pc::CriticalAction::Fail);
    // Pads the expected text to ten cells so leftovers after a short value are caught: "C:" is
    // followed by eight blanks. Texts in new cases may be at most 10 characters, since the
    // unsigned subtraction would wrap around beyond that.
    EXPECT_EQ(At(shot, 3, 23, 10), std::string(c.driveText) + std::string(10 - std::strlen(c.driveText), ' '));
    EXPECT_EQ(At(shot, 4, 23, 10), std::string(c.operation) + std::string(10 - std::strlen(c.operation), ' '));
    EXPECT_EQ(At(shot, 5, 23, 10), std::string(c.area) + std::string(10 - std::strlen(c.area), ' '));
    // The code is shown as two hex digits and an H, so code 10 must read 0AH.
    EXPECT_EQ(At(shot, 6, 23, 3), c.codeText);
    EXPECT_EQ(At(shot, 7, 23, static_cast<int>(std::strlen(c.message)) + 1), std::string(c.message) + " ");
}

INSTANTIATE_TEST_SUITE_P(Codes, CersFields,
                         ::testing::Values(CriticalCase{0x00, 2, 2, "C:", "Read", "DOS", "02H", "Drive Not Ready"},
                                           CriticalCase{0x02, 0, 4, "A:", "Read", "FAT", "04H", "Data Error (Bad CRC)"},
                                           CriticalCase{0x05, 1, 10, "B:", "Write", "Directory", "0AH", "Write Fault"},
                                           CriticalCase{0x06, 2, 11, "C:", "Read", "Data", "0BH", "Read Fault"},
                                           CriticalCase{0x00, 3, 12, "D:", "Read", "DOS", "0CH", "General Failure"},
                                           // A printer through DOS: not a disk error.
                                           CriticalCase{0x81, 0, 9, "N/A", "N/A", "N/A", "09H", "Out of Paper"}));

TEST_F(CriticalErrorScreen, OnlyTheLetterHotKeysChoose) {
    // Each local starts opposite to the value expected while the box is up. Unlike the extended
    // error box, this one turns F6 off as well as F7.
    bool inProgress = false, errorOpen = false, f6 = true, f7 = true;
    uint16_t topic = 0;
    m.Call([&] {
        inProgress = flags.criticalErrorInProgress;
        errorOpen = flags.errorScreenOpen;
        f6 = flags.f6Permission;
        f7 = flags.f7Permission;
        topic = flags.helpTopic;
    });
    // Esc, Enter, Alt-A (no character) and other letters do nothing; H helps; A chooses.
    m.Key(keys::kEsc).Key(keys::kEnter).Key(0x1E00).Type("xh").Type("a");
    // The script above has only been queued, so this topic and the dump below are still the state
    // before the box opens, to which both must return.
    flags.helpTopic = 3;
    const std::string before = m.Dump();
    EXPECT_EQ(Raise(pc::CriticalErrorInfo{0x07, 0, 0}), pc::CriticalAction::Fail);
    EXPECT_TRUE(inProgress);
    EXPECT_TRUE(errorOpen);
    EXPECT_FALSE(f6);
    EXPECT_FALSE(f7);
    EXPECT_EQ(topic, 9);
    // Exactly one call, from the H; the box stayed up afterwards and took the A as the choice.
    EXPECT_EQ(services.helpOpened, 1);
    EXPECT_EQ(services.helpTopic, 9);
    EXPECT_EQ(m.Dump(), before);
    EXPECT_FALSE(flags.criticalErrorInProgress);
    EXPECT_FALSE(flags.errorScreenOpen);
    EXPECT_TRUE(flags.f6Permission);
    EXPECT_TRUE(flags.f7Permission);
    EXPECT_EQ(flags.helpTopic, 3);
}

TEST_F(CriticalErrorScreen, EscAloneNeverCloses) {
    m.Key(keys::kEsc).Key(keys::kEnter);
    // Calls Run directly because Raise expects the box to close, whereas here the script must run
    // out with it still waiting.
    EXPECT_FALSE(Run([&] { m.RaiseCriticalError(pc::CriticalErrorInfo{0x07, 0, 0}); }));
}

TEST_F(CriticalErrorScreen, ReleasesOnTheBarsChoose) {
    // Cancel bar: box row 10 = screen row 18, columns 28..37.
    m.Click(18, 30);
    // Column 30 is inside the Cancel bar; the click at column 23 for Retry below is on that bar's
    // last cell, so it also pins the right edge.
    EXPECT_EQ(Raise(pc::CriticalErrorInfo{0x07, 0, 0}), pc::CriticalAction::Fail);
    // Retry bar: columns 14..23.
    m.Click(18, 23);
    EXPECT_EQ(Raise(pc::CriticalErrorInfo{0x07, 0, 0}), pc::CriticalAction::Retry);
}

// Checks codes 0..12 in the numbering of the critical error handler, where 0 is the
// write-protected disk and 12 the general failure.
TEST(ErrorTables, CriticalCodesShareTheMessageTableFromEntry19) {
    const char* expected[13] = {"Disk Write Protected", "Unknown Unit",         "Drive Not Ready",
                                "Unknown Command",      "Data Error (Bad CRC)", "Bad Request Structure Length",
                                "Seek Error",           "Unknown Media Type",   "Sector Not Found",
                                "Out of Paper",         "Write Fault",          "Read Fault",
                                "General Failure"};
    for (uint8_t code = 0; code <= 12; ++code) {
        // The code is converted to int for the failure message, as a uint8_t would be printed as a
        // character.
        EXPECT_STREQ(dosio::CriticalErrorMessage(code), expected[code]) << int(code);
    }
}

// Samples the tables at named entries and in the gaps between them, such as 45, 95, 200, 250 and
// 255, which read Reserved. The comparison is character for character, so any change to a table
// text has to be made here as well.
TEST(ErrorTables, MessagesAndNames) {
    EXPECT_STREQ(dosio::ErrorMessage(3), "Path Not found");
    EXPECT_STREQ(dosio::ErrorMessage(39), "Disk Full");
    EXPECT_STREQ(dosio::ErrorMessage(45), "Reserved");
    EXPECT_STREQ(dosio::ErrorMessage(83), "Fail in Interrupt 24h");
    EXPECT_STREQ(dosio::ErrorMessage(89), "Function Not Supported by Newtork");
    EXPECT_STREQ(dosio::ErrorMessage(95), "Reserved");
    EXPECT_STREQ(dosio::ErrorMessage(101), "Device Not Selected");
    EXPECT_STREQ(dosio::ErrorMessage(200), "Reserved");
    EXPECT_STREQ(dosio::ErrorMessage(249), "Insufficient Space on Disk for Procedure");
    EXPECT_STREQ(dosio::ErrorMessage(250), "Reserved");
    EXPECT_STREQ(dosio::ErrorMessage(253), "No Calibration Data for High Precision Timer");
    EXPECT_STREQ(dosio::ErrorMessage(255), "Reserved");
    // FunctionName takes the bare function number, the high byte of the value passed to
    // ReportError.
    EXPECT_STREQ(dosio::FunctionName(0x16), "Keyboard Input");
    EXPECT_STREQ(dosio::FunctionName(0x5B), "Create New File");
    EXPECT_STREQ(dosio::FunctionName(0x3C), "Not Applicable");
    EXPECT_STREQ(dosio::ClassText(14), "Reserved");
    EXPECT_STREQ(dosio::ClassText(22), "Out of Range/Invalid Entry");
    EXPECT_STREQ(dosio::ClassText(25), "Complete");
    EXPECT_STREQ(dosio::ActionText(9), "Automatic Application Abort!");
    // 0x19 & 0x0F is 9, so it gives the same text as the entry above; 10 is unchanged by the mask
    // and has no text of its own.
    EXPECT_STREQ(dosio::ActionText(0x19), "Automatic Application Abort!");  // low 4 bits
    EXPECT_STREQ(dosio::ActionText(10), "Unknown Action Code");
    EXPECT_STREQ(dosio::LocusText(5), "Memory Related");
}

}  // namespace
}  // namespace dosio_test
