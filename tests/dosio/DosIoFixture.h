// A simulated machine with the screen library, the checked DOS calls and the
// critical-error handler installed, and services that record Quick Help.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "DosStack.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace dosio_test {

struct HelpServices : screen::Services {
    explicit HelpServices(screen::SharedFlags& flags) : flags_(flags) {}
    void QuickHelp() override {
        ++helpOpened;
        helpTopic = flags_.helpTopic;
    }
    int helpOpened = 0;
    uint16_t helpTopic = 0xFFFF;

private:
    screen::SharedFlags& flags_;
};

constexpr const char* kCalPath = "C:\\HX16\\HX16.CAL";
constexpr const char* kLapPath = "C:\\HX16\\HX16.LAP";

class DosIoFixture : public ::testing::Test, protected test_stack::DosStack<pc::sim::SimMachine, HelpServices> {
protected:
    void SetUp() override {
        screen.DetectVideo(info, false);
        dos.CriticalErrors().Install();
    }

    pc::sim::SimDos& Files() { return m.FileSystem(); }

    // CP437 bytes of a screen row from column on.
    std::string Cells(int row, int column, int length) {
        return m.RowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
    }
    // Attribute byte of one cell.
    uint8_t AttrAt(int row, int column) { return m.At(row, column).attr; }

    // Runs body against the script; returns false when the script ran out
    // first (a screen was still waiting).
    bool Run(const std::function<void()>& body) { return m.RunUntilScriptEnd(body); }

    // Runs body and returns the exit code it ended the program with, if any.
    std::optional<int> RunForExit(const std::function<void()>& body) {
        try {
            m.RunUntilScriptEnd(body);
        } catch (const dosio::ProgramExit& exit) {
            return exit.code;
        }
        return std::nullopt;
    }
};

}  // namespace dosio_test
