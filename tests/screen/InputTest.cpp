// The input wait, the Command Bar protocol with auto-repeat, and the mouse
// pointer handler, driven by scripted input on the simulated machine.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "CaseNames.h"
#include "ScreenFixture.h"
#include "pc/BasicMachine.h"
#include "pc/Keys.h"

namespace screen_test {
namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using screen::CommandBar;
using screen::CommandBarPanel;
using screen::InputEvent;
using screen::kMouseDown;
using screen::kMouseReleased;
using screen::WaitMode;
namespace keys = pc::keys;

// Base of the tests that drive the input wait. A test calls Detect(), scripts its keys and mouse
// actions, and then runs the wait against that script. Where a test changes the mouse, it does so
// before Detect().
class InputWait : public ScreenFixture {
protected:
    // Runs the wait over the whole script and returns its events in order. The loop has no exit of
    // its own: RunUntilScriptEnd breaks it off when the script has run out, which is why the
    // vector lives outside the lambda.
    std::vector<InputEvent> Collect() {
        std::vector<InputEvent> events;
        m.RunUntilScriptEnd([&] {
            for (;;) events.push_back(input.WaitInput(WaitMode::Wait));
        });
        return events;
    }
};

TEST_F(InputWait, FunctionKeysAreServedAndNeverReturned) {
    Detect();
    m.Key(keys::kF2).Key(keys::kF10).Key(keys::kF1).Type("a").Key(0x5400);  // Shift-F1 is no function key
    // Three of the five keys are served inside the wait, so two events remain.
    const auto events = Collect();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, 0x1E61);
    EXPECT_EQ(events[1].key, 0x5400);
    // The service sees the keys in the order typed, not sorted by number.
    EXPECT_EQ(services.functionKeys, (std::vector<uint16_t>{keys::kF2, keys::kF10, keys::kF1}));
}

struct HelpItemCase {
    int column;
    bool opensHelp;
};

class HelpItem : public InputWait, public ::testing::WithParamInterface<HelpItemCase> {};

// A press on the Help item is consumed as F1 inside the wait, so its press event never reaches the
// caller. The release is returned in either case.
TEST_P(HelpItem, APressOnTheLeftMenuHelpItemIsF1) {
    Detect();
    // Row, first column and last column, both ends included: the cases below try 3 and 16 as hits
    // and 2 and 17 as misses.
    input.SetHelpSpot(22, 3, 16);  // as the shell registers the Help item
    m.Click(22, GetParam().column);
    const auto events = Collect();
    if (GetParam().opensHelp) {
        EXPECT_EQ(services.functionKeys, (std::vector<uint16_t>{keys::kF1}));
        ASSERT_EQ(events.size(), 1u);
    } else {
        EXPECT_TRUE(services.functionKeys.empty());
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].mouseKind, kMouseDown);
    }
    // In the Help case this is the only event; otherwise it follows the press.
    EXPECT_EQ(events.back().mouseKind, kMouseReleased);
    EXPECT_EQ(events.back().row, 22);
    EXPECT_EQ(events.back().column, GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(Columns, HelpItem,
                         ::testing::Values(HelpItemCase{2, false}, HelpItemCase{3, true}, HelpItemCase{16, true},
                                           HelpItemCase{17, false}));

TEST_F(InputWait, AKeyTypedWhileTheButtonIsHeldComesAfterTheRelease) {
    Detect();
    // The empty call 10 ms after the release keeps the script running long enough for the wait to
    // return the key it held back.
    m.MousePress(5, 30).Wait(Ms(100)).Type("x").Wait(Ms(200)).MouseRelease(6, 31).Wait(Ms(10)).Call([] {});
    const auto events = Collect();
    // At least two reports of the held button, then the release, then the key.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back().key, 0x2D78);
    const InputEvent& release = events[events.size() - 2];
    EXPECT_EQ(release.key, keys::kMouse);
    EXPECT_EQ(release.mouseKind, kMouseReleased);
    EXPECT_EQ(release.row, 6);
    EXPECT_EQ(release.column, 31);
    // Covers all events but the last two. Adding to i, instead of subtracting from the unsigned
    // size, can't wrap around.
    for (size_t i = 0; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i].mouseKind, kMouseDown) << i;
        EXPECT_EQ(events[i].row, 5);
        EXPECT_EQ(events[i].column, 30);
    }
    // Every pass returned an event: the held button is reported on each one.
    EXPECT_EQ(services.clockUpdates, static_cast<int>(events.size()));
    // Print Screen is checked on idle passes, and here no pass is idle.
    EXPECT_EQ(services.printScreenChecks, 0);
}

