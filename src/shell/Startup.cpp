// Start-up: the switches, the data file paths, the machine checks, setting
// up the screen, cursor, handlers and mouse, the calibration file; and the
// exit sequence that undoes all of it.
#include <algorithm>
#include <cctype>

#include "dosio/CurrentFile.h"
#include "shell/App.h"
#include "timers/HangUpRescue.h"

namespace shell {

namespace {

constexpr size_t kCommandTailScan = 30;

constexpr uint8_t kAdapterVga = 1, kAdapterEga = 2, kAdapterCga = 3, kAdapterHercules = 4, kAdapterMda = 5;
constexpr uint8_t kDisplayNone = 3;

constexpr uint8_t kFeatureKeyIntercept = 0x10;
constexpr uint8_t kFeatureRtc = 0x20;
constexpr uint8_t kFeatureSecondPic = 0x40;

// Default cursor: lines 4 to 7.
constexpr uint8_t kDefaultCursorStart = 4, kDefaultCursorEnd = 7;

// Mouse pointer: a diamond in E1h on colour screens, inverted cells in
// monochrome; first shown at pixel (208, 32).
constexpr uint16_t kColourScreenMask = 0x0000, kColourCursorMask = 0xE104;
constexpr uint16_t kMonoScreenMask = 0xFFFF, kMonoCursorMask = 0xFF00;
constexpr uint16_t kPointerStartX = 208, kPointerStartY = 32;

// Auto-repeat of held Command Bars, in timer ticks on the machine's clock
// (not passes of the input wait, whose pace depends on how often the machine
// wakes it): 9 ticks (about 0.49 s) and 1 tick (about 0.055 s).
constexpr uint16_t kAutoRepeatDelayTicks = 9;
constexpr uint16_t kAutoRepeatIntervalTicks = 1;

// The program file check: its name in the error screens and its report.
constexpr char kProgramFileName[] = "HX16";
constexpr uint8_t kSelfCheckErrorAction = 4;  // abort with clean-up
constexpr uint8_t kSelfCheckErrorLocus = 2;   // block device


}  // namespace

std::string CommandTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& argument : arguments) {
        tail += ' ';
        tail += argument;
    }
    return tail;
}

Switches ScanSwitches(const std::string& commandTail) {
    Switches switches;
    const size_t length = std::min(commandTail.size(), kCommandTailScan);
    for (size_t i = 0; i + 1 < length; ++i) {
        if (commandTail[i] == '\r' || commandTail[i + 1] == '\r') break;
        if (commandTail[i] != '/') continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(commandTail[i + 1])));
        if (letter == 'B') switches.monochrome = true;
        if (letter == 'P') switches.pausePages = true;
    }
    return switches;
}

int App::Run(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return Run(arguments);
}

int App::Run(const std::vector<std::string>& arguments) {
    // A refusal to start is a failure, as the program's exit status says.
    if (!CheckStartup(arguments)) return 1;
    return RunProgram();
}

bool App::CheckStartup(const std::vector<std::string>& arguments) { return StartUpChecks(CommandTail(arguments)); }

int App::RunProgram() {
    try {
        StartUpMachine();
        MenuLoop();
    } catch (const dosio::ProgramExit& exit) {
        return exit.code;
    } catch (const pc::TerminalClosed&) {
        return Shutdown();
    }
    return startup_.exitCode;
}

int App::Shutdown() {
    try {
        if (startup_.exitInProgress) FinishExit();
        NormalExit();
    } catch (const dosio::ProgramExit& exit) {
        return exit.code;
    } catch (const pc::TerminalClosed&) {
        // Nobody is left to answer a screen of the exit sequence.
    }
    return startup_.exitCode;
}

void App::Refuse(const char* message) {
    dosOutput_ += "\r\n";
    dosOutput_ += message;
    dosOutput_ += "\r\n";
}

