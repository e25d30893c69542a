// The smallest function screen: the top bar and the work area are its own
// until the user leaves.
#pragma once
#include <cstdint>
#include "context/ScreenContext.h"
#include "screen/Input.h"

namespace timers {
screen::InputEvent DemoScreen(const context::ScreenContext& context, uint16_t ownItem);
}
