// A continued run's screen is exactly the screen of the same run never
// interrupted: each timer entered from its menu as a user does, killed part
// way, continued at the next start from the offer (as the main menu
// continues it), and its whole screen (characters and attributes) compared
// at the same moment with that of the run that went on.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "ContinuedProgram.h"
#include "TestKeys.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "timers/DownTimer.h"
#include "timers/GameSplitMenu.h"
#include "timers/LapTimer.h"
#include "timers/RunJournal.h"
#include "timers/UpTimer.h"

namespace {

using continued::Key;
using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
namespace keys = pc::keys;
using test_keys::kKey1;
using test_keys::kKey2;
using test_keys::kKeyD;
using test_keys::kKeyE;
using test_keys::kKeyK;
using test_keys::kKeyQ;
using test_keys::kKeyLowerL;
using test_keys::kKeyLowerN;
using test_keys::kKeyLowerO;
using test_keys::kKeyLowerR;
using test_keys::kKeyLowerW;
using test_keys::kKeyB;
using test_keys::kKeyL;
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerS;
using test_keys::kKeyLowerY;
using test_keys::kKeyS;
using test_keys::kKeyT;

constexpr uint16_t kRight = keys::kRight;

using Menu = screen::InputEvent (*)(const context::ScreenContext&, uint16_t);
using Continue = screen::InputEvent (*)(const context::ScreenContext&, uint16_t, const timers::ContinuedRun&);

// One timer's run, written on the time axis of the run that is never interrupted. The moments must
// satisfy kill + 2 s gap + 100 ms < look, and no key may fall between kill and the continue key.
// Such a key would be pressed in the whole run and left out of both halves of the continued one,
// so the screens could differ through the script alone.
struct ScreenCase {
    const char* name;
    Menu menu;
    // Entered with the same item as the menu, plus the run that the offer handed back.
    Continue goOn;
    uint16_t item;
    // In ascending order of moment, since each wait is counted from the key before.
    std::vector<Key> keys;  // from the menu on, at their moments
    // A key at exactly this moment is no longer pressed in the first program.
    Nanos kill;             // the first program ends here
    // A key at exactly this moment is not pressed in either run, so the screen is taken before it
    // could act.
    Nanos look;             // both screens compared here
};
// gtest finds this by argument-dependent lookup and shows the case name in a failure, in place of
// a dump of the struct's bytes.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

struct Program : continued::ProgramBase {
    // Calibrated at High too, on a counter of 10 MHz.
    explicit Program(SimMachine& machine) : ProgramBase(machine) {
        // The divisor in the High calibration below is this same rate, giving 10'000'000'000'000 /
        // 10'000'000 = 1'000'000, so the two must change together.
        machine.SetLoopRate(10'000'000);
        calibration.SetLevel(timebase::Precision::High,
                             {100'000'000'000, 10'000'000'000'000ULL / 10'000'000, 2'449'900});
    }
    // Initialised after the base, whose calibration it is given, and before the constructor's body
    // sets the High level.
    context::ScreenContext context =
        MakeContext(calibration, context::DataPaths{"C:\\HX16\\HX16.CAL", "C:\\HX16\\HX16.LAP", "C:\\HX16\\HX16.SWH",
                                                    continued::kNotePath, "", continued::kRunBase});
};

// The screen: 25 rows of characters, then 25 of attributes in hex.
std::vector<std::string> Screen(SimMachine& m) {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) rows.push_back(m.RowText(row));
    // The cells lie row after row, 80 to a row, so row 2, column 5 is cell 165.
    const pc::Cell* cells = m.Video();
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // High half first, then low: 0x1F becomes "1F", and a full row becomes 160 digits.
            // Colours are thus compared as well as text, and a difference can be read in the
            // failure message.
            const uint8_t attr = cells[row * 80 + column].attr;
            line += kHex[attr >> 4];
            line += kHex[attr & 0x0F];
        }
        rows.push_back(line);
    }
    // The rows are copies, so they can still be compared after the program and its machine have
    // moved on or gone.
    return rows;
}

class ContinuedScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(ContinuedScreen, IsTheScreenOfTheRunThatWentOn) {
    const ScreenCase& c = GetParam();
    // Puts on a machine's script the keys from `from` up to but not including `until`, then, if
    // `look` is given, takes the screen at c.look. The three runs share it, so that they differ
    // only in the part of the key list they press.
    const auto script = [&](SimMachine& m, Nanos from, Nanos until, std::vector<std::string>* look) {
        for (const Key& k : c.keys) {
            // With the kill at 5 s, the lap timer's first program presses the keys up to 3 s and
            // leaves the one at 9 s to the second.
            if (k.at < from || k.at >= until) continue;
            // Key moments are absolute but the script takes waits, hence the difference from the
            // cursor: with the cursor at 3 s, a key at 9 s waits 6 s.
            m.Wait(k.at - m.ScriptCursor()).Key(k.key);
        }
        // The pointer is captured by value because the call runs later, when this lambda has
        // returned and its parameters are gone.
        if (look != nullptr) m.Wait(c.look - m.ScriptCursor()).Call([&m, look] { *look = Screen(m); });
    };

    std::vector<std::string> whole;
    {
        SimMachine m;
        m.SetBootId("boot-1");
        Program p(m);
        script(m, 0, c.look, &whole);
        // False is the expected result: the script runs out while the timer is still on the
        // screen, not after the menu has returned.
        EXPECT_FALSE(m.RunUntilScriptEnd([&] { c.menu(p.context, c.item); }));
    }
    // Declared outside the block because its files must outlive its program: the journal is looked
    // for there, and the second machine starts from it.
    SimMachine first;
    // The second machine is given no id of its own and so stays on this boot. On another boot the
    // run could not be continued.
    first.SetBootId("boot-1");
    {
        Program p(first);
        // No screen is taken here, as the moment to look comes after the kill.
        script(first, 0, c.kill, nullptr);
        // The empty call holds the script open until the kill. Without it the script would end at
        // the last key pressed, for the first case at 1.25 s instead of 5 s.
        first.Wait(c.kill - first.ScriptCursor()).Call([] {});
        EXPECT_FALSE(first.RunUntilScriptEnd([&] { c.menu(p.context, c.item); }));
    }
    ASSERT_TRUE(first.FileSystem().Exists(continued::kRunPath));
    SimMachine second;
    // The moments go on from the first machine: killed at 5 s, the second starts at 7 s, and
    // c.look means the same moment on both.
    second.StartAfter(first, Seconds(2));
    std::vector<std::string> continuedScreen;
    {
        Program p(second);
        // Answers the offer with Continue, at 7.1 s for a kill at 5 s.
        second.Wait(Ms(100)).Key(kKeyLowerC);
        // Starts one nanosecond past the continue key, so the keys of the set-up and those before
        // the kill are not pressed again.
        script(second, second.ScriptCursor() + 1, c.look, &continuedScreen);
        EXPECT_FALSE(second.RunUntilScriptEnd([&] {
            const std::optional<timers::ContinuedRun> run = timers::OfferRunJournal(p.context);
            // A failure here leaves only this lambda, not the test, but it keeps an empty run from
            // being dereferenced below.
            ASSERT_TRUE(run.has_value());
            c.goOn(p.context, c.item, *run);
        }));
    }
    // Must hold before the loop, which indexes both screens by the size of one. A screen that was
    // never taken is empty.
    ASSERT_EQ(continuedScreen.size(), whole.size());
    for (size_t row = 0; row < whole.size(); ++row) {
        // Not fatal, so one failure lists every row that differs. Index 30 is reported as
        // attributes of row 5.
        EXPECT_EQ(continuedScreen[row], whole[row])
            << (row < 25 ? "characters of row " : "attributes of row ") << row % 25;
    }
}

constexpr Nanos S(int seconds) { return Seconds(seconds); }