const char* App::MachineCheck() const {
    const pc::StartupFacts& facts = machine_.Facts();
    const screen::SystemInfo& info = startup_.info;
    if (info.dosMajor < 3) return messages::kDosVersion;
    if (info.dosMajor >= 10) return messages::kMultitasker;
    if (facts.windowsEnhancedAl != 0x00 && facts.windowsEnhancedAl != 0x80) return messages::kMultitasker;
    if (facts.taskSwitcherAl != 0x80) return messages::kMultitasker;
    if (info.displayType == kDisplayNone) return messages::kMonitor;
    if ((info.adapterType == kAdapterVga || info.adapterType == kAdapterEga) &&
        (info.rows != 25 || info.columns != 80)) {
        return messages::kRowsColumns;
    }
    if (info.cpuType < 2) return messages::kCpu;
    if (info.adapterType == kAdapterCga) return messages::kCga;
    if (!facts.systemConfigOk) return messages::kSystemConfig;
    if ((facts.featureByte1 & kFeatureRtc) == 0) return messages::kRtc;
    if ((facts.featureByte1 & kFeatureSecondPic) == 0) return messages::kPic;
    if (!facts.rtcValid || (machine_.ReadRtcRegister(0x0D) & 0x80) == 0) return messages::kRtcInvalid;
    if (info.mousePresent != 0 && info.mouseIrq == 2) return messages::kMouseIrq2;
    return nullptr;
}

bool App::StartUpChecks(const std::string& commandTail) {
    // 1. Switches.
    startup_.switches = ScanSwitches(commandTail);

    // 2, 3. The program's own path and the data files beside it.
    if (!machine_.Facts().environmentOk) {
        Refuse(messages::kEnvironment);
        return false;
    }
    startup_.programPath = machine_.ProgramPath();
    const std::string directory = machine_.DataDirectory();
    for (size_t i = 0; i < kDataFileNames.size(); ++i) startup_.dataPaths[i] = directory + kDataFileNames[i];
    printer_.Configure(startup_.dataPaths[kPrnFile], startup_.switches.pausePages);

    // 4. The attribute under the DOS cursor, to clear the screen with at exit.
    uint8_t row = 0, column = 0;
    machine_.GetCursorPosition(row, column);
    if (row < pc::kRows && column < pc::kColumns) {
        startup_.dosScreenAttribute = machine_.Video()[row * pc::kColumns + column].attr;
    }

    // 5, 6. Detection and the machine checks.
    screen_.DetectVideo(startup_.info, startup_.switches.monochrome);
    if (const char* refusal = MachineCheck()) {
        Refuse(refusal);
        return false;
    }
    startup_.keyInterceptAvailable = (machine_.Facts().featureByte1 & kFeatureKeyIntercept) != 0;
    return true;
}

void App::StartUpMachine() {
    // 7, 8, 9.
    SetUpVideo();
    SetUpCursor();
    startup_.startupDirectory =
        std::string(1, static_cast<char>('A' + machine_.CurrentDrive())) + ":\\" + machine_.CurrentDirectory();

    // 10. The country's separators in every time template.
    const screen::SystemInfo& info = startup_.info;
    separators_ = core::Separators{info.ThousandsSeparator(), info.DecimalSeparator(), info.TimeSeparator()};
    templates_ = core::MakeTimeTemplates(separators_);
    clock_.SetTimeSeparator(separators_.time);

    // 11. The clock and today's date.
    timebase::ReadRtcTime(machine_, clock_);
    timebase::ReadRtcDate(machine_, clock_, currentDate_);

    // 12, 13. The Help item names its key without a mouse; the main screen.
    menu_.mouseHelpLabel = screen_.MousePresent();
    DrawMainScreen();

    // 14 .. 18.
    InstallHandlers();
    SetUpMouse();
    SetUpAutoRepeat();
    pc::MouseInfo mouse;
    mouse.present = screen_.MousePresent();
    mouse.irq = info.mouseIrq;
    mouse.type = info.mouseType;
    timeBase_.SetStopLine(timebase::ChooseStopLine(mouse));
    timeBase_.SaveStartupState();
    startup_.machineStateSaved = true;
    machine_.WriteRtcRegister(0x0B, static_cast<uint8_t>(machine_.ReadRtcRegister(0x0B) & ~0x70));

    // 19 .. 21: the program file, the calibration file, the keyboard question.
    SelfCheck();
    LoadCalibrationFile();

    // 22. The field editor's Esc bar.
    editor_.SetEscBarPosition(22, 36, 0x10);

    // A timing that was running when the program ended (one that cannot go
    // on files its laps, told by the notes), what was kept when the terminal
    // closed during the last run, and a calibration that was counting then.
    startup_.resumeRun = timers::OfferRunJournal(Context());
    timers::ShowSavedNotes(Context());
    // One run at a time: with a timing continued, a calibration's journal
    // waits for the next start.
    if (!startup_.resumeRun) startup_.resumeCalibration = calibration::OfferJournal(Context());
}

