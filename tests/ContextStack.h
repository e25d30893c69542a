// The DOS stack with what a function screen's context names on top of it:
// the field editor, the clock, today's date, a time base, the printer, the
// country's separators and templates, and a recording shell. The
// calibration record stays with the fixture (each starts it its own way);
// MakeContext puts the pieces together.
#pragma once

#include <utility>

#include "DosStack.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
#include "core/Layouts.h"
#include "dates/DateArithmetic.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace test_stack {

template <class Machine = pc::sim::SimMachine, class Services = screen::Services>
struct ContextStack : DosStack<Machine, Services> {
    template <class... MachineArgs>
    explicit ContextStack(MachineArgs&&... machineArgs)
        : DosStack<Machine, Services>(std::forward<MachineArgs>(machineArgs)...) {}

    context::ScreenContext MakeContext(timebase::CalibrationRecord& record, context::DataPaths paths = {}) {
        return context::ScreenContext{this->m,   this->input, editor,     clock,     currentDate,      tb,   record,
                                      this->dos, printer,     separators, templates, std::move(paths), shell};
    }

    screen::FieldEditor editor{this->input};
    timebase::RtcClock clock;
    dates::DateRecord currentDate;
    timebase::TimeBase tb{this->m};
    print::Printer printer{this->m, this->input, this->dos};
    core::Separators separators;
    core::TimeTemplates templates;
    testing_support::FakeShell shell;
};

}  // namespace test_stack
