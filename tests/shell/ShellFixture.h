// A fresh program on a fresh simulated machine, with its program file in
// place, and helpers to run it over a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "shell/App.h"

namespace shell_test {

using pc::sim::Ms;
using pc::sim::Seconds;

constexpr const char* kProgramPath = "C:\\HX16\\hx16";
constexpr const char* kCalPath = "C:\\HX16\\HX16.CAL";

// Counts the chimes and alerts instead of sounding them.
class CountingApp : public shell::App {
public:
    using App::App;
    void Beep() override { ++beeps; }
    int beeps = 0;
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        machine.FileSystem().PutFile(kProgramPath, std::string(10'000, 'x'));
        app = std::make_unique<CountingApp>(machine);
    }

    // Runs the program over the script. The exit code, or nothing when the
    // script ran out first (the program still running).
    std::optional<int> Run(const std::vector<std::string>& arguments = {}) {
        int code = -1;
        if (!machine.RunUntilScriptEnd([&] { code = app->Run(arguments); })) return std::nullopt;
        return code;
    }

    // A last event far enough ahead that the program gets there.
    void RunFor(pc::Nanos duration, const std::vector<std::string>& arguments = {}) {
        machine.Wait(duration).Call([] {});
        ASSERT_FALSE(Run(arguments).has_value()) << "the program ended early";
    }

    // Text of one screen row segment (UTF-8).
    std::string Text(int row, int column, int length) { return machine.Text(row, column, length); }
    uint8_t Attr(int row, int column) { return machine.At(row, column).attr; }

    pc::sim::SimMachine machine;
    std::unique_ptr<CountingApp> app;
};

}  // namespace shell_test
