// The menu loop owns the top bar: whatever a screen writes there with the
// clock line off is gone once it returns, and the clock line runs again.
#include "ShellFixture.h"
#include "pc/Keys.h"
#include "screen/MainLayout.h"

namespace shell_test {
namespace {
namespace keys = pc::keys;

class TopBarOwnershipTest : public ShellTest {};

// A screen that takes the top bar for itself and leaves on Up, Down or Esc
// without putting anything back.
screen::InputEvent TopBarScreen(shell::App& app, uint16_t) {
    const context::ScreenContext& context = app.Context();
    screen::Input& input = context.input;
    context.shell.SetClockLineShown(false);
    input.GetScreen().PutString("TAKEN OVER", nullptr, screen::kTopBarRow, screen::kClockLineColumn, 0x1F, 0x0F);
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        if (!event.IsMouse() && (event.key == keys::kEsc || event.key == keys::kUp || event.key == keys::kDown)) {
            return event;
        }
    }
}

TEST_F(TopBarOwnershipTest, TheTitleAndTheClockLineComeBackAfterAScreenTookTheTopBar) {
    app->SetFunctionScreen(shell::kItemAbout, &TopBarScreen);
    // From Time, Up twice: Quit, then About.
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300)).Key(keys::kUp).Wait(Seconds(2)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemAbout);
        EXPECT_EQ(Text(1, 46, 10), "TAKEN OVER");
    });
    // Up again: Dates, whose screen leaves the top bar to the menu loop.
    machine.Key(keys::kUp).Wait(Seconds(2)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemDates);
        EXPECT_EQ(Text(1, 24, 20), "Computer Chronograph");
        EXPECT_NE(Text(1, 46, 10), "TAKEN OVER");
        EXPECT_TRUE(app->Menu().clockLineShown);
    });
    RunFor(Seconds(1));
}

}  // namespace
}  // namespace shell_test
