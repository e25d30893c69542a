/*
 * Draws a fixed title and one line of text, then waits until an event leaves the screen and
 * returns that event to the caller.
 */
#include "timers/DemoScreen.h"
#include "pc/Keys.h"
#include "timers/TimerShared.h"

namespace timers {
screen::InputEvent DemoScreen(const context::ScreenContext& context, uint16_t ownItem) {
    screen::Input& input = context.input;
    screen::Screen& screen = input.GetScreen();
    input.Flags().helpTopic = 0;
    context.shell.SetClockLineShown(false);  // the top bar is this screen's until it returns
    screen::DrawTopBarTitle(screen);         // the title alone
    screen.PutString("DEMO", nullptr, screen::kTopBarRow, screen::kClockLineColumn, 0x1F, 0x0F);
    screen.ClearWindow(kWorkArea);
    screen.PutString("DEMO", &kWorkArea, 1, 25, screen::kWindowAttr, kTextMono);
    // Drops keys typed before the screen was drawn, so that a stale Escape or arrow does not close
    // it at once.
    input.FlushKeyboard();
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        if (event.IsMouse()) {
            if (context.shell.LeavesFor(event, ownItem)) return event;
            continue;
        }
        // Other keys fall through and the wait goes on.
        if (event.key == pc::keys::kEsc || event.key == pc::keys::kUp || event.key == pc::keys::kDown) return event;
    }
}
}  // namespace timers