// Each case is killed at 5 s, continued at 7.1 s and compared at 12 s. Keys meant for after the
// gap therefore come at 8 s or 9 s, which leaves the timer some seconds to act on them before the
// look.
INSTANTIATE_TEST_SUITE_P(Timers, ContinuedScreen,
                         testing::Values(
                             // Low: the synchronization skipped, the names left; B, then 1.
                             ScreenCase{"UpTimerLow",
                                        timers::UpTimerMenu,
                                        timers::ContinueUpTimer,
                                        2,
                                        {{Ms(10), keys::kEnter},
                                         {Ms(20), kKeyLowerS},
                                         {Ms(30), keys::kEsc},
                                         {S(1) + Ms(250), kKeyB},
                                         {S(8), kKey1}},
                                        S(5),
                                        S(12)},
                             // Medium, Yes to the race: S, a finisher, a finisher after the gap.
                             ScreenCase{"RaceTimer",
                                        timers::UpTimerMenu,
                                        timers::ContinueUpTimer,
                                        2,
                                        {{Ms(10), kRight},
                                         {Ms(20), keys::kEnter},
                                         {Ms(30), kKeyLowerS},
                                         {Ms(40), kKeyLowerY},
                                         {Ms(50), keys::kEsc},
                                         {S(1) + Ms(250), kKeyS},
                                         {S(3), kKeyT},
                                         {S(9), kKeyT}},
                                        S(5),
                                        S(12)},
                             // High: the name left; S, the counter runs through the gap.
                             ScreenCase{"HighPrecision",
                                        timers::UpTimerMenu,
                                        timers::ContinueUpTimer,
                                        2,
                                        {{Ms(10), kRight},
                                         {Ms(20), kRight},
                                         {Ms(30), keys::kEnter},
                                         {Ms(40), kKeyLowerS},
                                         {Ms(50), keys::kEsc},
                                         {S(2) + Ms(500), kKeyS}},
                                        S(5),
                                        S(12)},
                             // Low: the event left; S, laps on both sides of the gap.
                             ScreenCase{"LapTimer",
                                        timers::LapTimerMenu,
                                        timers::ContinueLapTimer,
                                        4,
                                        {{Ms(10), keys::kEnter},
                                         {Ms(20), kKeyLowerS},
                                         {Ms(30), keys::kEsc},
                                         {S(1) + Ms(250), kKeyS},
                                         {S(3), kKeyL},
                                         {S(9), kKeyL}},
                                        S(5),
                                        S(12)},
                             // Split: the Source KQED; S, Event No. 2, a count after the gap.
                             ScreenCase{"SplitTimer",
                                        timers::GameSplitMenu,
                                        timers::ContinueGameSplit,
                                        5,
                                        {{Ms(10), kRight},
                                         {Ms(20), keys::kEnter},
                                         {Ms(30), kKeyLowerS},
                                         {Ms(40), kKeyK},
                                         {Ms(45), kKeyQ},
                                         {Ms(50), kKeyE},
                                         {Ms(55), kKeyD},
                                         {Ms(60), keys::kEsc},
                                         {S(1) + Ms(250), kKeyS},
                                         {S(3), kKeyLowerS},
                                         {S(9), kKeyLowerC}},
                                        S(5),
                                        S(12)},
                             // Low, No to the game question, the texts left, timer 1 at 1:00 and
                             // timer 2 at 2:00; 1, then 2 after the gap.
                             ScreenCase{"DownTimer",
                                        timers::DownTimerMenu,
                                        timers::ContinueDownTimer,
                                        3,
                                        {{Ms(10), keys::kEnter},
                                         {Ms(20), kKeyLowerS},
                                         {Ms(30), kKeyLowerN},
                                         {Ms(40), keys::kEsc},
                                         {Ms(50), kRight},
                                         {Ms(60), keys::kUp},
                                         {Ms(70), kRight},
                                         {Ms(80), kRight},
                                         {Ms(90), kRight},
                                         {Ms(100), keys::kUp},
                                         {Ms(110), keys::kUp},
                                         {Ms(120), keys::kEnter},
                                         {S(1) + Ms(250), kKey1},
                                         {S(9), kKey2}},
                                        S(5),
                                        S(12)},
                             // Yes to the warning, the text "Bowl", the 3rd quarter; S, a
                             // timeout, R after the gap.
                             ScreenCase{"GameTimer",
                                        timers::GameSplitMenu,
                                        timers::ContinueGameSplit,
                                        5,
                                        {{Ms(10), keys::kEnter},
                                         {Ms(20), kKeyS},
                                         {Ms(30), kKeyLowerY},
                                         {Ms(40), kKeyB},
                                         {Ms(45), kKeyLowerO},
                                         {Ms(50), kKeyLowerW},
                                         {Ms(55), kKeyLowerL},
                                         {Ms(60), keys::kEnter},
                                         {Ms(70), kRight},
                                         {Ms(80), kRight},
                                         {Ms(90), keys::kEnter},
                                         {S(1) + Ms(250), kKeyS},
                                         {S(3), kKeyT},
                                         {S(9), kKeyLowerR}},
                                        S(5),
                                        S(12)}),
                         test_names::ByName{});

}  // namespace