void App::SetUpVideo() {
    const uint8_t adapter = startup_.info.adapterType;
    if (adapter == kAdapterVga) machine_.Set400ScanLines();
    // Bright backgrounds instead of blinking (on Hercules and MDA through
    // the mode control port; the machine does both alike).
    machine_.SetBlinking(false);
    if (adapter == kAdapterVga || adapter == kAdapterEga) machine_.SetBorder(0);
}

void App::SetUpCursor() {
    machine_.GetCursorShape(startup_.startupCursorStart, startup_.startupCursorEnd);
    functionKeys_.SetCursorShapes(startup_.startupCursorEnd);
    screen_.SetCursor(0, screen::kCursorOffRow, 0, nullptr);
    machine_.SetCursorShape(kDefaultCursorStart, kDefaultCursorEnd);
}

void App::IgnoreBreak(void* /*context*/) {}

void App::InstallHandlers() {
    // Print Screen, critical error, Ctrl-C, timer tick, Ctrl-Break.
    functionKeys_.InstallTickAndPrintScreenHooks();
    dosIo_.CriticalErrors().Install();
    startup_.savedCtrlC = machine_.GetVector(pc::kVecCtrlC);
    machine_.SetVector(pc::kVecCtrlC, pc::InterruptHandler{&App::IgnoreBreak, this});
    startup_.savedCtrlBreak = machine_.GetVector(pc::kVecCtrlBreak);
    machine_.SetVector(pc::kVecCtrlBreak, pc::InterruptHandler{&App::IgnoreBreak, this});
    startup_.handlersInstalled = true;
}

void App::SetUpMouse() {
    if (!screen_.MousePresent()) return;
    if (screen_.Colour()) {
        machine_.SetPointerMasks(kColourScreenMask, kColourCursorMask);
    } else {
        machine_.SetPointerMasks(kMonoScreenMask, kMonoCursorMask);
    }
    machine_.SetPointerPosition(kPointerStartX, kPointerStartY);
    screen_.ShowPointer();
    input_.InstallPointerHandler();
}

void App::SetUpAutoRepeat() {
    if (!screen_.MousePresent()) return;
    startup_.autoRepeatDelay = kAutoRepeatDelayTicks;
    startup_.autoRepeatInterval = kAutoRepeatIntervalTicks;
    input_.SetAutoRepeat(startup_.autoRepeatDelay, startup_.autoRepeatInterval);
}

// ---- The program file and the calibration file ----

void App::SelfCheck() {
    // The program must be readable to its end through the checked calls.
    const dosio::CurrentFileScope name(flags_, kProgramFileName);
    const char* path = startup_.programPath.c_str();
    uint16_t handle = 0;
    const dosio::CallOutcome opened = dosIo_.OpenFile(path, pc::kAccessReadDenyWrite, handle, false);
    if (opened == dosio::CallOutcome::Aborted) FatalExit();
    if (opened == dosio::CallOutcome::Cancelled) NormalExit();
    if (opened == dosio::CallOutcome::Failed) {
        dosIo_.ReportError(std::nullopt, kSelfCheckErrorCode, kSelfCheckErrorClass, kSelfCheckErrorAction,
                           kSelfCheckErrorLocus);
        NormalExit();
    }
    uint8_t buffer[4096];
    uint32_t total = 0;
    for (;;) {
        uint16_t bytesRead = 0;
        if (dosIo_.ReadFile(handle, buffer, sizeof buffer, bytesRead) != dosio::CallOutcome::Ok) {
            dosIo_.CloseFile(handle);
            NormalExit();
        }
        total += bytesRead;
        if (bytesRead < sizeof buffer) break;
    }
    if (dosIo_.CloseFile(handle) != dosio::CallOutcome::Ok) NormalExit();
    if (total == 0) {
        dosIo_.ReportError(dosio::kFnRead, kSelfCheckErrorCode, kSelfCheckErrorClass, kSelfCheckErrorAction,
                           kSelfCheckErrorLocus);
        NormalExit();
    }
}

