// The timers' text entries: which field each ending key leads to, when the
// entry ends, and the help topic around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseNames.h"
#include "pc/Keys.h"
#include "screen/FieldEditor.h"
#include "timers/TextEntry.h"
#include "timers/TimerScreenFixture.h"

namespace {

using namespace timer_test;
using timers::LastField;
namespace keys = pc::keys;

// A step of the script: text typed, or (text null) one key.
struct Step {
    const char* text;
    // Read only when text is null, so Typed's 0 here is never sent as a key.
    uint16_t key;
};
Step Typed(const char* text) { return Step{text, 0}; }
Step Pressed(uint16_t key) { return Step{nullptr, key}; }

struct EntryCase {
    const char* name;
    // How many of the two fields the entry is given, counted from the first: 1 or 2.
    int fieldCount;
    // What Down does in the last field: under EnterEnds the entry stays there, under AnyKeyEnds it
    // returns. Up in a lone field stays put under AnyKeyEnds too.
    LastField last;
    std::vector<Step> steps;
    std::vector<std::string> texts;  // what each field holds after
    bool ends;                       // the entry returns before the script runs out
};

// Plays one case's keys into an entry of one or two fields on the simulated screen and keeps the
// buffers for the checks.
class TextEntry : public TimerScreenTest, public ::testing::WithParamInterface<EntryCase> {
protected:
    // Queues the whole script first, then runs the entry against it. The result is true when the
    // entry returned by itself, false when the script ran out while it was still waiting for a
    // key.
    bool Run(const EntryCase& c) {
        for (const Step& step : c.steps) {
            if (step.text != nullptr) {
                m.Wait(Ms(10)).Type(step.text, Ms(5));
            } else {
                m.Wait(Ms(10)).Key(step.key);
            }
        }
        // Both buffers start empty even when one field is used, so a field the keys never reach
        // compares equal to "".
        for (screen::FieldBuffer& buffer : buffers) buffer.Set("", 10);
        const timers::TextField fields[] = {timers::FieldOf(buffers[0], 10, 2, 16),
                                            timers::FieldOf(buffers[1], 10, 11, 16)};
        return m.RunUntilScriptEnd([&] {
            timers::EditTextFields(input, editor, std::span(fields).first(static_cast<size_t>(c.fieldCount)),
                                   timers::kWorkAreaEntry, c.last);
        });
    }
    // Members rather than locals of Run, because the test reads the texts after Run has returned,
    // also when the entry never ended.
    screen::FieldBuffer buffers[2];
};

TEST_P(TextEntry, EndingKeysMoveBetweenTheFields) {
    const EntryCase& c = GetParam();
    // Run has to come first: it fills the buffers that the loop below compares.
    EXPECT_EQ(Run(c), c.ends);
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(buffers[i].Text(), c.texts[i]) << "field " << i;
}

// Each script types text after the moves, so the field holding the text shows where the key led.
// In UpInTheSecondGoesBack, Enter moves to the second field and Up back to the first, which takes
// "a"; had Up stayed put, "a" would have landed in the second.
INSTANTIATE_TEST_SUITE_P(
    Keys, TextEntry,
    ::testing::Values(
        EntryCase{"EnterInTheFirstGoesToTheSecond",
                  2,
                  LastField::EnterEnds,
                  {Typed("a"), Pressed(keys::kEnter), Typed("b"), Pressed(keys::kEnter)},
                  {"a", "b"},
                  true},
        EntryCase{"DownInTheFirstGoesToTheSecond",
                  2,
                  LastField::EnterEnds,
                  {Pressed(keys::kDown), Typed("b"), Pressed(keys::kEnter)},
                  {"", "b"},
                  true},
        EntryCase{"UpInTheFirstStaysThere",
                  2,
                  LastField::EnterEnds,
                  {Pressed(keys::kUp), Typed("a"), Pressed(keys::kEnter), Typed("b"), Pressed(keys::kEnter)},
                  {"a", "b"},
                  true},
        EntryCase{"UpInTheSecondGoesBack",
                  2,
                  LastField::EnterEnds,
                  {Pressed(keys::kEnter), Pressed(keys::kUp), Typed("a"), Pressed(keys::kEnter), Typed("b"),
                   Pressed(keys::kEnter)},
                  {"a", "b"},
                  true},
        EntryCase{"DownInTheLastStaysThere",
                  2,
                  LastField::EnterEnds,
                  {Pressed(keys::kEnter), Pressed(keys::kDown), Typed("b"), Pressed(keys::kEnter)},
                  {"", "b"},
                  true},
        EntryCase{"EscEndsInAnyField", 2, LastField::EnterEnds, {Typed("a"), Pressed(keys::kEsc)}, {"a", ""}, true},
        EntryCase{
            "OneFieldKeepsItsPlaceOnDown", 1, LastField::EnterEnds, {Typed("a"), Pressed(keys::kDown)}, {"a"}, false},
        EntryCase{"OneFieldEndsOnEnter",
                  1,
                  LastField::EnterEnds,
                  {Typed("a"), Pressed(keys::kDown), Pressed(keys::kEnter)},
                  {"a"},
                  true},
        EntryCase{"AnyKeyEndsTheLastOnDown", 1, LastField::AnyKeyEnds, {Typed("a"), Pressed(keys::kDown)}, {"a"}, true},
        EntryCase{"AnyKeyEndsStillStaysOnUp",
                  1,
                  LastField::AnyKeyEnds,
                  {Pressed(keys::kUp), Typed("a"), Pressed(keys::kDown)},
                  {"a"},
                  true}),
    test_names::ByName{});

TEST_F(TimerScreenTest, ATextEntryRunsUnderTheDataEntryTopicAndPutsTheOldOneBack) {
    // The last check proves the restoring only while this differs from kHelpTopicDataEntry.
    constexpr uint16_t kOwnTopic = 19;
    flags.helpTopic = kOwnTopic;
    uint16_t during = 0;
    // The topic is sampled between two waits, while the entry is still open, since Escape comes
    // only afterwards.
    m.Wait(Ms(10)).Call([&] { during = flags.helpTopic; }).Wait(Ms(10)).Key(keys::kEsc);
    screen::FieldBuffer buffer;
    buffer.Set("", 10);
    const timers::TextField field = timers::FieldOf(buffer, 10, 2, 16);
    ASSERT_TRUE(m.RunUntilScriptEnd(
        [&] { timers::EditTextFields(input, editor, std::span(&field, 1), timers::kWorkAreaEntry); }));
    EXPECT_EQ(during, screen::kHelpTopicDataEntry);
    EXPECT_EQ(flags.helpTopic, kOwnTopic);
}

}  // namespace
