// The application object: owns every piece of program state for one run
// (the screen library, the shared flags, the clock, the calibration record,
// the menu and the subsystems' state), runs start-up, the main menu loop and
// the exit sequence, and serves the upward calls of the screen library.
//
// A test creates a fresh App on a simulated machine; nothing lives outside it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "calibration/CalibrationJournal.h"
#include "context/ScreenContext.h"
#include "dates/DateArithmetic.h"
#include "datescreens/DatesScreen.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "print/Printer.h"
#include "pc/Machine.h"
#include "screen/FieldEditor.h"
#include "screen/Input.h"
#include "screen/MenuHost.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "shell/FunctionKeys.h"
#include "shell/InfoScreens.h"
#include "shell/MainMenu.h"
#include "shell/QuickHelp.h"
#include "timebase/CalibrationFile.h"
#include "core/Layouts.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"

namespace shell {

class App;

// A function screen of the left menu: called with its own item, returns the
// event that ended it (Esc, Up, Down, or a mouse press on another left-menu
// item). The menu loop puts the top bar back after it (screen/MenuHost.h).
using FunctionScreen = screen::InputEvent (*)(App& app, uint16_t ownItem);
// A timer's screen going on with a run found at the start, on its own item.
using ContinueScreen = screen::InputEvent (*)(App& app, uint16_t ownItem, const timers::ContinuedRun& run);

// The run kinds of an item as a set, a bit per timers::RunKind.
constexpr uint8_t RunKindSet(std::initializer_list<timers::RunKind> kinds) {
    uint8_t set = 0;
    for (const timers::RunKind kind : kinds) set = static_cast<uint8_t>(set | 1u << static_cast<unsigned>(kind));
    return set;
}

// One item of the left menu: the screen it opens and, for a timer's item,
// the kinds of run whose journals it goes on with at a start and how.
struct FunctionItem {
    FunctionScreen open = nullptr;
    ContinueScreen continueRun = nullptr;  // none for an item without timings
    uint8_t runKinds = 0;                  // RunKindSet
    bool Continues(timers::RunKind kind) const { return (runKinds >> static_cast<unsigned>(kind) & 1u) != 0; }
};
// Indexed by MenuItem 0..8 (FunctionTable.cpp): every run kind belongs to
// exactly one item.
extern const std::array<FunctionItem, kSelectableItems> kFunctionItems;
// The item whose timer goes on with a run of kind.
uint16_t ItemContinuing(timers::RunKind kind);
// What each item opens, as an App starts with them.
std::array<FunctionScreen, kSelectableItems> OpenedScreens();

// The data files beside the program.
// HX16.SAV notes what was saved when the terminal closed, for the next
// start. HX16.JNL and HX16.RUN name the journals of a calibration and of a
// timing run: each run's own journal takes a numbered name beside them
// (HX16.J01, HX16.R01, ...: calibration/JournalFiles.h).
enum DataFile : uint8_t {
    kPrnFile = 0,
    kCalFile = 1,
    kLapFile = 2,
    kSwhFile = 3,
    kSavedNoteFile = 4,
    kJournalFile = 5,
    kRunJournalFile = 6,
};
constexpr std::array<const char*, 7> kDataFileNames = {"HX16.PRN", "HX16.CAL", "HX16.LAP", "HX16.SWH",
                                                       "HX16.SAV", "HX16.JNL", "HX16.RUN"};

// The command tail DOS would give the program: a blank, then the arguments
// joined by blanks.
std::string CommandTail(const std::vector<std::string>& arguments);
struct Switches {
    bool monochrome = false;  // /B
    bool pausePages = false;  // /P
};
// Scans at most 30 characters, up to the first carriage return: a "/"
// followed by a letter within them names a switch.
Switches ScanSwitches(const std::string& commandTail);

// The start-up refusal messages, each printed between CR LF pairs.
namespace messages {
constexpr const char* kEnvironment = "Horologix \xFE 16 cannot find itself at the end of the Environment.";
constexpr const char* kDosVersion = "Horologix \xFE 16 requires DOS 3.0 or above.";
constexpr const char* kMultitasker =
    "Horologix \xFE 16 will not execute under Windows, OS/2, or the DOS Task Switcher.";
constexpr const char* kMonitor = "Horologix \xFE 16 requires a monitor.";
constexpr const char* kRowsColumns = "Horologix \xFE 16 needs to be in 25 rows by 80 columns Mode.";
constexpr const char* kCpu = "Sorry! An 80286 or above is required to execute Horologix \xFE 16.";
constexpr const char* kCga = "Horologix \xFE 16 cannot run with a CGA Adapter.";
constexpr const char* kSystemConfig = "Horologix \xFE 16 cannot determine system configuration parameters.";
constexpr const char* kRtc = "Horologix \xFE 16 requires a Dallas Real Time Clock.";
constexpr const char* kPic = "Horologix \xFE 16 requires a 2nd interrupt chip (PIC).";
constexpr const char* kRtcInvalid = "Horologix \xFE 16 cannot run with a nonfunctional Real Time Clock.";
constexpr const char* kMouseIrq2 = "Mouse is using IRQ 2. IRQ 2 reserved for Real Time Clock in Horologix \xFE 16.";
}  // namespace messages

// The program's own error for the executable self-check.
constexpr uint8_t kSelfCheckErrorCode = 254;
constexpr uint8_t kSelfCheckErrorClass = 21;

// State of start-up and the exit sequence.
struct StartupState {
    Switches switches;
    std::string programPath;
    std::array<std::string, kDataFileNames.size()> dataPaths;
    std::string startupDirectory;  // "C:\" and the directory
    uint8_t dosScreenAttribute = 0x07;
    screen::SystemInfo info;
    bool keyInterceptAvailable = false;
    uint8_t startupCursorStart = 6, startupCursorEnd = 7;
    pc::InterruptHandler savedCtrlBreak{};
    pc::InterruptHandler savedCtrlC{};
    bool handlersInstalled = false;
    bool machineStateSaved = false;                        // masks and RTC registers kept
    uint16_t autoRepeatDelay = 0, autoRepeatInterval = 0;  // timer ticks
    uint8_t exitCode = 0;
    bool exitInProgress = false;
    // A calibration found counting at start-up that the user continues.
    std::optional<calibration::ContinuedCalibration> resumeCalibration;
    // A timing run to continue, its journal held.
    std::optional<timers::ContinuedRun> resumeRun;
};

// The main menu's state.
struct MenuState {
    uint16_t selected = kItemTime;
    bool clockLineShown = false;
    // The RTC second the clock update last acted on.
    bool secondShown = false;
    datescreens::TimeOfDay shownTime{};
    bool timeScreenOpen = false;
    bool mouseHelpLabel = true;  // false: "F1 = Help"
    // Items whose screen is busy (F8 does nothing for them meanwhile).
    std::array<bool, kSelectableItems> busy{};
};

// The screen library's upward calls, the function keys' host, the exit
// handler, and the function screens' menu host.
class App : public screen::Services, public FunctionKeyHost, public dosio::ExitHandler, public screen::MenuHost {
public:
    explicit App(pc::Machine& machine);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Start-up, the main menu loop and the exit sequence; returns the exit
    // code. argv[0] is the program; the rest form the command tail.
    int Run(int argc, char** argv);
    int Run(const std::vector<std::string>& arguments);
    // Run in two halves, so that a refusal happens before the terminal is
    // touched. CheckStartup: the switches, the paths, detection and the
    // machine checks; false when the program refuses to start (the message
    // is in DosOutput, the exit code is 0).
    bool CheckStartup(const std::vector<std::string>& arguments);
    // The rest of start-up, the menu loop and the exit sequence; returns the
    // exit code. A closed terminal ends it through the exit sequence.
    int RunProgram();
    // The exit sequence from outside the menu loop: returns the exit code.
    int Shutdown();

