// The Time, About and Quit screens of the main menu and the Time screen's
// gauges. The shell offers them the main screen's services through
// InfoScreensHost.
#pragma once

#include <cstdint>

#include "pc/Machine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "shell/MainMenu.h"
#include "timebase/RtcClock.h"

namespace shell {

class InfoScreensHost {
public:
    virtual void RedrawTopBar() = 0;
    virtual void ClearWorkArea() = 0;
    virtual void FillBackgroundPattern() = 0;
    virtual screen::InputEvent WaitForMenuEvent(uint16_t ownItem) = 0;
    virtual bool LeavesFor(const screen::InputEvent& event, uint16_t ownItem) const = 0;
    virtual void UpdateClock() = 0;
    virtual void SetClockLineShown(bool shown) = 0;
    virtual void SetTimeScreenOpen(bool open) = 0;
    [[noreturn]] virtual void NormalExit() = 0;

protected:
    ~InfoScreensHost() = default;
};

class InfoScreens {
public:
    InfoScreens(pc::Machine& machine, screen::Input& input, screen::SharedFlags& flags,
                const timebase::RtcClock& clock, InfoScreensHost& host)
        : machine_(machine), input_(input), screen_(input.GetScreen()), flags_(flags), clock_(clock), host_(host) {}

    screen::InputEvent TimeScreen(uint16_t previousItem);
    screen::InputEvent AboutScreen(uint16_t previousItem);
    screen::InputEvent QuitScreen(uint16_t previousItem);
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
    InfoScreensHost& host_;
};

}  // namespace shell
