// Start-up: switches, refusals, the files it reads and writes; the exit
// sequence and what it puts back.
#include <functional>

#include "ShellFixture.h"
#include "dosio/DosCalls.h"
#include "timebase/CalibrationFile.h"

namespace shell_test {
namespace {

namespace keys = pc::keys;

struct SwitchCase {
    // The command tail as DOS hands it over, with the blank in front; that blank counts towards
    // the thirty characters.
    std::string tail;
    bool monochrome, pause;
};

// A switch is the letter directly behind a slash. In " //b" the second slash introduces the b, " b
// p" has no slash and sets nothing, and a carriage return ends the scan. With 28 blanks the letter
// of "/B" is the 30th character and is still read.
TEST(ScanSwitches, TheFirstThirtyCharactersInEitherCase) {
    const SwitchCase cases[] = {
        {"", false, false},
        {" /B", true, false},
        {" /b/p", true, true},
        {" /P /x", false, true},
        {" b p", false, false},
        {" //b", true, false},
        {" /", false, false},
        {" /\rB", false, false},
        {" /B\r/P", true, false},
        // "/" as the 30th character: its letter is the 31st, not read.
        {std::string(29, ' ') + "/B", false, false},
        {std::string(28, ' ') + "/B", true, false},
        {std::string(30, ' ') + "/P", false, false},
    };
    for (const SwitchCase& c : cases) {
        const shell::Switches s = shell::ScanSwitches(c.tail);
        // The tail is printed in quotes because several cases differ only in their number of
        // blanks.
        EXPECT_EQ(s.monochrome, c.monochrome) << '"' << c.tail << '"';
        EXPECT_EQ(s.pausePages, c.pause) << '"' << c.tail << '"';
    }
}

// Each argument gets one blank in front, the first included, while an empty list gives an empty
// tail and not a single blank.
TEST(CommandTail, ArgumentsJoinedAsDosPassesThem) {
    EXPECT_EQ(shell::CommandTail({}), "");
    EXPECT_EQ(shell::CommandTail({"/b/p"}), " /b/p");
    EXPECT_EQ(shell::CommandTail({"/B", "/P"}), " /B /P");
}

// Takes a switch the whole way: the argument becomes the tail " /b/p", the scan sets both flags,
// and the monochrome one reaches the screen.
TEST_F(ShellTest, LowerCaseSwitchesWithoutBlanksBothTakeEffect) {
    RunFor(Seconds(2), {"/b/p"});
    EXPECT_TRUE(app->Startup().switches.monochrome);
    EXPECT_TRUE(app->Startup().switches.pausePages);
    EXPECT_FALSE(app->GetScreen().Colour());
}

struct RefusalCase {
    const char* name;
    // Spoils the facts of a default machine, which otherwise passes the start-up checks, so the
    // message can be traced to this change.
    std::function<void(pc::sim::SimMachine&)> setUp;
    const char* message;
};

TEST(StartupRefusals, EachCheckPrintsItsMessageAndEndsWithCodeZero) {
    using M = pc::sim::SimMachine;
    const RefusalCase cases[] = {
        {"environment", [](M& m) { m.MutableFacts().environmentOk = false; }, shell::messages::kEnvironment},
        {"DOS 2", [](M& m) { m.MutableFacts().dosMajor = 2; }, shell::messages::kDosVersion},
        {"OS/2", [](M& m) { m.MutableFacts().dosMajor = 10; }, shell::messages::kMultitasker},
        {"Windows enhanced", [](M& m) { m.MutableFacts().windowsEnhancedAl = 0x03; }, shell::messages::kMultitasker},
        {"task switcher", [](M& m) { m.MutableFacts().taskSwitcherAl = 0x00; }, shell::messages::kMultitasker},
        {"no display", [](M& m) { m.MutableFacts().displayCombinationCode = 0; }, shell::messages::kMonitor},
        {"50 rows", [](M& m) { m.MutableFacts().rows = 50; }, shell::messages::kRowsColumns},
        {"132 columns", [](M& m) { m.MutableFacts().columns = 132; }, shell::messages::kRowsColumns},
        {"8086", [](M& m) { m.MutableFacts().cpuType = 0; }, shell::messages::kCpu},
        {"CGA", [](M& m) { m.MutableFacts().displayCombinationCode = 2; }, shell::messages::kCga},
        {"configuration", [](M& m) { m.MutableFacts().systemConfigOk = false; }, shell::messages::kSystemConfig},
        {"no RTC", [](M& m) { m.MutableFacts().featureByte1 = 0x40; }, shell::messages::kRtc},
        {"no second PIC", [](M& m) { m.MutableFacts().featureByte1 = 0x20; }, shell::messages::kPic},
        {"RTC invalid", [](M& m) { m.MutableFacts().rtcValid = false; }, shell::messages::kRtcInvalid},
        {"mouse on IRQ 2",
         [](M& m) {
             m.SetMouse(pc::MouseInfo{true, 2, 2});
         },
         shell::messages::kMouseIrq2},
        // The first failing check wins.
        {"DOS 2 and CGA",
         [](M& m) {
             // Each of these facts alone has its own message in the cases above. Together they
             // must give the DOS version message, which fixes the order of the two checks.
             m.MutableFacts().dosMajor = 2;
             m.MutableFacts().displayCombinationCode = 2;
         },
         shell::messages::kDosVersion},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case keeps one case's facts out of the next. The tick vector
        // and row 4 are read before the program exists, for comparison afterwards.
        pc::sim::SimMachine m;
        c.setUp(m);
        const pc::InterruptHandler tick = m.GetVector(pc::kVecTimerTick);
        const std::string row4 = m.RowText(4);
        shell::App program(m);
        int code = -1;
        // The script is empty, so the program has to end by itself, without waiting for a key; a
        // program still running would return false here.
        ASSERT_TRUE(m.RunUntilScriptEnd([&] { code = program.Run(std::vector<std::string>{}); }));
        EXPECT_EQ(code, 1);  // a refusal is a failure
        // Compares the entire output: a blank line, one message and a line end. A second message
        // from a later check would fail.
        EXPECT_EQ(program.DosOutput(), std::string("\r\n") + c.message + "\r\n");
        // Nothing was drawn or installed.
        EXPECT_EQ(m.RowText(4), row4);
        EXPECT_EQ(m.GetVector(pc::kVecTimerTick), tick);
        // A refusal must come before the calibration file is created, so a machine that cannot run
        // the program keeps its disk unchanged.
        EXPECT_FALSE(m.FileSystem().Exists(kCalPath));
    }
}

TEST(StartupRefusals, OnlyVgaAndEgaHaveTheirRowCountTested) {
    pc::sim::SimMachine m;
    m.MutableFacts().displayCombinationCode = 1;  // MDA
    m.MutableFacts().videoMode = 7;
    // 43 rows on a display that is neither VGA nor EGA: the count must be ignored. The program
    // still running when the script ends, with no DOS output, shows that it was not refused.
    m.MutableFacts().rows = 43;
    m.FileSystem().PutFile(kProgramPath, "program");
    shell::App program(m);
    m.Wait(Seconds(2)).Call([] {});
    EXPECT_FALSE(m.RunUntilScriptEnd([&] { program.Run(std::vector<std::string>{}); }));
    EXPECT_EQ(program.DosOutput(), "");
}

TEST_F(ShellTest, AFirstStartCreatesTheCalibrationFile) {
    RunFor(Seconds(2));
    ASSERT_TRUE(machine.FileSystem().Exists(kCalPath));
    const std::string bytes = machine.FileSystem().FileBytes(kCalPath);
    // Fatal, because the next checks index up to byte 61.
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[60]), 0x0F);
    EXPECT_EQ(static_cast<uint8_t>(bytes[61]), 0x00);
    // Without the keyboard intercept the answer is "no" in memory only.
    EXPECT_EQ(app->Calibration().KeyboardAnswer(), 0x0000);
    // Follows from the answer above: without the intercept the time base reads the keyboard
    // directly.
    EXPECT_EQ(app->GetTimeBase().Path(), timebase::KeyboardPath::Direct);
    EXPECT_EQ(std::string(app->Flags().currentFileName), "HX16.CAL");
    EXPECT_EQ(machine.FileSystem().OpenHandles(), 0);
}

