// The left menu's function screens, one line each, by item index. A screen
// is called with its own item and returns the event that ended it: Esc, Up,
// Down, or a press on another left-menu item.
#include "shell/App.h"
#include "calibration/Calibrate.h"
#include "timers/DownTimer.h"
#include "timers/GameSplitMenu.h"
#include "timers/LapTimer.h"
#include "timers/UpTimer.h"

namespace shell {

const std::array<FunctionScreen, kSelectableItems> kFunctionScreens = {
    [](App& app, uint16_t own) { return app.TimeScreen(own); },
    [](App& app, uint16_t own) { return calibration::CalibrateScreen(app.Context(), own); },
    [](App& app, uint16_t own) { return timers::UpTimerMenu(app.Context(), own); },
    [](App& app, uint16_t own) { return timers::DownTimerMenu(app.Context(), own); },
    [](App& app, uint16_t own) { return timers::LapTimerMenu(app.Context(), own); },
    [](App& app, uint16_t own) { return timers::GameSplitMenu(app.Context(), own); },
    [](App& app, uint16_t own) { return app.DatesScreen(own); },
    [](App& app, uint16_t own) { return app.AboutScreen(own); },
    [](App& app, uint16_t own) { return app.QuitScreen(own); },
};

}  // namespace shell