TEST_F(InputWait, IdlePassesUpdateTheClockAndCheckPrintScreen) {
    Detect();
    // The 2.3 s before the key contain two changes of the RTC second, which wake the wait once
    // each.
    m.Wait(Ms(2300)).Type("a");
    const auto events = Collect();
    ASSERT_EQ(events.size(), 1u);
    const int idlePasses = services.printScreenChecks;
    EXPECT_EQ(idlePasses, 2);  // one at each RTC second: nothing else is due
    // Two clock updates on an idle pass with a mouse, one on the key's pass.
    EXPECT_EQ(services.clockUpdates, 2 * idlePasses + 1);
}

struct PollCase {
    bool mouse;
    // Expected updates for a single idle pass; the pass makes a second one when there is a mouse.
    int clockUpdates;
};

class PollMode : public InputWait, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollMode, ReturnsKey0AfterOnePass) {
    m.SetMouse(pc::MouseInfo{GetParam().mouse, 0, 4});
    Detect();
    // The script lasts longer than one pass, so a return before its end is the poll's own doing.
    m.Wait(Seconds(2)).Call([] {});
    InputEvent event{};
    // True means the body returned by itself instead of being broken off at the end of the script.
    ASSERT_TRUE(m.RunUntilScriptEnd([&] { event = input.WaitInput(WaitMode::Poll); }));
    EXPECT_EQ(event.key, 0);
    EXPECT_EQ(services.printScreenChecks, 1);
    EXPECT_EQ(services.clockUpdates, GetParam().clockUpdates);
    EXPECT_LE(m.Now(), Seconds(1));  // at the next RTC second at the latest
    EXPECT_FALSE(m.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(Mice, PollMode, ::testing::Values(PollCase{false, 1}, PollCase{true, 2}));

TEST_F(InputWait, WithoutAMouseButtonEventsAreNotAsked) {
    m.SetMouse(pc::MouseInfo{false, 0, 0});
    Detect();
    // The click is scripted although there is no mouse. If the wait asked for button events, a
    // press and a release would come before the key.
    m.Click(10, 40).Wait(Ms(100)).Type("k");
    const auto events = Collect();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 0x256B);
}

TEST_F(InputWait, FlushKeyboardDiscardsEveryWaitingKey) {
    Detect();
    m.Type("abc").Wait(Ms(10)).Call([] {});
    m.RunUntilScriptEnd([&] {
        // Only lets time pass, so the typed keys pile up unread.
        for (;;) m.Advance();
    });
    // Without this check the test would also pass if no key had ever arrived.
    ASSERT_TRUE(m.KeyWaiting());
    input.FlushKeyboard();
    EXPECT_FALSE(m.KeyWaiting());
}

// ---- The Command Bar protocol ----

constexpr screen::WindowRecord kArea = screen::MakeWindow(19, 22, 24, 79, 0x17, 0x17, screen::kNoFrame);

// Positions in the bars array, and also the numbers that Handle returns and Pressed reports; -1
// stands for no bar.
constexpr int kPrev = 0, kNext = 1, kQuit = 2, kHelp = 3;
// The area's top row 19 plus the bars' own row 2.
constexpr int kBarRow = 21;
// Columns inside the labels. A label starts at the area's left column 22 plus the bar's column:
// Prev at 24, Next at 36, Quit at 48.
constexpr int kPrevColumn = 25, kNextColumn = 38, kQuitColumn = 50;

// Gives each test two repeating bars with non-letter keys and two ordinary bars with letter keys.
// A test that changes a bar does so before it makes its panel.
class BarProtocol : public InputWait {
protected:
    BarProtocol() {
        // The bytes FFh 1Fh take no column on the screen, so each of these ten-byte labels is
        // eight columns wide. The last two flags say whether the hot key is a letter and whether
        // the bar repeats while held.
        bars[kPrev] = CommandBar{"  P\xFF\x1Frev  ", &kArea, 2, 2, 0x1E, 0x49, false, true};
        // The label is split because a hex escape takes in every hex digit that follows: joined,
        // "\x1Fext" would read the 'e' as part of the number. "Help" needs the same split; "Prev"
        // and "Quit" go on with letters that are not hex digits.
        bars[kNext] = CommandBar{
            "  N\xFF\x1F"
            "ext  ",
            &kArea,
            2,
            14,
            0x1E,
            0x51,
            false,
            true};
        bars[kQuit] = CommandBar{"  Q\xFF\x1Fuit  ", &kArea, 2, 26, 0x1E, 0x10, true, false};
        // Two rows below the others, at row 23. The tests reach it by its hot key only.
        bars[kHelp] = CommandBar{
            "  H\xFF\x1F"
            "elp  ",
            &kArea,
            4,
            2,
            0x1E,
            0x23,
            true,
            false};
    }

