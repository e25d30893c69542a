// A run's event list on the journal's figures: each form writes exactly the
// figures earlier versions wrote (KEYS, and K, M and S or L by index), so
// their journals read back as the same events, and a list written now is a
// journal body byte for byte like theirs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "dates/DateArithmetic.h"
#include "timers/RunEvents.h"
#include "timers/RunJournal.h"

namespace {

using timers::EventFigure;
using timers::RunEvent;
using timers::RunJournalRecord;

using Figures = std::map<std::string, uint64_t, std::less<>>;

struct EventsCase {
    const char* name;
    EventFigure form;
    std::vector<RunEvent> events;
    Figures figures;  // as earlier versions wrote them
};
void PrintTo(const EventsCase& c, std::ostream* out) { *out << c.name; }

class RunEventList : public ::testing::TestWithParam<EventsCase> {};

// A journal's state as a run on this boot writes it; the events go after.
RunJournalRecord StateWithoutEvents() {
    RunJournalRecord r;
    r.kind = timers::RunKind::Down;
    r.bootId = "boot-1";
    r.start = {dates::FirstJulianDay + 155'000, 14, 3, 5};
    r.increment = 549'254'000;
    r.figures["SET1"] = 60;  // a timer's own figure beside the events
    return r;
}

TEST_P(RunEventList, WritesTheFiguresOfEarlierVersionsAndReadsThemBack) {
    const EventsCase& c = GetParam();
    RunJournalRecord written = StateWithoutEvents();
    timers::ClearRunEvents(written);
    for (const RunEvent& event : c.events) timers::AppendRunEvent(written, c.form, event);
    Figures expected = c.figures;
    expected["SET1"] = 60;
    EXPECT_EQ(written.figures, expected);

    // A journal of an earlier version, its figures set by name.
    RunJournalRecord old = StateWithoutEvents();
    old.figures = expected;
    ASSERT_EQ(timers::FormatRunJournal(written), timers::FormatRunJournal(old));
    const std::optional<RunJournalRecord> read = timers::ParseRunJournal(*timers::FormatRunJournal(old));
    ASSERT_TRUE(read.has_value());
    const timers::RunEvents list(*read, c.form);
    ASSERT_EQ(list.size(), c.events.size());
    std::vector<RunEvent> iterated;
    for (const RunEvent event : list) iterated.push_back(event);
    EXPECT_EQ(iterated, c.events);
    for (uint64_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], c.events[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RunEventList,
    ::testing::Values(EventsCase{"Empty", EventFigure::Snapshot, {}, {{"KEYS", 0}}},
                      EventsCase{"UpTimerKeys",
                                 EventFigure::Snapshot,
                                 {{0x1F, 1'000, 0}, {0x32, 25'000'000'000ULL, 24'999'999'000ULL}},
                                 {{"KEYS", 2},
                                  {"K0", 0x1F},
                                  {"M0", 1'000},
                                  {"S0", 0},
                                  {"K1", 0x32},
                                  {"M1", 25'000'000'000ULL},
                                  {"S1", 24'999'999'000ULL}}},
                      EventsCase{"DownTimerStartsAndZeros",
                                 EventFigure::None,
                                 {{0x02, 500, 0}, {0xF1, 600'000'000'500ULL, 0}},
                                 {{"KEYS", 2}, {"K0", 0x02}, {"M0", 500}, {"K1", 0xF1}, {"M1", 600'000'000'500ULL}}},
                      EventsCase{"GameTimerChanges",
                                 EventFigure::Left,
                                 {{'S', 10, 7'200'000'000'000ULL}, {'T', 20, 7'199'999'999'990ULL}},
                                 {{"KEYS", 2},
                                  {"K0", 'S'},
                                  {"M0", 10},
                                  {"L0", 7'200'000'000'000ULL},
                                  {"K1", 'T'},
                                  {"M1", 20},
                                  {"L1", 7'199'999'999'990ULL}}},
                      // Indexes past one digit: "K10" follows "K9", never "K1" again.
                      EventsCase{"ElevenKeys",
                                 EventFigure::None,
                                 {{1, 0, 0},
                                  {2, 1, 0},
                                  {3, 2, 0},
                                  {4, 3, 0},
                                  {5, 4, 0},
                                  {6, 5, 0},
                                  {7, 6, 0},
                                  {8, 7, 0},
                                  {9, 8, 0},
                                  {10, 9, 0},
                                  {11, 10, 0}},
                                 {{"KEYS", 11}, {"K0", 1},  {"M0", 0}, {"K1", 2},   {"M1", 1},  {"K2", 3},
                                  {"M2", 2},    {"K3", 4},  {"M3", 3}, {"K4", 5},   {"M4", 4},  {"K5", 6},
                                  {"M5", 5},    {"K6", 7},  {"M6", 6}, {"K7", 8},   {"M7", 7},  {"K8", 9},
                                  {"M8", 8},    {"K9", 10}, {"M9", 9}, {"K10", 11}, {"M10", 10}}}),
    test_names::ByName{});

}  // namespace
