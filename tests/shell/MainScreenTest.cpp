// The main screen's layout, the left menu's two looks, the hit test.
#include "GoldenFile.h"
#include "ShellFixture.h"
#include "shell/MainMenu.h"

namespace shell_test {
namespace {

using shell::MenuHit;

// The whole screen three seconds after start, on the Time screen at
// 10:45:0x, text and attributes of every cell.
TEST_F(ShellTest, MainScreenMatchesTheGolden) {
    machine.SetRtc(1995, 7, 4, 10, 45, 5);
    RunFor(Seconds(3));
    HX_EXPECT_GOLDEN(machine.Dump(), "main_screen.txt");
}

TEST_F(ShellTest, MainScreenLayout) {
    machine.SetRtc(1995, 7, 4, 10, 45, 5);
    RunFor(Seconds(3));
    // Title block and its shadow.
    EXPECT_EQ(Text(1, 2, 17), " VELDRAMOX (TM) ▄");
    EXPECT_EQ(Text(2, 2, 17), " Horologix ■ 16 █");
    EXPECT_EQ(Text(3, 3, 16), "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀");
    EXPECT_EQ(Attr(1, 2), 0x4E);
    EXPECT_EQ(Attr(2, 2), 0x4F);
    EXPECT_EQ(Attr(1, 18), 0x78);
    EXPECT_EQ(Attr(3, 3), 0x78);
    // Time active, the others inactive, each with its shadow.
    EXPECT_EQ(Text(4, 3, 15), "►    Time    ◄▄");
    EXPECT_EQ(Attr(4, 3), 0x6F);
    EXPECT_EQ(Attr(4, 17), 0x70);
    EXPECT_EQ(Text(6, 3, 15), "  Calibrate   ▄");
    EXPECT_EQ(Attr(6, 3), 0x4F);
    EXPECT_EQ(Attr(6, 17), 0x78);
    EXPECT_EQ(Text(7, 4, 14), "▀▀▀▀▀▀▀▀▀▀▀▀▀▀");
    EXPECT_EQ(Text(20, 3, 14), "     Quit     ");
    EXPECT_EQ(Text(22, 3, 14), "     Help     ");
    EXPECT_EQ(Attr(22, 3), 0x4F);
    // Column 21 separates the panels in the background attribute.
    for (int row = 0; row < 25; ++row) EXPECT_EQ(Attr(row, 21), 0x07) << row;
    // Right panel with its separator; the top bar with title and clock.
    EXPECT_EQ(Text(2, 22, 3), "╠══");
    EXPECT_EQ(Text(2, 77, 3), "══╣");
    EXPECT_EQ(Text(1, 24, 20), "Computer Chronograph");
    EXPECT_EQ(Attr(1, 23), 0x17);
    EXPECT_EQ(Attr(1, 24), 0x1F);
    EXPECT_EQ(Text(1, 46, 32), "  TUESDAY 04 JUL 1995 ■ 10:45:08");  // the second begun at 3 s
    EXPECT_EQ(Attr(1, 46), 0x1F);
}

TEST_F(ShellTest, WithoutAMouseTheHelpItemNamesItsKey) {
    machine.SetMouse(pc::MouseInfo{false, 0, 0});
    RunFor(Seconds(2));
    EXPECT_EQ(Text(22, 3, 14), "  F1 = Help   ");
    app->ShowItemActive(shell::kItemHelp);
    EXPECT_EQ(Text(22, 3, 14), "► F1 = Help  ◄");
}

TEST_F(ShellTest, MonochromeSwitchDrawsNoColoursOrShadows) {
    RunFor(Seconds(2), {"/B"});
    EXPECT_FALSE(app->GetScreen().Colour());
    // The active item in reverse video with its plain label, the others bright.
    EXPECT_EQ(Text(4, 3, 15), "     Time      ");
    EXPECT_EQ(Attr(4, 3), 0xF0);
    EXPECT_EQ(Attr(6, 3), 0x0F);
    EXPECT_EQ(Text(1, 18, 1), " ");  // no title shadow
    EXPECT_EQ(Attr(1, 2), 0xF0);
}

struct HitCase {
    uint16_t selected, row, column;
    MenuHit expected;
};

TEST(MenuHitTest, LeftMenuAndTopRightMenu) {
    using K = MenuHit::Kind;
    const HitCase cases[] = {
        {0, 4, 3, {K::LeftItem, 0}},
        {0, 4, 16, {K::LeftItem, 0}},
        {0, 4, 2, {}},
        {0, 4, 17, {}},
        {0, 5, 8, {}},
        {0, 20, 10, {K::LeftItem, 8}},
        {0, 22, 10, {}},
        {0, 2, 10, {}},
        {0, 1, 30, {}},  // Time: no top-right menu
        {6, 1, 30, {}},
        {2, 1, 27, {K::TopRight, 0}},
        {2, 1, 38, {K::TopRight, 0}},
        {2, 1, 39, {}},
        {2, 1, 45, {K::TopRight, 1}},
        {2, 1, 56, {K::TopRight, 1}},
        {2, 1, 63, {K::TopRight, 2}},
        {2, 1, 74, {K::TopRight, 2}},
        {2, 1, 75, {}},
        {2, 1, 21, {}},
        {2, 0, 30, {}},
        {5, 1, 33, {K::TopRight, 0}},
        {5, 1, 45, {K::TopRight, 0}},
        {5, 1, 56, {K::TopRight, 1}},
        {5, 1, 68, {K::TopRight, 1}},
        {5, 1, 63, {K::TopRight, 1}},
        {5, 1, 74, {}},
        {8, 1, 30, {K::TopRight, 0}},
    };
    for (const HitCase& c : cases) {
        EXPECT_EQ(shell::MenuHitTest(c.selected, c.row, c.column), c.expected)
            << "selected " << c.selected << " at " << c.row << "," << c.column;
    }
}

}  // namespace
}  // namespace shell_test