    struct Step {
        InputEvent event;
        // The bar that Handle reported for this event, or -1.
        int fired;
        pc::Nanos at = 0;  // when the wait returned it
    };

    // Plays the caller's part in the protocol: each event goes to the panel before the next wait
    // begins. Both sides matter for repetition, since the wait supplies the moments and the panel
    // decides what fires.
    std::vector<Step> Run(CommandBarPanel& panel) {
        std::vector<Step> steps;
        m.RunUntilScriptEnd([&] {
            for (;;) {
                const InputEvent event = input.WaitInput(WaitMode::Wait);
                // A braced list is evaluated from left to right, so the panel handles the event
                // before the time is read.
                steps.push_back(Step{event, panel.Handle(event), m.Now()});
            }
        });
        return steps;
    }

    static std::vector<int> Fired(const std::vector<Step>& steps) {
        std::vector<int> fired;
        for (const Step& s : steps) {
            // Zero is a real bar, kPrev, so only negative values are dropped.
            if (s.fired >= 0) fired.push_back(s.fired);
        }
        return fired;
    }

    // The ▀ shadow attribute under a bar's first label column.
    uint8_t ShadowUnder(int column) { return m.At(kBarRow + 1, column + 1).attr; }

    std::array<CommandBar, 4> bars{};
};

// The two attributes differ only in the low digit, the foreground colour of a text cell. A
// disabled bar is drawn with the pressed value too, so this shadow alone does not prove a press.
constexpr uint8_t kReleasedShadow = 0x10, kPressedShadow = 0x18;

TEST_F(BarProtocol, BarsAreHitOnTheirLabelColumnsOnly) {
    Detect();
    // A delay of 1000 ticks is about 55 s, far beyond these clicks, so no repetition can add to
    // the result.
    input.SetAutoRepeat(1000, 100);
    // "  Quit  " spans columns 48..55; the shadow column 56 is not part of it.
    m.Click(kBarRow, 48).Click(kBarRow, 55).Click(kBarRow, 56).Click(kBarRow, 47).Click(kBarRow + 1, 50);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    EXPECT_EQ(Fired(Run(panel)), (std::vector<int>{kQuit, kQuit}));
}

TEST_F(BarProtocol, AQuickClickFiresOnceOnRelease) {
    Detect();
    // Next is a repeating bar, but a click shorter than the 4 ticks (about 220 ms) must still fire
    // through its release.
    input.SetAutoRepeat(4, 2);
    m.Click(kBarRow, kQuitColumn).Wait(Ms(200)).Click(kBarRow, kNextColumn);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    const auto steps = Run(panel);
    std::vector<int> firedOnRelease;
    for (const Step& s : steps) {
        if (s.event.mouseKind == kMouseDown) {
            EXPECT_EQ(s.fired, -1);
        } else {
            firedOnRelease.push_back(s.fired);
        }
    }
    EXPECT_EQ(firedOnRelease, (std::vector<int>{kQuit, kNext}));
    // Two columns back from the click is the label's first column, 48 for Quit and 36 for Next.
    EXPECT_EQ(ShadowUnder(kQuitColumn - 2), kReleasedShadow);
    EXPECT_EQ(ShadowUnder(kNextColumn - 2), kReleasedShadow);
    EXPECT_EQ(panel.Pressed(), -1);
}

TEST_F(BarProtocol, PressDrawsThePressedLookAndReleaseTakesItAway) {
    Detect();
    input.SetAutoRepeat(1000, 100);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    // Neither starting value is a possible result: 0 is no shadow used here and -2 is neither a
    // bar nor "none". If the scripted call did not run, the comparisons would fail.
    uint8_t whileHeld = 0;
    int pressedWhileHeld = -2;
    // The call runs in the middle of Run, while the button is down. It refers to the panel, which
    // is therefore made before the script.
    m.MousePress(kBarRow, kQuitColumn).Wait(Ms(100)).Call([&] {
        whileHeld = ShadowUnder(48);
        pressedWhileHeld = panel.Pressed();
    });
    m.Wait(Ms(100)).MouseRelease(kBarRow, kQuitColumn);
    Run(panel);
    EXPECT_EQ(whileHeld, kPressedShadow);
    EXPECT_EQ(pressedWhileHeld, kQuit);
    EXPECT_EQ(ShadowUnder(48), kReleasedShadow);
}

TEST_F(BarProtocol, DraggingMovesThePressedLookAndReleaseFiresTheSecondBar) {
    Detect();
    input.SetAutoRepeat(1000, 100);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    std::array<uint8_t, 2> afterDrag{};
    // After the drag, the samples at columns 24 and 36 must show Prev released and Next pressed
    // while the button is still down.
    m.MousePress(kBarRow, kPrevColumn).Wait(Ms(100)).MouseMove(kBarRow, kNextColumn).Wait(Ms(100)).Call([&] {
        afterDrag = {ShadowUnder(24), ShadowUnder(36)};
    });
    m.Wait(Ms(100)).MouseRelease(kBarRow, kNextColumn);
    // The bar under the pointer at the release fires, not the one where the press began.
    EXPECT_EQ(Fired(Run(panel)), (std::vector<int>{kNext}));
    EXPECT_EQ(afterDrag[0], kReleasedShadow);
    EXPECT_EQ(afterDrag[1], kPressedShadow);
    EXPECT_EQ(ShadowUnder(36), kReleasedShadow);
}

struct OutsideCase {
    const char* name;
    bool dragOffFirst;
};

class ReleaseOutside : public BarProtocol, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(ReleaseOutside, FiresNothingAndLeavesTheBarReleased) {
    Detect();
    input.SetAutoRepeat(1000, 100);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    m.MousePress(kBarRow, kQuitColumn).Wait(Ms(100));
    // With the drag, the wait reports the held button off the bar before the release. Without it,
    // the release is the first event outside, and it alone must take the pressed look away.
    if (GetParam().dragOffFirst) m.MouseMove(10, kQuitColumn).Wait(Ms(100));
    // Without the drag the pointer leaves the bar at the moment of the release.
    m.MouseRelease(15, kQuitColumn);
    EXPECT_TRUE(Fired(Run(panel)).empty());
    EXPECT_EQ(ShadowUnder(48), kReleasedShadow);
    EXPECT_EQ(panel.Pressed(), -1);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReleaseOutside,
                         ::testing::Values(OutsideCase{"Dragged", true}, OutsideCase{"Direct", false}),
                         test_names::ByName{});

// The moments at which a hold's bar fired, and whether its release fired.
struct Hold {
    std::vector<pc::Nanos> firedAt;
    bool releaseFired = false;
};

// One timer tick in nanoseconds, about 54.9 ms: 65,536 counts at 1,193,182 Hz. The division drops
// the fraction, so exact moments are compared with 1 ns of tolerance.
constexpr pc::Nanos kBarTick = 65'536'000'000'000LL / 1'193'182;

TEST_F(BarProtocol, AHeldRepeatableBarFiresAfterTheDelayThenAtTheInterval) {
    Detect();
    input.SetAutoRepeat(4, 2);
    m.MousePress(kBarRow, kNextColumn).Wait(Ms(1000)).MouseRelease(kBarRow, kNextColumn);
    CommandBarPanel panel(input, bars);
    const auto steps = Run(panel);
    // The wait wakes for each repetition at its moment: 4 ticks after the
    // press, then every 2 ticks, up to the release at 1 s.
    std::vector<pc::Nanos> expected, got;
    // The press is at time 0, so these are absolute times. Ticks 4, 6 and so on up to 18 (about
    // 989 ms) fit into the hold; tick 20 would come at about 1,099 ms. That makes eight
    // repetitions.
    for (int ticks = 4; ticks * kBarTick < Ms(1000); ticks += 2) expected.push_back(ticks * kBarTick);
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        ASSERT_EQ(steps[i].event.mouseKind, kMouseDown);
        if (steps[i].fired == kNext) got.push_back(steps[i].at);
    }
    // Must hold before the loop below indexes both vectors.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << i;
    EXPECT_EQ(steps.back().event.mouseKind, kMouseReleased);
    EXPECT_EQ(steps.back().fired, -1);  // the release after repetitions fires nothing
}