    // ---- dosio::ExitHandler: both run the exit sequence and unwind to Run
    // with dosio::ProgramExit ----
    [[noreturn]] void FatalExit() override;
    [[noreturn]] void NormalExit() override;

    // What the program printed on the DOS screen (CP437): start-up refusals.
    const std::string& DosOutput() const { return dosOutput_; }

    // ---- screen::Services ----
    void UpdateClock() override;
    void FunctionKey(uint16_t keyWord) override;
    void QuickHelp() override;
    void PrintScreenCheck() override;
    void Beep() override;

    // ---- FunctionKeyHost ----
    uint16_t SelectedItem() override { return menu_.selected; }
    void ShowItemActive(uint16_t item) override;
    void ShowItemInactive(uint16_t item) override;
    bool TimeScreenOpen() override { return menu_.timeScreenOpen; }
    void RedrawGauges() override { infoScreens_.DrawGauges(); }
    bool KeyInterceptAvailable() override { return startup_.keyInterceptAvailable; }
    void KeyboardQuestion() override;
    void SaveScreenImage() override;
    void PrintScreenImageFile() override;
    void PrintLapFile() override;
    void PrintSplitFile() override;

    // ---- screen::MenuHost ----
    bool LeavesFor(const screen::InputEvent& event, uint16_t ownItem) const override;
    void SetClockLineShown(bool shown) override { menu_.clockLineShown = shown; }
    void SetItemBusy(uint16_t item, bool busy) override;
    bool ItemBusy(uint16_t item) const;

