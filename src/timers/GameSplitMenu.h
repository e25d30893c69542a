// The Game/Split menu: "Game" and "Split" in the top bar over an introduction
// to both timers. Enter (or a click on a choice) runs the Game Timer or the
// Split Timer, with the choice marked and the menu item busy for F8 until the
// run returns.
#pragma once

#include <cstdint>

#include "context/ScreenContext.h"
#include "screen/Input.h"
#include "timers/RunJournal.h"

namespace timers {

constexpr uint16_t kGameSplitHelpTopic = 29;

// Runs the Split Timer from the menu, until it returns.
using SplitRunner = void (*)(const context::ScreenContext&);

// The choices of the top bar.
enum class GameSplitChoice : uint8_t { Game = 0, Split = 1 };

// The menu function: returns the event that ended it (Esc, Up, Down, or a
// press on another left-menu item). "Split" runs the Split Timer.
screen::InputEvent GameSplitMenu(const context::ScreenContext& context, uint16_t ownItem);
// The same with split run in its place (null: the Split Timer), for a test.
screen::InputEvent GameSplitMenu(const context::ScreenContext& context, uint16_t ownItem, SplitRunner split);
// The menu function entered with a Game or Split Timer run the program's
// last copy left running: its timer marked, the run goes on (or its
// results, once it had ended), then the menu.
screen::InputEvent ContinueGameSplit(const context::ScreenContext& context, uint16_t ownItem, const ContinuedRun& run);

}  // namespace timers