TEST_F(BarProtocol, AHeldOrdinaryBarFiresOnlyOnRelease) {
    Detect();
    // Two ticks are about 110 ms, so a repeating bar would have fired many times during this
    // one-second hold.
    input.SetAutoRepeat(2, 1);
    m.MousePress(kBarRow, kQuitColumn).Wait(Ms(1000)).MouseRelease(kBarRow, kQuitColumn);
    CommandBarPanel panel(input, bars);
    const auto steps = Run(panel);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(Fired(steps), (std::vector<int>{kQuit}));
    EXPECT_EQ(steps.back().fired, kQuit);
    EXPECT_EQ(steps.back().at, Ms(1000));
}

TEST_F(BarProtocol, AShortHoldLeavesTheCountdownWhereItStopped) {
    Detect();
    // Six ticks are about 330 ms, so the first hold of 120 ms ends with some 210 ms of the delay
    // left.
    input.SetAutoRepeat(6, 2);
    // Hold 1: 120 ms of the 6 ticks' delay.
    m.MousePress(kBarRow, kNextColumn).Wait(Ms(120)).MouseRelease(kBarRow, kNextColumn);
    // Hold 2 from 500 ms: the first repetition once the two holds have been
    // held 6 ticks' time in all.
    m.Wait(Ms(380)).MousePress(kBarRow, kNextColumn).Wait(Ms(600)).MouseRelease(kBarRow, kNextColumn);
    // Hold 3 from 1.5 s: a hold that repeated reloaded the full delay of 6
    // ticks.
    m.Wait(Ms(400)).MousePress(kBarRow, kNextColumn).Wait(Ms(600)).MouseRelease(kBarRow, kNextColumn);
    CommandBarPanel panel(input, bars);
    const auto steps = Run(panel);

    // The last entry is the hold in progress. Each release closes it and opens the next, which
    // leaves an empty one after the final release for pop_back to remove.
    std::vector<Hold> holds(1);
    for (const Step& s : steps) {
        Hold& h = holds.back();
        if (s.event.mouseKind == kMouseDown) {
            if (s.fired == kNext) h.firedAt.push_back(s.at);
        } else {
            h.releaseFired = s.fired == kNext;
            holds.emplace_back();
        }
    }
    holds.pop_back();
    ASSERT_EQ(holds.size(), 3u);
    EXPECT_TRUE(holds[0].firedAt.empty());
    // A hold too short to repeat still fires as an ordinary click.
    EXPECT_TRUE(holds[0].releaseFired);
    ASSERT_FALSE(holds[1].firedAt.empty());
    // About 709.5 ms: the second hold needs only what the first one left of the delay.
    EXPECT_NEAR(holds[1].firedAt[0], Ms(500) + 6 * kBarTick - Ms(120), 1);
    EXPECT_FALSE(holds[1].releaseFired);
    ASSERT_FALSE(holds[2].firedAt.empty());
    // About 1,829.5 ms, the full delay again: nothing of the second hold's countdown carries over.
    EXPECT_NEAR(holds[2].firedAt[0], Ms(1500) + 6 * kBarTick, 1);
}

