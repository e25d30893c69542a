// The application object: construction, the screen library's upward calls
// and the function keys' host.
#include "shell/App.h"

#include "calibration/KeyboardQuestion.h"
#include "print/Beep.h"
#include "print/ScreenImage.h"
#include "shell/MainMenu.h"
#include "timers/LapTimer.h"
#include "timers/SplitTimer.h"

namespace shell {

App::App(pc::Machine& machine)
    : machine_(machine),
      screen_(machine),
      input_(machine, screen_, *this, flags_),
      editor_(input_),
      help_(screen_, input_, flags_),
      functionKeys_(machine, screen_, flags_, *this, help_),
      dosIo_(machine, input_, *this),
      printer_(machine, input_, dosIo_),
      timeBase_(machine),
      // A complete date until the clock is first read.
      currentDate_(dates::MakeDate(1, 1, 1980)),
      context_{machine_, input_,   editor_,     clock_,     currentDate_, timeBase_, calibration_,
               dosIo_,   printer_, separators_, templates_, {},           *this},
      infoScreens_(machine_, input_, flags_, clock_, *this) {
    input_.SetHelpSpot(kHelpItemRow, kHelpItemFirstColumn, kHelpItemLastColumn);
    printer_.SetGaugeRedraw([this] {
        if (flags_.gaugesActive) infoScreens_.DrawGauges();
    });
}

const context::ScreenContext& App::Context() {
    // The data paths are known once start-up has found the directory.
    context_.paths = context::DataPaths{DataPath(kCalFile).c_str(),     DataPath(kLapFile).c_str(),
                                        DataPath(kSwhFile).c_str(),     DataPath(kSavedNoteFile).c_str(),
                                        DataPath(kJournalFile).c_str(), DataPath(kRunJournalFile).c_str()};
    return context_;
}

void App::SetItemBusy(uint16_t item, bool busy) {
    if (item < menu_.busy.size()) menu_.busy[item] = busy;
}

bool App::ItemBusy(uint16_t item) const { return item < menu_.busy.size() && menu_.busy[item]; }

// ---- screen::Services ----

void App::FunctionKey(uint16_t keyWord) { functionKeys_.FunctionKey(keyWord); }

void App::QuickHelp() { help_.Open(); }

void App::PrintScreenCheck() { printer_.PrintScreenJob(); }

void App::Beep() { print::Beep(machine_, flags_); }

// ---- FunctionKeyHost: functions other subsystems provide ----

void App::KeyboardQuestion() {
    calibration::KeyboardQuestion(Context(), {startup_.keyInterceptAvailable, menu_.timeScreenOpen});
}

void App::SaveScreenImage() { print::SaveScreenImage(dosIo_, flags_, DataPath(kPrnFile).c_str()); }

void App::PrintScreenImageFile() { printer_.PrintScreenImageFile(); }

void App::PrintLapFile() {
    // F8 does nothing while the Lap Timer is busy (from Enter on its menu
    // until its run is back on the menu).
    if (ItemBusy(kItemLapTimer)) return;
    timers::PrintLapFile(Context());
}

void App::PrintSplitFile() {
    // F8 does nothing while the Game/Split item is busy (from Enter on its
    // menu until the run is back on the menu).
    if (ItemBusy(kItemGameSplit)) return;
    timers::PrintSplitFile(Context());
}

}  // namespace shell
