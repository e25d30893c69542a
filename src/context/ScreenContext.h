// The screen context: everything a function screen of the main menu works
// with, built once by the shell and passed down, with the shell's menu host
// (screen/MenuHost.h). Screens below the shell know this, not the shell's
// application object. A screen keeps its own copy (a few references and
// the data paths), so nothing it holds outlives the caller's context.
#pragma once

#include <cstdint>

#include "core/Layouts.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "pc/Machine.h"
#include "print/Printer.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/MenuHost.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace context {

// The data files the screens read and write.
struct DataPaths {
    const char* calibration = "";
    const char* lap = "";
    const char* split = "";
    const char* savedNote = "";   // what was saved when the terminal closed
    const char* journal = "";     // the journal of a calibration counting
    const char* runJournal = "";  // the journal of a timing run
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
    // The shell that runs the screen.
    screen::MenuHost& shell;
};

}  // namespace context
