// The screen stack with the checked DOS calls over it (Abort throws
// ProgramExit), for the screens that open files. A fixture installs the
// critical-error handler itself where its screen needs it.
#pragma once

#include <utility>

#include "ScreenStack.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"

namespace test_stack {

template <class Machine = pc::sim::SimMachine, class Services = screen::Services>
struct DosStack : ScreenStack<Machine, Services> {
    template <class... MachineArgs>
    explicit DosStack(MachineArgs&&... machineArgs)
        : ScreenStack<Machine, Services>(std::forward<MachineArgs>(machineArgs)...) {}

    dosio::ThrowingExit exit;
    dosio::DosIo dos{this->m, this->input, exit};
};

}  // namespace test_stack
