// What a function screen of the main menu asks of the shell that runs it.
// Every item's screen has one form:
//     screen::InputEvent Screen(context, uint16_t ownItem)
// (context/ScreenContext.h; a screen whose state the shell keeps between
// openings, the Dates screen's, takes it after the context) and returns
// the event that ended it (Esc, Up, Down, or a press on another left-menu
// item). The menu loop owns the top bar: after a screen returns
// it puts the title and the clock line back if the screen turned the clock
// line off, so a screen never restores them itself.
#pragma once

#include <cstdint>

#include "screen/Input.h"

namespace screen {

class MenuHost {
public:
    // True for a press on a left-menu item other than ownItem: the event
    // that ends a function screen.
    virtual bool LeavesFor(const InputEvent& event, uint16_t ownItem) const = 0;
    // Switches the main screen's clock line on or off. A screen that turns
    // it off holds the top bar until it returns.
    virtual void SetClockLineShown(bool shown) = 0;
    // Marks a left-menu item busy (F8 does nothing for it) or not.
    virtual void SetItemBusy(uint16_t item, bool busy) = 0;

protected:
    ~MenuHost() = default;
};

}  // namespace screen
