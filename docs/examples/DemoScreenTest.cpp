// The smallest function screen through the shell, on a borrowed item.
#include "ShellFixture.h"
#include "timers/DemoScreen.h"

namespace shell_test {
namespace {
namespace keys = pc::keys;

class DemoScreenTest : public ShellTest {};

TEST_F(DemoScreenTest, OpensOnTheBorrowedItemAndTheTitleComesBack) {
    app->SetFunctionScreen(shell::kItemAbout,
                           [](shell::App& a, uint16_t own) { return timers::DemoScreen(a.Context(), own); });
    // From Time, Up twice: Quit, then About.
    machine.Wait(Seconds(2)).Key(keys::kUp).Wait(Ms(300)).Key(keys::kUp).Wait(Ms(300)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemAbout);
        EXPECT_EQ(Text(3, 47, 4), "DEMO");
        EXPECT_EQ(Text(1, 46, 4), "DEMO");
    });
    // Up again: the Dates screen, with the title and the clock line back.
    machine.Key(keys::kUp).Wait(Seconds(2)).Call([&] {
        EXPECT_EQ(app->Menu().selected, shell::kItemDates);
        EXPECT_EQ(Text(1, 24, 20), "Computer Chronograph");
        EXPECT_NE(Text(1, 46, 4), "DEMO");
    });
    RunFor(Seconds(1));
}

}  // namespace
}  // namespace shell_test
