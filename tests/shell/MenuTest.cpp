// The menu loop: arrow keys wrap, clicks open items, Esc ends the program
// from any screen; the Quit screen and its Command Bar.
#include "CaseNames.h"
#include "TestKeys.h"
#include "ShellFixture.h"

#include "dates/DateArithmetic.h"
#include "timebase/CalibrationFile.h"

namespace shell_test {
namespace {

namespace keys = pc::keys;

// Row of a left-menu item.
int ItemRow(uint16_t item) { return shell::MenuItemRow(item); }

// Both probes read cells of the simulated screen, so a test can hold what is drawn against what
// app->Menu() records. The chained machine calls only queue a script; nothing happens until RunFor
// or Run plays it.
class MenuTest : public ShellTest {
protected:
    // An active item has the arrow in column 3 of its row, an inactive one a blank. This answers
    // for the colour look only: under /B the active item is drawn without arrows.
    bool ItemActive(uint16_t item) { return Text(ItemRow(item), 3, 1) == "►"; }
    // The label of the bar fills columns 43 to 58 of row 13, and the mouse tests below aim at
    // those cells.
    bool QuitScreenShown() { return Text(13, 43, 16) == "  ◄──┘ to Quit  "; }
};

TEST_F(MenuTest, UpFromTimeSelectsQuitAndDownFromQuitSelectsTime) {
    // The lambda runs while RunFor plays the script, between the Up and the Down, so it sees the
    // Quit screen and not the final state.
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemQuit);
        EXPECT_TRUE(ItemActive(shell::kItemQuit));
        EXPECT_FALSE(ItemActive(shell::kItemTime));
        EXPECT_TRUE(QuitScreenShown());
        EXPECT_EQ(Text(9, 44, 14), "Horologix ■ 16");
    });
    machine.Key(keys::kDown);
    RunFor(Seconds(2));
    EXPECT_EQ(app->Menu().selected, shell::kItemTime);
    EXPECT_TRUE(ItemActive(shell::kItemTime));
    EXPECT_FALSE(ItemActive(shell::kItemQuit));
    EXPECT_EQ(Text(4, 31, 10), "┌─ Hours ─");
}

// Nine items, 0 to 8, take part in the arrow keys' cycle; Help lies outside it.
TEST_F(MenuTest, DownRunsThroughEveryItemButHelp) {
    machine.Wait(Seconds(2));
    for (uint16_t step = 1; step <= 9; ++step) {
        // step is captured by value because the lambda runs in RunFor, after the loop has ended
        // and its counter is gone.
        machine.Key(keys::kDown).Wait(Ms(300)).Call([&, step] {
            // Starting on Time (0), step 1 expects item 1, step 8 expects Quit (8), and step 9
            // wraps to 0.
            const uint16_t expected = step % 9;
            EXPECT_EQ(app->Menu().selected, expected) << step;
            EXPECT_FALSE(ItemActive(shell::kItemHelp));
            // Every row is checked, so an old item left lit beside the new one fails as well.
            for (uint16_t item = 0; item <= shell::kItemHelp; ++item) {
                EXPECT_EQ(ItemActive(item), item == expected) << "step " << step << " item " << item;
            }
        });
        if (step % 9 == 0) machine.Wait(Seconds(2));
    }
    RunFor(Ms(100));
}

TEST_F(MenuTest, EscFromAboutEndsTheProgramWithoutTheQuitScreen) {
    // The first Up wraps from Time to Quit, the second goes on to About.
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(200)).Key(keys::kUp).Wait(Ms(200)).Call([&] {
        EXPECT_EQ(Text(7, 44, 14), "Horologix ■ 16");
        EXPECT_EQ(Text(8, 40, 22), "A Computer Chronograph");
        EXPECT_EQ(Text(3, 23, 14), "Horologix ■ 16");  // the background pattern
    });
    // The empty Call makes the script last five seconds past Esc. Run() gives an exit code only if
    // the program ends before its script does.
    machine.Key(keys::kEsc).Wait(Seconds(5)).Call([] {});
    EXPECT_EQ(Run(), 0);
}

