// The left menu's function screens, one row each, by item index: what the
// item opens and, for a timer's item, the kinds of run it goes on with when
// the program starts again after a run it did not end. A screen is called
// with its own item and returns the event that ended it: Esc, Up, Down, or a
// press on another left-menu item.
#include "shell/App.h"
#include "calibration/Calibrate.h"
#include "datescreens/DatesScreen.h"
#include "timers/DownTimer.h"
#include "timers/GameSplitMenu.h"
#include "timers/LapTimer.h"
#include "timers/UpTimer.h"

namespace shell {

using timers::ContinuedRun;
using timers::RunKind;

const std::array<FunctionItem, kSelectableItems> kFunctionItems = {{
    {[](App& app, uint16_t own) { return app.TimeScreen(own); }},
    {[](App& app, uint16_t own) { return calibration::CalibrateScreen(app.Context(), own); }},
    {[](App& app, uint16_t own) { return timers::UpTimerMenu(app.Context(), own); },
     [](App& app, uint16_t own, const ContinuedRun& run) { return timers::ContinueUpTimer(app.Context(), own, run); },
     RunKindSet({RunKind::Up, RunKind::Race, RunKind::HighPrecision})},
    {[](App& app, uint16_t own) { return timers::DownTimerMenu(app.Context(), own); },
     [](App& app, uint16_t own, const ContinuedRun& run) { return timers::ContinueDownTimer(app.Context(), own, run); },
     RunKindSet({RunKind::Down})},
    {[](App& app, uint16_t own) { return timers::LapTimerMenu(app.Context(), own); },
     [](App& app, uint16_t own, const ContinuedRun& run) { return timers::ContinueLapTimer(app.Context(), own, run); },
     RunKindSet({RunKind::Lap})},
    {[](App& app, uint16_t own) { return timers::GameSplitMenu(app.Context(), own); },
     [](App& app, uint16_t own, const ContinuedRun& run) { return timers::ContinueGameSplit(app.Context(), own, run); },
     RunKindSet({RunKind::Game, RunKind::Split})},
    {[](App& app, uint16_t own) { return datescreens::DatesScreen(app.Context(), app.DatesState(), own); }},
    {[](App& app, uint16_t own) { return app.AboutScreen(own); }},
    {[](App& app, uint16_t own) { return app.QuitScreen(own); }},
}};

uint16_t ItemContinuing(RunKind kind) {
    for (uint16_t item = 0; item < kFunctionItems.size(); ++item) {
        if (kFunctionItems[item].Continues(kind)) return item;
    }
    // Every kind has its item (the table's test holds it); the Up Timer's
    // is the one runs of the first versions belonged to.
    return kItemUpTimer;
}

std::array<FunctionScreen, kSelectableItems> OpenedScreens() {
    std::array<FunctionScreen, kSelectableItems> screens{};
    for (size_t item = 0; item < screens.size(); ++item) screens[item] = kFunctionItems[item].open;
    return screens;
}

}  // namespace shell