TEST_F(BarProtocol, ARepeatFollowsTheClockHoweverOftenTheWaitWakes) {
    Detect();
    input.SetAutoRepeat(9, 1);
    constexpr pc::Nanos kTick = 65'536'000'000'000LL / 1'193'182;
    // An offset that keeps the press off both the time origin and the 5 ms grid of the moves, so
    // the delay is measured from the press itself.
    const pc::Nanos pressAt = Ms(3);
    m.Wait(pressAt).MousePress(kBarRow, kNextColumn);
    // The columns cycle through 38 to 42, all within Next's label (36 to 43). Each move changes
    // the column, so the pointer keeps moving without leaving the bar.
    for (int i = 1; i <= 200; ++i) m.Wait(Ms(5)).MouseMove(kBarRow, kNextColumn + i % 5);
    m.MouseRelease(kBarRow, kNextColumn);
    CommandBarPanel panel(input, bars);
    std::vector<pc::Nanos> firedAt;
    m.RunUntilScriptEnd([&] {
        for (;;) {
            // A release that fired would be recorded here as well and would raise the final count.
            if (panel.Handle(input.WaitInput(WaitMode::Wait)) == kNext) firedAt.push_back(m.Now());
        }
    });
    ASSERT_FALSE(firedAt.empty());
    // The first after 9 ticks' time, each later one a tick after the one before,
    // each within the 5 ms of the pass that saw it due.
    EXPECT_GE(firedAt[0] - pressAt, 9 * kTick);
    EXPECT_LT(firedAt[0] - pressAt, 9 * kTick + Ms(6));
    for (size_t i = 1; i < firedAt.size(); ++i) {
        // Every repetition is measured from the press, not from the one before, so the lateness of
        // single passes must not add up. For i = 9 the bound is 18 ticks, about 989 ms.
        EXPECT_GE(firedAt[i] - pressAt, (9 + static_cast<pc::Nanos>(i)) * kTick) << i;
        EXPECT_LT(firedAt[i] - pressAt, (9 + static_cast<pc::Nanos>(i)) * kTick + Ms(6)) << i;
    }
    // 1,003 ms of holding: the repetitions of ticks 9 to 18.
    EXPECT_EQ(firedAt.size(), 10u);
}

