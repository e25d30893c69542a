// The function keys and the Quick Help pager on a simulated machine, with a
// recording stand-in for the application's side of the function keys.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DosStack.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "shell/FunctionKeys.h"
#include "shell/QuickHelp.h"

namespace shell_test {

using pc::sim::Ms;

struct FakeHost : shell::FunctionKeyHost {
    uint16_t SelectedItem() override { return selected; }
    void ShowItemActive(uint16_t item) override { Record("active " + std::to_string(item)); }
    void ShowItemInactive(uint16_t item) override { Record("inactive " + std::to_string(item)); }
    bool TimeScreenOpen() override { return timeScreen; }
    void RedrawGauges() override { Record("gauges"); }
    bool KeyInterceptAvailable() override { return intercept; }
    void KeyboardQuestion() override { Record("question"); }
    void SaveScreenImage() override {
        Record("save");
        if (onSave) onSave();
    }
    void PrintScreenImageFile() override { Record("print images"); }
    void PrintLapFile() override { Record("print laps"); }
    void PrintSplitFile() override { Record("print splits"); }

    void Record(const std::string& call) { calls.push_back(call); }

    uint16_t selected = 0;
    bool timeScreen = false;
    bool intercept = true;
    std::function<void()> onSave;
    std::vector<std::string> calls;
};

// The input wait's upward calls, served as the application serves them.
struct KeyServices : screen::Services {
    void FunctionKey(uint16_t keyWord) override { keys->FunctionKey(keyWord); }
    void QuickHelp() override { help->Open(); }
    shell::FunctionKeys* keys = nullptr;
    shell::QuickHelp* help = nullptr;
};

constexpr const char* kPrnPath = "C:\\HX16\\HX16.PRN";

// The pager's rows and the screen columns of its bars.
constexpr int kHelpTitleRow = 4;
constexpr int kHelpFirstLineRow = 6;
constexpr int kHelpPositionRow = 19;
constexpr int kHelpTextColumn = 26;
constexpr int kHelpBarRow = 20;
constexpr int kNextColumn = 29, kPreviousColumn = 44, kQuitColumn = 59;

class FunctionKeysFixture : public ::testing::Test, protected test_stack::DosStack<pc::sim::SimMachine, KeyServices> {
protected:
    void SetUp() override {
        screen.DetectVideo(info, false);
        services.keys = &keys;
        services.help = &help;
        keys.SetCursorShapes(13);
        keys.InstallTickAndPrintScreenHooks();
        dos.CriticalErrors().Install();
    }

    // Waits for input for ever, as a screen does, until the script ends.
    void RunScreen() {
        m.RunUntilScriptEnd([&] {
            for (;;) input.WaitInput(screen::WaitMode::Wait);
        });
    }

    // A screen row's text from a column, CP437.
    std::string Cells(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    // The pager's position line, without its blanks.
    std::string PositionLine() {
        std::string text = m.RowText(kHelpPositionRow).substr(kHelpTextColumn, 49);
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        return first == std::string::npos ? "" : text.substr(first, last - first + 1);
    }
    // The first line of the page shown, without its trailing blanks.
    std::string FirstLine() {
        std::string text = m.RowText(kHelpFirstLineRow).substr(kHelpTextColumn, 49);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    shell::QuickHelp help{screen, input, flags};
    FakeHost host;
    shell::FunctionKeys keys{m, screen, flags, host, help};
};

}  // namespace shell_test