    // The context every function screen works with.
    const context::ScreenContext& Context();

    // Puts screen on a left-menu item for this App only, in place of the
    // item's own (kFunctionItems): how a test tries a new screen on a
    // borrowed item while every other App keeps the real one.
    void SetFunctionScreen(uint16_t item, FunctionScreen screen) {
        if (item < screens_.size()) screens_[item] = screen;
    }

    // ---- For the function screens ----
    MenuHit MenuHitTest(uint16_t row, uint16_t column) const;
    // Waits until Esc, Up, Down or a press on another left-menu item.
    screen::InputEvent WaitForMenuEvent(uint16_t ownItem);
    void ClearWorkArea();
    // Blanks the top bar and writes the title "Computer Chronograph".
    void RedrawTopBar();
    // The background pattern of the About and Quit screens, rows 3..23.
    void FillBackgroundPattern();
    void SetTimeScreenOpen(bool open) { menu_.timeScreenOpen = open; }

    // The shell's own function screens.
    screen::InputEvent TimeScreen(uint16_t ownItem) { return infoScreens_.TimeScreen(ownItem); }
    screen::InputEvent AboutScreen(uint16_t ownItem) { return infoScreens_.AboutScreen(ownItem); }
    screen::InputEvent QuitScreen(uint16_t ownItem) { return infoScreens_.QuitScreen(ownItem); }

    // ---- State, for the subsystems and the tests ----
    pc::Machine& Machine() { return machine_; }
    screen::Screen& GetScreen() { return screen_; }
    screen::Input& GetInput() { return input_; }
    screen::FieldEditor& Editor() { return editor_; }
    screen::SharedFlags& Flags() { return flags_; }
    timebase::RtcClock& Clock() { return clock_; }
    dates::DateRecord& CurrentDate() { return currentDate_; }
    timebase::TimeBase& GetTimeBase() { return timeBase_; }
    const core::Separators& Separators() const { return separators_; }
    const core::TimeTemplates& Templates() const { return templates_; }
    const StartupState& Startup() const { return startup_; }
    const MenuState& Menu() const { return menu_; }
    timebase::CalibrationRecord& Calibration() { return calibration_; }
    dosio::DosIo& DosIo() { return dosIo_; }
    print::Printer& GetPrinter() { return printer_; }
    const std::string& DataPath(DataFile file) const { return startup_.dataPaths[file]; }
    datescreens::DatesState& DatesState() { return datesState_; }

private:
    // Start-up steps 1..6; false when the program refused to start.
    bool StartUpChecks(const std::string& commandTail);
    // Start-up steps 7..22.
    void StartUpMachine();
    // The first failing machine check's message, or null.
    const char* MachineCheck() const;
    void Refuse(const char* message);
    void SetUpVideo();
    void SetUpCursor();
    void InstallHandlers();
    void SetUpMouse();
    void SetUpAutoRepeat();
    // The start-up directory again: checked (Abort: FatalExit) or with
    // errors ignored.
    void RestoreDirectory(bool checked);
    void SelfCheck();
    void LoadCalibrationFile();
    [[noreturn]] void FinishExit();

    void MenuLoop();
    // After a screen that turned the clock line off (it held the top bar):
    // the title and the clock line again.
    void RestoreTopBar();
    void DrawMainScreen();
    void DrawMenuItem(uint16_t item, bool active);

    static void IgnoreBreak(void* context);

    pc::Machine& machine_;
    screen::SharedFlags flags_;
    screen::Screen screen_;
    screen::Input input_;
    screen::FieldEditor editor_;
    shell::QuickHelp help_;
    FunctionKeys functionKeys_;
    dosio::DosIo dosIo_;
    print::Printer printer_;
    timebase::TimeBase timeBase_;
    timebase::RtcClock clock_;
    dates::DateRecord currentDate_;
    core::Separators separators_;
    core::TimeTemplates templates_;
    timebase::CalibrationRecord calibration_ = timebase::CalibrationRecord::Defaults();
    datescreens::DatesState datesState_;
    StartupState startup_;
    MenuState menu_;
    std::array<FunctionScreen, kSelectableItems> screens_ = OpenedScreens();
    std::string dosOutput_;
    context::ScreenContext context_;
    InfoScreens infoScreens_;
};

}  // namespace shell
