// The screen context: everything the calibration and timer screens work
// with, built once by the shell and passed down, and the few things they ask
// of the shell (ShellHost). Screens below the shell know this interface, not
// the shell's application object.
#pragma once

#include <cstdint>

#include "core/Layouts.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace calibration {

// What a function screen asks of the shell.
class ShellHost {
public:
    // True for a press on a left-menu item other than ownItem: the event
    // that ends a function screen.
    virtual bool LeavesFor(const screen::InputEvent& event, uint16_t ownItem) const = 0;
    // Switches the main screen's clock line on or off (a selector holds the
    // top bar while it is off).
    virtual void SetClockLineShown(bool shown) = 0;
    // Marks a left-menu item busy (F8 does nothing for it) or not.
    virtual void SetItemBusy(uint16_t item, bool busy) = 0;

protected:
    ~ShellHost() = default;
};

// The data files the screens read and write.
struct DataPaths {
    const char* calibration = "";
    const char* lap = "";
    const char* split = "";
    const char* savedNote = "";  // what was saved when the terminal closed
    const char* journal = "";    // the journal of a calibration counting
    const char* runJournal = ""; // the journal of a timing run
};

struct ScreenContext {
    pc::Machine& machine;
    screen::Input& input;
    screen::FieldEditor& editor;
    timebase::RtcClock& clock;
    dates::DateRecord& currentDate;
    timebase::TimeBase& timeBase;
    timebase::CalibrationRecord& calibration;
    dosio::DosIo& dos;
    print::Printer& printer;
    const core::Separators& separators;
    const core::TimeTemplates& templates;
    DataPaths paths;
    ShellHost& shell;
};

}  // namespace calibration
