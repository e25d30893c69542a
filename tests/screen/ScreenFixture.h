// A simulated machine with the screen library on it, and services that
// record the upward calls of the input wait.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScreenStack.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"

namespace screen_test {

struct RecordingServices : screen::Services {
    int clockUpdates = 0;
    int printScreenChecks = 0;
    int beeps = 0;
    std::vector<uint16_t> functionKeys;
    void UpdateClock() override { ++clockUpdates; }
    void FunctionKey(uint16_t keyWord) override { functionKeys.push_back(keyWord); }
    void PrintScreenCheck() override { ++printScreenChecks; }
    void Beep() override { ++beeps; }
};

class ScreenFixture : public ::testing::Test,
                      protected test_stack::ScreenStack<pc::sim::SimMachine, RecordingServices> {
protected:
    void Detect(bool monochrome = false) { screen.DetectVideo(info, monochrome); }

    // The attribute bytes of cells (row, column .. column + length - 1) as hex pairs.
    std::string AttrText(int row, int column, int length) {
        return m.Attrs(row).substr(static_cast<size_t>(column) * 2, static_cast<size_t>(length) * 2);
    }
};

}  // namespace screen_test