TEST_F(BarProtocol, DraggingOffARepeatingBarEndsTheRepetition) {
    Detect();
    input.SetAutoRepeat(2, 1);
    // Repeats, is dragged off, then a quick click must still fire.
    m.MousePress(kBarRow, kNextColumn).Wait(Ms(300)).MouseMove(10, 10).Wait(Ms(100)).MouseRelease(10, 10);
    // A release after repetitions fires nothing, so if the dragged hold left its repeating state
    // behind, this click would be lost.
    m.Wait(Ms(100)).Click(kBarRow, kNextColumn);
    CommandBarPanel panel(input, bars);
    const auto steps = Run(panel);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.back().event.mouseKind, kMouseReleased);
    EXPECT_EQ(steps.back().fired, kNext);
    EXPECT_FALSE(input.AutoRepeating());
}

struct HotKeyCase {
    uint16_t key;
    int fired;
};

class HotKeys : public BarProtocol, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKeys, LettersNeedACharacterAbove40hOtherKeysMatchByScanCode) {
    Detect();
    CommandBarPanel panel(input, bars);
    // The panel is handed the key directly, without a wait or a script; the rest of the event
    // stays zero.
    InputEvent event{};
    event.key = GetParam().key;
    EXPECT_EQ(panel.Handle(event), GetParam().fired);
}

