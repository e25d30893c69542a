// The Time, About and Quit screens of the main menu and the Time screen's
// gauges, drawn with the application object's main-screen services.
#pragma once

#include <cstdint>

#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "shell/MainMenu.h"
#include "timebase/RtcClock.h"

namespace shell {

class App;

class InfoScreens {
public:
    InfoScreens(pc::Machine& machine, screen::Input& input, screen::SharedFlags& flags, const timebase::RtcClock& clock,
                App& app)
        : machine_(machine), input_(input), screen_(input.GetScreen()), flags_(flags), clock_(clock), app_(app) {}

    // The screens of items ownItem (kItemTime, kItemAbout, kItemQuit).
    screen::InputEvent TimeScreen(uint16_t ownItem);
    screen::InputEvent AboutScreen(uint16_t ownItem);
    screen::InputEvent QuitScreen(uint16_t ownItem);
    // The gauges whole, with the time so far painted.
    void DrawGauges();
    // The clock's new second on the gauges.
    void PaintSecond(uint16_t hours, uint16_t minutes, uint16_t seconds);

private:
    void DrawGaugeRows(const screen::WindowRecord& box, int rows, uint8_t colour);
    void PaintHour(uint16_t hour);
    void PaintMinuteCell(const screen::WindowRecord& box, uint16_t value, uint8_t colour);
    void DrawQuitBar(bool pressed);

    pc::Machine& machine_;
    screen::Input& input_;
    screen::Screen& screen_;
    screen::SharedFlags& flags_;
    const timebase::RtcClock& clock_;
    App& app_;
};

}  // namespace shell