TEST_F(MenuTest, ClickingAnItemOpensItAtOnce) {
    machine.Wait(Seconds(2)).Click(ItemRow(shell::kItemDownTimer), 8).Wait(Ms(300)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemDownTimer);
        EXPECT_TRUE(ItemActive(shell::kItemDownTimer));
        EXPECT_EQ(Text(3, 46, 10), "DOWN TIMER");  // its menu is up
    });
    // The shadow and the gaps between items are no hit.
    machine.Click(ItemRow(shell::kItemAbout) + 1, 8).Wait(Ms(300)).Click(ItemRow(shell::kItemAbout), 17);
    RunFor(Ms(300));
    // Items are hit in columns 3 to 16, so column 17 just misses. Had either click counted, About
    // would be selected here.
    EXPECT_EQ(app->Menu().selected, shell::kItemDownTimer);
}

TEST_F(MenuTest, GameSplitReplacesTheLapTimersSelectorInTheTopBar) {
    // The Lap Timer puts its precision selector in the top bar; the next
    // item down puts its own choices there, leaving nothing of that menu.
    machine.Wait(Seconds(2)).Click(ItemRow(shell::kItemLapTimer), 8).Wait(Ms(300)).Call([&] {
        EXPECT_EQ(Text(1, 27, 12), "    Low     ");
    });
    machine.Key(keys::kDown).Wait(Seconds(2)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemGameSplit);
        // The whole width is compared: 10 + 13 + 10 + 13 + 10 = 56 cells, columns 23 to 78. A
        // remnant of the Lap Timer's selector, whose Low button began at column 27, would show in
        // the first blanks.
        EXPECT_EQ(Text(1, 23, 56), std::string(10, ' ') + "    Game     " + std::string(10, ' ') + "    Split    " +
                                       std::string(10, ' '));
        EXPECT_EQ(Text(3, 44, 10), "GAME TIMER");
    });
    RunFor(Ms(100));
}

// While a Game or Split run is open the top bar holds the title alone.
struct TopBarCase {
    const char* name;
    // True presses Right before Enter to choose Split; otherwise Enter takes Game.
    bool split;
};

class MenuTopBar : public MenuTest, public ::testing::WithParamInterface<TopBarCase> {};

TEST_P(MenuTopBar, AGameOrSplitRunShowsOnlyTheTitle) {
    timebase::CalibrationRecord calibration = timebase::CalibrationRecord::Defaults();
    calibration.SetLevel(timebase::Precision::Low, {1'280'000, 78'125'000, dates::JulianDayOf(1, 7, 1995)});
    const auto cal = calibration.Serialize();
    machine.FileSystem().PutFile(kCalPath, std::string(cal.begin(), cal.end()));
    machine.SetRtc(1995, 7, 4, 11, 29, 58);
    using test_keys::kKeyLowerS;
    machine.Wait(Seconds(2)).Click(ItemRow(shell::kItemGameSplit), 8);
    if (GetParam().split) machine.Wait(Ms(300)).Key(keys::kRight);
    machine.Wait(Ms(300)).Key(keys::kEnter);
    machine.Wait(Ms(300)).Key(kKeyLowerS);  // skip the synchronization
    // 21 characters of title and 35 blanks make the same 56 cells, so choices still standing in
    // the bar fail the comparison.
    const std::string title = " Computer Chronograph" + std::string(35, ' ');
    // The warning question or the split's first field, over seconds of the clock.
    for (int i = 0; i < 3; ++i) {
        // Three looks 0.7 s apart span 2.1 s, long enough for the clock to tick between them and
        // redraw what it owns.
        machine.Wait(Ms(700)).Call([&] { EXPECT_EQ(Text(1, 23, 56), title); });
    }
    RunFor(Ms(100));
}

INSTANTIATE_TEST_SUITE_P(Runs, MenuTopBar, ::testing::Values(TopBarCase{"Game", false}, TopBarCase{"Split", true}),
                         test_names::ByName{});

