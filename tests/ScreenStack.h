// The screen library on a machine, built the way every screen's test needs
// it: the screen, the shared flags and the input wait over the test's
// services (DosStack.h adds the checked DOS calls). The stack holds its
// machine, so it is built first and torn down last.
//
// A fixture derives from it (test code then names m, screen, input ... as
// before) and does what its screen needs in its own constructor:
// DetectVideo, the auto-repeat.
#pragma once

#include <type_traits>
#include <utility>

#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace test_stack {

// Services is built from the shared flags or the machine when it takes
// them, else default-built. Machine may be a reference type: the stack is
// then built on a machine that something else owns.
template <class Machine = pc::sim::SimMachine, class Services = screen::Services>
struct ScreenStack {
    template <class... MachineArgs>
    explicit ScreenStack(MachineArgs&&... machineArgs) : m(std::forward<MachineArgs>(machineArgs)...) {}
    ScreenStack(const ScreenStack&) = delete;
    ScreenStack& operator=(const ScreenStack&) = delete;

    Machine m;
    screen::Screen screen{m};
    screen::SharedFlags flags;
    Services services = MakeServices(m, flags);
    screen::Input input{m, screen, services, flags};
    screen::SystemInfo info;

    // Whether the frame the machine presents now shows the mouse pointer.
    bool PointerShown() {
        pc::FrameState frame;
        m.CaptureFrame(frame);
        return frame.pointerVisible;
    }

private:
    static Services MakeServices(std::remove_reference_t<Machine>& machine, screen::SharedFlags& shared) {
        if constexpr (std::is_constructible_v<Services, screen::SharedFlags&>) {
            return Services{shared};
        } else if constexpr (std::is_constructible_v<Services, std::remove_reference_t<Machine>&>) {
            return Services{machine};
        } else {
            return Services{};
        }
    }
};

}  // namespace test_stack
