// The left menu's item table: every item opens a screen, and a run of every
// kind found at a start goes on in exactly one timer's item, the one its
// timer belongs to.
#include <gtest/gtest.h>

#include <iterator>

#include "shell/App.h"

namespace {

using timers::RunKind;

struct KindCase {
    RunKind kind;
    uint16_t item;
};

TEST(FunctionTable, EveryRunKindGoesOnInItsOwnTimersItemAlone) {
    constexpr KindCase kCases[] = {
        {RunKind::Up, shell::kItemUpTimer},
        {RunKind::Race, shell::kItemUpTimer},
        {RunKind::HighPrecision, shell::kItemUpTimer},
        {RunKind::Down, shell::kItemDownTimer},
        {RunKind::Game, shell::kItemGameSplit},
        {RunKind::Lap, shell::kItemLapTimer},
        {RunKind::Split, shell::kItemGameSplit},
    };
    static_assert(std::size(kCases) == timers::kRunKinds, "a case for every run kind");
    for (const KindCase& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(shell::ItemContinuing(c.kind), c.item);
        int items = 0;
        for (const shell::FunctionItem& item : shell::kFunctionItems) items += item.Continues(c.kind) ? 1 : 0;
        EXPECT_EQ(items, 1);
        EXPECT_NE(shell::kFunctionItems[c.item].continueRun, nullptr);
    }
    for (const shell::FunctionItem& item : shell::kFunctionItems) {
        EXPECT_NE(item.open, nullptr);
        EXPECT_EQ(item.continueRun == nullptr, item.runKinds == 0);
    }
}

}  // namespace