TEST_F(ShellTest, AnExistingCalibrationFileIsRead) {
    timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
    // Values set apart from the defaults, so the comparison below cannot succeed with a record
    // that was never read.
    record.SetLevel(timebase::Precision::Low, timebase::LevelCalibration{1'280'000, 78'125'000, 2'449'903});
    record.SetKeyboardAnswer(0xFFFF);
    const auto bytes = record.Serialize();
    machine.FileSystem().PutFile(kCalPath, std::string(bytes.begin(), bytes.end()));
    machine.SetKeyIntercept(true);
    // 0x70 is 0x40 + 0x20 + 0x10 in the BIOS feature byte: second PIC, Real Time Clock and
    // keyboard intercept. Dropping either of the first two would end in a refusal, as the cases
    // above show; the third is what the Intercept path needs.
    machine.MutableFacts().featureByte1 = 0x70;
    RunFor(Seconds(2));
    EXPECT_EQ(app->Calibration(), record);
    EXPECT_EQ(app->GetTimeBase().Path(), timebase::KeyboardPath::Intercept);
    // Byte for byte the same: a start that finds the file reads it and does not write it back.
    EXPECT_EQ(machine.FileSystem().FileBytes(kCalPath), std::string(bytes.begin(), bytes.end()));
}

TEST_F(ShellTest, TooLittleDiskSpaceForTheCalibrationFileEndsTheProgram) {
    // Refused although the file itself takes 64 bytes, so the space asked for is more than the
    // file's size.
    machine.FileSystem().SetFreeSpace(1'103);
    // The screen is examined from within the script because the error is gone once Enter has been
    // pressed and the program has ended.
    machine.Wait(Seconds(1)).Call([&] {
        EXPECT_EQ(Text(8, 24, 31), "Extended Error Reporting System");
        EXPECT_NE(machine.RowUtf8(14).find("Insufficient Space on Disk for Procedure"), std::string::npos);
    });
    // The late empty step keeps the script longer than the program. If the script ran out first,
    // Run would return no value and the check for 0 would fail.
    machine.Key(keys::kEnter).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(machine.FileSystem().Exists(kCalPath));
}

TEST_F(ShellTest, AnUnreadableProgramFileIsReportedAndEndsTheProgram) {
    // The fixture has already put the file in place and built the app; removing it here still
    // counts, since the file is read during Run and not on construction.
    machine.FileSystem().RemoveFile(kProgramPath);
    machine.Wait(Seconds(1)).Call([&] {
        EXPECT_NE(machine.RowUtf8(11).find("HX16"), std::string::npos);
        EXPECT_NE(machine.RowUtf8(13).find("Program Integrity"), std::string::npos);
        EXPECT_NE(machine.RowUtf8(14).find("Program File Has Been Altered"), std::string::npos);
    });
    machine.Key(keys::kEnter).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    // The program file is checked before the calibration file is made, so this failure leaves no
    // new file behind.
    EXPECT_FALSE(machine.FileSystem().Exists(kCalPath));
    EXPECT_EQ(machine.FileSystem().OpenHandles(), 0);
}

TEST_F(ShellTest, AnEmptyProgramFileIsReported) {
    // A file that opens but holds nothing must be reported with the same line as one that is
    // missing.
    machine.FileSystem().PutFile(kProgramPath, "");
    machine.Wait(Seconds(1)).Call([&] {
        EXPECT_NE(machine.RowUtf8(14).find("Program File Has Been Altered"), std::string::npos);
    });
    machine.Key(keys::kEnter).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
}

TEST_F(ShellTest, StartUpSetsUpTheMachine) {
    machine.SetCursorShape(6, 7);
    RunFor(Seconds(2));
    const shell::StartupState& s = app->Startup();
    // The old shape is remembered for the exit, while the shape in use becomes 4 to 7 as checked
    // below.
    EXPECT_EQ(s.startupCursorEnd, 7);
    EXPECT_EQ(machine.CursorRow(), 25);  // hidden below the screen
    uint8_t start = 0, end = 0;
    machine.GetCursorShape(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(s.startupDirectory, "C:\\WORK");
    // Data files belong beside the program in C:\HX16, not in the directory it was started from,
    // C:\WORK.
    EXPECT_EQ(app->DataPath(shell::kPrnFile), "C:\\HX16\\HX16.PRN");
    EXPECT_EQ(app->DataPath(shell::kSwhFile), "C:\\HX16\\HX16.SWH");
    // Ctrl-C and Ctrl-Break now lead to the program; register 0Bh lost its
    // update-ended, alarm and periodic enables.
    EXPECT_NE(machine.GetVector(pc::kVecCtrlC).fn, nullptr);
    EXPECT_NE(machine.GetVector(pc::kVecCtrlBreak).fn, nullptr);
    // 0x70 covers bits 4, 5 and 6, one for each of the three enables; the other bits of the
    // register are not tested here.
    EXPECT_EQ(machine.ReadRtcRegister(0x0B) & 0x70, 0);
    // In timer ticks.
    EXPECT_EQ(s.autoRepeatDelay, 9);
    // With about 55 ms to a tick, the delay of 9 is close to half a second and the interval of 1
    // is the shortest a whole tick count allows.
    EXPECT_EQ(s.autoRepeatInterval, 1);
    // The High Precision timer's line: IRQ 4 for a PS/2 mouse.
    EXPECT_EQ(app->GetTimeBase().ChosenStopLine().digit, '4');
}

TEST_F(ShellTest, WithoutAMouseNoAutoRepeatIsMeasured) {
    machine.SetMouse(pc::MouseInfo{false, 0, 0});
    RunFor(Seconds(2));
    EXPECT_EQ(app->Startup().autoRepeatDelay, 0);
    EXPECT_EQ(app->Startup().autoRepeatInterval, 0);
}

TEST_F(ShellTest, TheExitPutsTheMachineBack) {
    // 0x52 has bits 6 and 4 set, which start-up clears. The exit can therefore pass only by
    // writing back the saved value, not by leaving the register alone.
    machine.WriteRtcRegister(0x0B, 0x52);
    machine.WriteMasks(0xB8, 0x8E);
    machine.SetCursorShape(6, 7);
    // Vectors are read before Run installs its own; afterwards the old handlers could no longer be
    // told from the program's.
    const pc::InterruptHandler tick = machine.GetVector(pc::kVecTimerTick);
    const pc::InterruptHandler printScreen = machine.GetVector(pc::kVecPrintScreen);
    const pc::InterruptHandler ctrlBreak = machine.GetVector(pc::kVecCtrlBreak);
    machine.SetRtc(1995, 7, 4, 12, 0, 0);
    machine.Wait(Seconds(3)).Key(keys::kEsc).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(machine.GetVector(pc::kVecTimerTick), tick);
    EXPECT_EQ(machine.GetVector(pc::kVecPrintScreen), printScreen);
    EXPECT_EQ(machine.GetVector(pc::kVecCtrlBreak), ctrlBreak);
    EXPECT_EQ(machine.ReadRtcRegister(0x0B), 0x52);
    EXPECT_EQ(machine.ReadMasterMask(), 0xB8);
    EXPECT_EQ(machine.ReadSlaveMask(), 0x8E);
    uint8_t start = 0, end = 0;
    machine.GetCursorShape(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
    // The screen cleared in the DOS attribute, the cursor home.
    EXPECT_EQ(machine.RowText(4), std::string(80, ' '));
    EXPECT_EQ(machine.CursorRow(), 0);
    EXPECT_EQ(machine.CursorColumn(), 0);
    // The DOS clock from the Real Time Clock, hundredths 0.
    const auto& sets = machine.DosClockSets();
    // Fatal before the entries are indexed. The date is set first, then the time, which is the
    // 12:00:00 set above plus the 3 seconds before Esc.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], std::make_pair(std::string("date"), std::string("1995-07-04")));
    EXPECT_EQ(sets[1], std::make_pair(std::string("time"), std::string("12:00:03")));
}

TEST_F(ShellTest, AnRtcYearOutsideTheDosRangeLeavesTheDosDate) {
    machine.SetRtc(2100, 3, 1, 8, 0, 0);
    machine.Wait(Seconds(3)).Key(keys::kEsc).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    const auto& sets = machine.DosClockSets();
    // DOS accepts the years 1980 to 2099, so 2100 cannot be set. The date is skipped as a whole,
    // yet the time must still be taken over.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].first, "time");
}

// Does nothing on a tick; the test needs it merely for an address that differs from the program's
// handler.
void OtherTick(void*) {}

TEST_F(ShellTest, AVectorTakenOverSinceStartIsLeftAlone) {
    const pc::InterruptHandler other{&OtherTick, nullptr};
    // Done after start-up has installed the program's handler. The exit may put the old vector
    // back only where its own is still in place; otherwise it would cut off whoever hooked in
    // later.
    machine.Wait(Seconds(3)).Call([&] { machine.SetVector(pc::kVecTimerTick, other); });
    machine.Wait(Ms(100)).Key(keys::kEsc).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(machine.GetVector(pc::kVecTimerTick), other);
}

TEST_F(ShellTest, AbortInACriticalErrorAtStartEndsWithCodeTwo) {
    // Armed before the run, so the first file opened during start-up meets the error.
    machine.FileSystem().DriveNotReady(pc::sim::SimCall::Open);
    machine.Wait(Seconds(1)).Call([&] {
        EXPECT_NE(machine.RowUtf8(9).find("Critical Error Reporting System"), std::string::npos) << machine.Dump();
    });
    machine.Type("a").Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 2);
    EXPECT_FALSE(machine.FileSystem().Exists(kCalPath));
    EXPECT_EQ(machine.FileSystem().OpenHandles(), 0);
}

// Same failure as in the Abort test above, but the other answer: Cancel counts as an ordinary end,
// so the code is 0 and not 2.
TEST_F(ShellTest, CancelInACriticalErrorAtStartEndsWithCodeZero) {
    machine.FileSystem().DriveNotReady(pc::sim::SimCall::Open);
    machine.Wait(Seconds(1)).Type("c").Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
}

TEST_F(ShellTest, AbortWhileTheExitSetsTheDirectoryFinishesTheExitWithCodeTwo) {
    const pc::InterruptHandler tick = machine.GetVector(pc::kVecTimerTick);
    // Armed after start-up, so the error strikes when the exit goes back to the starting directory
    // and not earlier.
    machine.Wait(Seconds(3)).Call([&] { machine.FileSystem().DriveNotReady(pc::sim::SimCall::SetDirectory); });
    machine.Key(keys::kEsc).Wait(Seconds(1)).Type("a").Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(machine.GetVector(pc::kVecTimerTick), tick);
    // One date and one time: the rest of the exit still ran after the abort, and it ran once,
    // since a second pass would have made four entries.
    EXPECT_EQ(machine.DosClockSets().size(), 2u);
}

TEST_F(ShellTest, FatalExitEndsWithCodeTwo) {
    machine.Wait(Seconds(3)).Call([&] { app->FatalExit(); }).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 2);
    // The fatal way out changes the exit code but still goes through the exit sequence, as the two
    // clock settings show.
    EXPECT_EQ(machine.DosClockSets().size(), 2u);
}

TEST_F(ShellTest, AClosedTerminalRunsTheExitSequence) {
    const pc::InterruptHandler tick = machine.GetVector(pc::kVecTimerTick);
    // The exception is thrown from a script step, in the middle of the running program. Run has to
    // catch it and end with 0, not let it through to the caller.
    machine.Wait(Seconds(3)).Call([] { throw pc::TerminalClosed{1}; }).Wait(Seconds(1)).Call([] {});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(machine.GetVector(pc::kVecTimerTick), tick);
    // The mark stays set after Run has returned, so it still tells that the exit sequence was
    // entered.
    EXPECT_TRUE(app->Startup().exitInProgress);
}

}  // namespace
}  // namespace shell_test