TEST_F(MenuTest, ClicksOnTheOwnItemOrTheTopBarDoNothingOnTheTimeScreen) {
    // Column 30 of the top bar would hit a button on some other items, but the Time screen has no
    // menu there.
    machine.Wait(Seconds(2)).Click(ItemRow(shell::kItemTime), 8).Wait(Ms(100)).Click(1, 30);
    RunFor(Ms(300));
    EXPECT_EQ(app->Menu().selected, shell::kItemTime);
    EXPECT_TRUE(app->Menu().timeScreenOpen);
}

TEST_F(MenuTest, ScreensNotOfferedYetReturnOnTheMenuKeys) {
    // The first Down reaches Calibrate. The 'x' must neither move the selection nor stop the next
    // Down, which then lands on the Up Timer.
    machine.Wait(Seconds(2)).Key(keys::kDown).Wait(Ms(200)).Key('x').Key(keys::kDown).Wait(Ms(200));
    machine.Call([&] { EXPECT_EQ(app->Menu().selected, shell::kItemUpTimer); });
    machine.Key(keys::kEsc).Wait(Ms(200)).Call([] {});
    EXPECT_EQ(Run(), 0);
}

struct QuitCase {
    const char* name;
    bool byKey;
    // Ignored when byKey is false; that case clicks the bar instead.
    uint16_t key;
};

TEST_F(MenuTest, QuitEndsOnEscEnterOrTheBar) {
    const QuitCase cases[] = {{"Esc", true, keys::kEsc}, {"Enter", true, keys::kEnter}, {"bar", false, 0}};
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each way of quitting ends a program run, so every case gets its own machine and App,
        // with the clock and program file set up again.
        pc::sim::SimMachine m;
        m.SetRtc(1995, 7, 4, 12, 30, 0);
        m.FileSystem().PutFile(kProgramPath, "program");
        shell::App program(m);
        m.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300));
        if (c.byKey) {
            m.Key(c.key);
        } else {
            m.Click(13, 50);
        }
        m.Wait(Seconds(2)).Call([] {});
        int code = -1;
        // True means the program returned before the script ran out; otherwise code would still be
        // -1.
        ASSERT_TRUE(m.RunUntilScriptEnd([&] { code = program.Run(std::vector<std::string>{}); }));
        EXPECT_EQ(code, 0);
    }
}

TEST_F(MenuTest, TheQuitBarPressesAndReleasesUnderTheButton) {
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300));
    machine.MousePress(13, 45).Wait(Ms(100)).Call([&] {
        // Column 59 is just right of the bar and row 14 just below it, so these two cells belong
        // to its shadow.
        EXPECT_EQ(Attr(13, 59), 0xE8);  // pressed: dark grey shadow
        EXPECT_EQ(Attr(14, 44), 0xE8);
    });
    // With the button still held, leaving the bar raises it again, and coming back, even onto its
    // last column 58, presses it once more.
    machine.MouseMove(15, 45).Wait(Ms(100)).Call([&] { EXPECT_EQ(Attr(13, 59), 0xE0); });
    machine.MouseMove(13, 58).Wait(Ms(100)).Call([&] { EXPECT_EQ(Attr(13, 59), 0xE8); });
    // Released off the bar: nothing happens.
    machine.MouseMove(12, 58).MouseRelease(12, 58);
    RunFor(Ms(300));
    EXPECT_TRUE(QuitScreenShown());
    EXPECT_EQ(Attr(13, 59), 0xE0);
    EXPECT_EQ(Attr(13, 43), 0x1F);
}

TEST_F(MenuTest, QuitLeavesForAnotherItemOrAnArrow) {
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300)).Key('8').Wait(Ms(100));  // not an extended Up
    machine.Call([&] { EXPECT_EQ(app->Menu().selected, shell::kItemQuit); });
    // A click on another item leaves the Quit screen without ending the program.
    machine.Click(ItemRow(shell::kItemAbout), 5).Wait(Ms(300));
    machine.Call([&] { EXPECT_EQ(app->Menu().selected, shell::kItemAbout); });
    RunFor(Ms(100));
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

