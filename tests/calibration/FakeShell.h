// A stand-in for the shell around a calibration or timer screen: counts
// what the screen asks of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "context/ScreenContext.h"

namespace testing_support {

class FakeShell : public screen::MenuHost {
public:
    // True for the events that leave the screen (a press on another item).
    std::function<bool(const screen::InputEvent&)> leaves;
    int clockLineOffs = 0;
    std::array<bool, 16> busy{};

    bool LeavesFor(const screen::InputEvent& event, uint16_t) const override { return leaves && leaves(event); }
    void SetClockLineShown(bool shown) override {
        if (!shown) ++clockLineOffs;
    }
    void SetItemBusy(uint16_t item, bool isBusy) override {
        if (item < busy.size()) busy[item] = isBusy;
    }
};

}  // namespace testing_support