// Help has scan code 23h and a letter key, so 0x2368 and 0x2348 match, while characters 00h and
// 08h are not above 40h and fail. Prev has scan code 49h and ignores the character, so the grey
// key's E0h does no harm. The character 70h ('p') comes with scan code 19h and matches no bar,
// although Prev's label shows that letter.
INSTANTIATE_TEST_SUITE_P(Keys, HotKeys,
                         ::testing::Values(HotKeyCase{0x2368, kHelp},                                  // h
                                           HotKeyCase{0x2348, kHelp},                                  // H
                                           HotKeyCase{0x2300, -1},                                     // Alt-H
                                           HotKeyCase{0x2308, -1},                                     // Ctrl-H
                                           HotKeyCase{0x1071, kQuit},                                  // q
                                           HotKeyCase{keys::kPgUp, kPrev}, HotKeyCase{0x49E0, kPrev},  // grey PgUp
                                           HotKeyCase{keys::kPgDn, kNext},
                                           HotKeyCase{0x1970, -1}));  // p is not the PgUp key

TEST_F(BarProtocol, DisabledBarsNeitherPressNorFire) {
    Detect();
    bars[kQuit].enabled = false;
    // Tries both ways to fire the bar, the mouse and its hot key.
    m.Click(kBarRow, kQuitColumn).Type("q");
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    EXPECT_EQ(ShadowUnder(48), kPressedShadow);  // drawn inactive
    EXPECT_TRUE(Fired(Run(panel)).empty());
}

TEST_F(BarProtocol, MonochromeBarsShowTheirStateByAttribute) {
    Detect(true);
    CommandBarPanel panel(input, bars);
    panel.DrawAll();
    panel.Draw(kQuit, true);
    // Pressed and released swap foreground and background, 0x0F against 0xF0.
    EXPECT_EQ(m.At(kBarRow, 48).attr, 0x0F);
    EXPECT_EQ(m.At(kBarRow, 24).attr, 0xF0);
    // The cell that would hold the shadow on a colour screen stays blank.
    EXPECT_EQ(m.At(kBarRow + 1, 49).ch, ' ');
}

// ---- The pointer handler ----

TEST_F(InputWait, PointerLookFollowsThePanelAndRightButtonTogglesIt) {
    Detect();
    input.InstallPointerHandler();
    m.ShowPointer();
    pc::FrameState frame;
    std::vector<uint16_t> masks;
    std::vector<bool> visible;
    // Runs as a scripted call, so each sample shows the pointer right after the action before it.
    // All samples reuse one frame.
    auto snap = [&] {
        m.CaptureFrame(frame);
        masks.push_back(frame.cursorMask);
        visible.push_back(frame.pointerVisible);
    };
    // The script starts from the right-hand look; only the second mask is sampled.
    m.SetPointerMasks(0x0000, 0xE104);
    m.MouseMove(5, 30).Call(snap);
    m.MouseMove(5, 20).Call(snap);
    m.MouseMove(5, 21).Call(snap);
    m.MouseMove(5, 22).Call(snap);
    m.RightClick(5, 22).Call(snap);
    // Drawing while the pointer is hidden must not bring it back; only the second right click
    // does.
    m.Call([&] { screen.PutString("drawn", nullptr, 0, 0, 0x1E, 0x07); }).Call(snap);
    m.RightClick(5, 22).Call(snap);
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    // Columns 20 and 21 use the left panel's look, 22 and 30 the other one. The two masks differ
    // only in the attribute byte, E1h against E4h, and hiding the pointer leaves the mask as it
    // was.
    EXPECT_EQ(masks, (std::vector<uint16_t>{0xE104, 0xE404, 0xE404, 0xE104, 0xE104, 0xE104, 0xE104}));
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, true, false, false, true}));
}

TEST_F(InputWait, MonochromeKeepsOnePointerLook) {
    Detect(true);
    input.InstallPointerHandler();
    m.SetPointerMasks(0xFFFF, 0xFF00);
    // Column 2 lies in the left panel, where a colour screen would change the look.
    m.MouseMove(5, 30).MouseMove(5, 2);
    m.RunUntilScriptEnd([&] {
        for (;;) m.Advance();
    });
    pc::FrameState frame;
    m.CaptureFrame(frame);
    EXPECT_EQ(frame.cursorMask, 0xFF00);
    // The handler must not record the left look either, even though the pointer ended in the left
    // panel.
    EXPECT_FALSE(input.PointerLeftLook());
}

}  // namespace
}  // namespace screen_test