TEST_F(MenuTest, TheDatesScreenOpensFromTheMenuAndLeavesOnAnArrow) {
    machine.Wait(Seconds(2)).Click(ItemRow(shell::kItemDates), 8).Wait(Ms(500)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemDates);
        EXPECT_NE(machine.Dump().find("1995"), std::string::npos);  // today's figures
        // The clock line shows the year too: only the Dates screen shows its labels.
        const std::string shown = machine.Dump();
        EXPECT_NE(shown.find("Current Date:"), std::string::npos);
        EXPECT_NE(shown.find("Julian Day Number (Noon):"), std::string::npos);
    });
    // Up leads from Dates to the item above it, Game/Split.
    machine.Key(pc::keys::kUp).Wait(Ms(300));
    RunFor(Ms(100));
    EXPECT_EQ(app->Menu().selected, shell::kItemGameSplit);
}

}  // namespace
}  // namespace shell_test

namespace shell_test {
namespace {

constexpr const char* kPrnPath = "C:\\HX16\\HX16.PRN";

TEST_F(MenuTest, QuickHelpLightsTheHelpItemAndTheTimeScreenComesBack) {
    machine.Wait(Seconds(2)).Key(pc::keys::kF1).Wait(Ms(300)).Call([&] {
        EXPECT_TRUE(ItemActive(shell::kItemHelp));
        EXPECT_FALSE(ItemActive(shell::kItemTime));
        EXPECT_TRUE(app->Flags().quickHelpOpen);
    });
    // Esc closes only the help here; the program runs on and must draw the Time screen again.
    machine.Key(pc::keys::kEsc).Wait(Ms(300));
    RunFor(Ms(100));
    EXPECT_FALSE(app->Flags().quickHelpOpen);
    EXPECT_TRUE(ItemActive(shell::kItemTime));
    EXPECT_FALSE(ItemActive(shell::kItemHelp));
    EXPECT_EQ(Text(4, 31, 10), "┌─ Hours ─");
    EXPECT_EQ(Text(10, 31, 12), "┌─ Minutes ─");
    EXPECT_TRUE(app->Flags().gaugesActive);
}

TEST_F(MenuTest, F6SavesAScreenImageOnAboutButNotOnTime) {
    machine.Wait(Seconds(2)).Key(pc::keys::kF6).Wait(Ms(200)).Call([&] {
        EXPECT_FALSE(machine.FileSystem().Exists(kPrnPath));
    });
    machine.Key(pc::keys::kUp).Wait(Ms(200)).Key(pc::keys::kUp).Wait(Ms(200)).Key(pc::keys::kF6);
    RunFor(Ms(300));
    ASSERT_TRUE(machine.FileSystem().Exists(kPrnPath));
    const std::string image = machine.FileSystem().FileBytes(kPrnPath);
    // 25 rows of 82 bytes: 80 cells and two more bytes to end each row.
    ASSERT_EQ(image.size(), 2'050u);
    // Row 7, column 44 is byte 82 * 7 + 44 = 618. The square is the single byte FE in the file,
    // while Text() returns it as a Unicode character.
    EXPECT_EQ(image.substr(82 * 7 + 44, 14), "Horologix \xFE 16");  // the About box's title
    EXPECT_TRUE(app->Flags().f6Permission);
}

TEST_F(MenuTest, PrintScreenPrintsAtTheNextIdlePass) {
    machine.SetRtc(1995, 7, 4, 12, 30, 0);
    machine.Wait(Seconds(2)).PrintScreenKey();
    // The key press alone prints nothing at once, so the program needs running time after it. The
    // two strings looked for stand in the right and the left panel.
    RunFor(Seconds(2));
    const std::string& printed = machine.PrinterDevice().Bytes();
    EXPECT_NE(printed.find("Computer Chronograph"), std::string::npos);
    EXPECT_NE(printed.find("VELDRAMOX (TM)"), std::string::npos);
}

}  // namespace
}  // namespace shell_test