void App::LoadCalibrationFile() {
    timebase::CalibrationLoad load;
    load.path = startup_.dataPaths[kCalFile].c_str();
    load.keyInterceptAvailable = startup_.keyInterceptAvailable;
    load.askKeyboardQuestion = [this](timebase::CalibrationRecord&) { KeyboardQuestion(); };
    timebase::LoadCalibration(dosIo_, flags_, load, calibration_);
    timeBase_.SetKeyboardPath(timebase::KeyboardPathFromAnswer(calibration_.KeyboardAnswer()));
}

void App::RestoreDirectory(bool checked) {
    const char* path = startup_.startupDirectory.c_str();
    if (checked) {
        dosIo_.SetDirectory(path);
    } else {
        machine_.Dos().SetDirectory(path);
    }
}

// ---- The exit sequence ----

void App::FatalExit() {
    startup_.exitCode = 2;
    if (startup_.exitInProgress) FinishExit();
    startup_.exitInProgress = true;
    RestoreDirectory(true);
    FinishExit();
}

void App::NormalExit() {
    if (startup_.exitInProgress) FinishExit();
    startup_.exitInProgress = true;
    RestoreDirectory(true);
    FinishExit();
}

void App::FinishExit() {
    const screen::SystemInfo& info = startup_.info;
    if (screen_.Vga()) screen_.RestoreVideoOnExit();
    machine_.SetBlinking(true);
    machine_.SetVideoMode(info.startupVideoMode);

    // A counting phase still running (the terminal closed, a fatal error)
    // gives back its vectors, intercept, stop line and RTC enables first.
    if (startup_.machineStateSaved) timeBase_.EndPhase();
    // Vectors go back only while they still point at this program.
    if (startup_.handlersInstalled) {
        functionKeys_.RemoveTickAndPrintScreenHooks();
        const pc::InterruptHandler own{&App::IgnoreBreak, this};
        if (machine_.GetVector(pc::kVecCtrlBreak) == own)
            machine_.SetVector(pc::kVecCtrlBreak, startup_.savedCtrlBreak);
        // INT 23h and 24h: DOS puts them back as the program ends; so does this.
        if (machine_.GetVector(pc::kVecCtrlC) == own) machine_.SetVector(pc::kVecCtrlC, startup_.savedCtrlC);
        machine_.SetCriticalErrorHandler(pc::CriticalErrorHandler{});
        startup_.handlersInstalled = false;
    }
    machine_.SetCursorShape(startup_.startupCursorStart, startup_.startupCursorEnd);

    // The DOS clock from the Real Time Clock. A fresh reading: the
    // change-only flag could otherwise leave the time of an older second.
    clock_.changeOnly = false;
    timebase::ReadRtcTime(machine_, clock_);
    timebase::ReadRtcDate(machine_, clock_, currentDate_);
    if (currentDate_.year >= 1980 && currentDate_.year <= 2099) {
        machine_.SetDosDate(static_cast<uint16_t>(currentDate_.year), static_cast<uint8_t>(currentDate_.month),
                            static_cast<uint8_t>(currentDate_.day));
    }
    machine_.SetDosTime(static_cast<uint8_t>(clock_.hours), static_cast<uint8_t>(clock_.minutes),
                        static_cast<uint8_t>(clock_.seconds));

    if (startup_.machineStateSaved) {
        machine_.WriteMasks(timeBase_.SavedMasterMask(), timeBase_.SavedSlaveMask());
        timeBase_.RestoreStartupRtc();
    }
    machine_.ResetMouse();
    RestoreDirectory(false);

    const uint8_t mode = info.startupVideoMode;
    if (mode == 7 || mode <= 3) {
        pc::Cell* video = machine_.Video();
        for (int i = 0; i < pc::kCells; ++i) video[i] = pc::Cell{' ', startup_.dosScreenAttribute};
        machine_.SetCursorPosition(0, 0);
    }
    throw dosio::ProgramExit{startup_.exitCode};
}

}  // namespace shell
