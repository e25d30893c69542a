// The left menu's function screens, one line each, by item index. A screen
// is called with the item selected before it and returns the event that
// ended it: Esc, Up, Down, or a press on another left-menu item.
#include "shell/App.h"
#include "calibration/Calibrate.h"
#include "timers/DownTimer.h"
#include "timers/GameSplitMenu.h"
#include "timers/SplitTimer.h"
#include "timers/LapTimer.h"
#include "timers/UpTimer.h"

namespace shell {

const std::array<FunctionScreen, kSelectableItems> kFunctionScreens = {
    [](App& app, uint16_t previous) { return app.TimeScreen(previous); },
    [](App& app, uint16_t) { return calibration::CalibrateScreen(app.Context(), kItemCalibrate); },
    [](App& app, uint16_t) { return timers::UpTimerMenu(app.Context(), kItemUpTimer); },
    [](App& app, uint16_t) { return timers::DownTimerMenu(app.Context(), kItemDownTimer); },
    [](App& app, uint16_t) { return timers::LapTimerMenu(app.Context(), kItemLapTimer); },
    [](App& app, uint16_t) { return timers::GameSplitMenu(app.Context(), kItemGameSplit, &timers::RunSplitTimer); },
    [](App& app, uint16_t previous) { return app.DatesScreen(previous); },
    [](App& app, uint16_t previous) { return app.AboutScreen(previous); },
    [](App& app, uint16_t previous) { return app.QuitScreen(previous); },
};

}  // namespace shell
