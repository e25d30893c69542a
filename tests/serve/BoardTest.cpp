// The board's figures against the timer's own screen: an Up Timer run on
// the simulated machine, its journal read at instants as the board reads
// it, and every text the board gives equal to what the screen shows then.
// Then what the board makes of journals it must not trust or show.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "FakeBoardHost.h"
#include "TestKeys.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "serve/Board.h"
#include "serve/Serve.h"
#include "timers/ContinuedProgram.h"
#include "timers/DownTimer.h"
#include "timers/GameTimer.h"
#include "timers/LapTimer.h"
#include "timers/SplitTimer.h"
#include "timers/UpTimer.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::Precision;
namespace keys = pc::keys;

struct Program : continued::ProgramBase {
    explicit Program(SimMachine& machine) : ProgramBase(machine) {}
    context::ScreenContext context =
        MakeContext(calibration, context::DataPaths{"C:\\HX16\\HX16.CAL", "", "", "", "", continued::kRunPath});
    timers::UpTimer timer{context, 2};
    timers::DownTimer down{context, 3};
    timers::LapTimer lap{context, 4};
    timers::SplitTimer split{context};
};

// A run on the simulated machine, and the board as the server reads it
// from the run's journal at the machine's instant.
struct SimBoard {
    SimBoard() { m.SetBootId("boot-1"); }
    std::string Board() {
        host.files["HX16.RUN"] = m.FileSystem().FileBytes(continued::kRunPath);
        host.raw = m.RawClock();
        return serve::BoardNow(host, core::Separators{});
    }
    SimMachine m;
    Program p{m};
    serve_test::FakeBoardHost host;
};

std::string LevelName(const testing::TestParamInfo<Precision>& info) {
    return info.param == Precision::Low ? "Low" : "Medium";
}

// The texts an Event Timer shows on the screen: its start and stop stamps
// (date, time) and its elapsed row (hours, minutes, seconds, fraction).
struct EventTexts {
    std::string state, startDate, startTime, stopDate, stopTime, hours, minutes, seconds, fraction;
    bool operator==(const EventTexts&) const = default;
};
void PrintTo(const EventTexts& e, std::ostream* out) {
    *out << e.state << " [" << e.startDate << " " << e.startTime << "] [" << e.stopDate << " " << e.stopTime << "] ["
         << e.hours << "|" << e.minutes << "|" << e.seconds << "|" << e.fraction << "]";
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The screen's texts of Event Timer `timer` (work area rows; the stamps at
// column 16, the elapsed row's fields at 30, 42 and 48 or 49).
EventTexts ScreenTexts(SimMachine& m, int timer, bool low) {
    const int top = timer == 0 ? 3 : 12;
    const auto row = [&](int r) { return m.RowText(2 + r).substr(22); };
    EventTexts e;
    e.startDate = Trimmed(row(top).substr(16, 11));
    e.startTime = Trimmed(row(top + 1).substr(16, 16));
    e.stopDate = Trimmed(row(top + 2).substr(16, 11));
    e.stopTime = Trimmed(row(top + 3).substr(16, 16));
    const std::string elapsed = row(top + 4);
    e.hours = elapsed.substr(30, 7);
    e.minutes = elapsed.substr(42, 2);
    e.seconds = elapsed.substr(low ? 49 : 48, 2);
    e.fraction = elapsed.substr(low ? 51 : 50, low ? 3 : 5);
    e.state = e.startDate.empty() ? "waiting" : e.stopDate.empty() ? "running" : "stopped";
    return e;
}

std::string Member(const std::string& object, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(object, match, std::regex("\"" + name + "\":\"([^\"]*)\""))) return {};
    return match[1];
}

// The board's texts of the event labelled `label`.
EventTexts BoardTexts(const std::string& json, const std::string& label) {
    const size_t at = json.find("\"label\":\"" + label + "\"");
    if (at == std::string::npos) return {};
    const size_t end = json.find("\"running\":", at);
    const std::string event = json.substr(at, end - at);
    EventTexts e;
    e.state = Member(event, "state");
    const size_t start = event.find("\"start\":"), stop = event.find("\"stop\":");
    if (start != std::string::npos) {
        e.startDate = Member(event.substr(start), "date");
        e.startTime = Member(event.substr(start), "time");
    }
    if (stop != std::string::npos) {
        e.stopDate = Member(event.substr(stop), "date");
        e.stopTime = Member(event.substr(stop), "time");
    }
    e.hours = Member(event, "hours");
    e.minutes = Member(event, "minutes");
    e.seconds = Member(event, "seconds");
    e.fraction = Member(event, "fraction");
    return e;
}

// A blank row reads as no texts.
EventTexts Unblanked(EventTexts e) {
    for (std::string* text : {&e.hours, &e.minutes, &e.seconds, &e.fraction}) {
        if (Trimmed(*text).empty()) text->clear();
    }
    return e;
}

struct UpCase {
    const char* name;
    Precision level;
    uint16_t startKey;  // B: both, 1: timer 1 alone (timer 2 at 70 s)
};
void PrintTo(const UpCase& c, std::ostream* out) { *out << c.name; }

class BoardUpTimer : public testing::TestWithParam<UpCase> {};

// Read while both run, after timer 1 stopped, at the results, the board's
// texts are the screen's, stamps and elapsed rows, to the character. (The
// instants fall between ticks: at a tick's own instant the screen draws it
// a moment later, in the foreground.)
TEST_P(BoardUpTimer, ShowsTheScreensFiguresAtEveryInstant) {
    const UpCase& c = GetParam();
    const bool low = c.level == Precision::Low;
    SimBoard run;
    SimMachine& m = run.m;
    int compared = 0;
    const auto compare = [&] {
        const std::string json = run.Board();
        for (int timer = 0; timer < 2; ++timer) {
            EXPECT_EQ(BoardTexts(json, timer == 0 ? "Event Timer 1" : "Event Timer 2"),
                      Unblanked(ScreenTexts(m, timer, low)))
                << "timer " << timer + 1 << " at " << m.RawClock();
        }
        ++compared;
    };
    m.Wait(Ms(10)).Key(test_keys::kKeyS).Wait(Ms(10)).Key(keys::kEsc);
    m.Wait(Seconds(1) + Ms(250) - m.ScriptCursor()).Key(c.startKey == 'B' ? test_keys::kKeyB : test_keys::kKey1);
    for (const Nanos at : {Seconds(3) + 1'234'567, Seconds(59) + Ms(999)}) m.Wait(at - m.ScriptCursor()).Call(compare);
    if (c.startKey != 'B') m.Wait(Seconds(70) + 4'567 - m.ScriptCursor()).Key(test_keys::kKey2);
    m.Wait(Seconds(80) + Ms(3) - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(100) + Ms(100) - m.ScriptCursor()).Key(test_keys::kKey1);
    m.Wait(Seconds(3600) + 333'300'007 - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(3601) - m.ScriptCursor()).Key(test_keys::kKey2);
    m.Wait(Seconds(3602) - m.ScriptCursor()).Call(compare);
    m.Wait(Ms(100)).Key(keys::kEsc);
    m.RunUntilScriptEnd([&] { run.p.timer.RunFromSetUp(c.level); });
    EXPECT_EQ(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(Runs, BoardUpTimer,
                         testing::Values(UpCase{"LowBoth", Precision::Low, 'B'},
                                         UpCase{"MediumBoth", Precision::Medium, 'B'},
                                         UpCase{"MediumStaggered", Precision::Medium, '1'},
                                         UpCase{"LowStaggered", Precision::Low, '1'}),
                         test_names::ByName{});

// ---- The Down Timer ----

class BoardDownTimer : public testing::TestWithParam<Precision> {};

// Timer 1 set to 1:00 and started at 1.25 s, timer 2 set to 2:00 and
// started at 10.3 s: read while 2 waits, while both count, with 1 at zero
// and with both at zero, the board's start stamps and Time Remaining rows
// are the screen's, and its states say which is which.
TEST_P(BoardDownTimer, ShowsTheScreensTimeRemainingAtEveryInstant) {
    const Precision level = GetParam();
    const bool low = level == Precision::Low;
    SimBoard run;
    SimMachine& m = run.m;
    std::vector<std::string> states;
    const auto compare = [&] {
        const std::string json = run.Board();
        std::string both;
        for (int timer = 0; timer < 2; ++timer) {
            EventTexts board = BoardTexts(json, timer == 0 ? "Down Timer 1" : "Down Timer 2");
            EventTexts screen = Unblanked(ScreenTexts(m, timer, low));
            both += (timer == 0 ? "" : " ") + board.state;
            // The screen's rows below the start are the count-down's own.
            screen.state = board.state;
            screen.stopDate = screen.stopTime = "";
            EXPECT_EQ(board, screen) << "timer " << timer + 1 << " at " << m.RawClock();
        }
        states.push_back(both);
    };
    // No to the game question at Low, Escape in the first text, timer 1 set
    // to 1:00 and timer 2 to 2:00.
    m.Wait(Ms(10)).Key(0x1F73);
    if (low) m.Wait(Ms(10)).Key(test_keys::kKeyLowerN);
    m.Wait(Ms(10)).Key(keys::kEsc);
    for (const uint16_t key :
         {keys::kRight, keys::kUp, keys::kRight, keys::kRight, keys::kRight, keys::kUp, keys::kUp, keys::kEnter}) {
        m.Wait(Ms(10)).Key(key);
    }
    m.Wait(Seconds(1) + Ms(250) - m.ScriptCursor()).Key(test_keys::kKey1);
    m.Wait(Seconds(5) + 3'300'001 - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(10) + Ms(300) + 7 - m.ScriptCursor()).Key(test_keys::kKey2);
    for (const Nanos at : {Seconds(30) + 7'100'003, Seconds(100) + 1'300'007, Seconds(135) + Ms(501)}) {
        m.Wait(at - m.ScriptCursor()).Call(compare);
    }
    m.Wait(Seconds(140) - m.ScriptCursor()).Key(keys::kEsc);
    m.RunUntilScriptEnd([&] { run.p.down.RunDownTimer(level); });
    EXPECT_EQ(states, (std::vector<std::string>{"running waiting", "running running", "zero running", "zero zero"}));
}

INSTANTIATE_TEST_SUITE_P(Levels, BoardDownTimer, testing::Values(Precision::Low, Precision::Medium), LevelName);

// ---- The Lap Timer ----

// A time row of the screen (work area row, columns 30 to 55) as the board
// writes a time: "h:mm:ss.ff".
std::string ScreenTime(SimMachine& m, int workRow, bool low) {
    const std::string row = m.RowText(2 + workRow).substr(22);
    const std::string hours = Trimmed(row.substr(30, 7));
    if (hours.empty()) return {};
    return hours + ":" + row.substr(42, 2) + ":" + row.substr(low ? 49 : 48, 2) +
           row.substr(low ? 51 : 50, low ? 3 : 5);
}

class BoardLapTimer : public testing::TestWithParam<Precision> {};

// S at 1.25 s, laps at 10.5, 33.3333 and 61.0001 s, S at 90.7 s: read after
// the first lap, after the third and at the results, the board's elapsed
// time and laps (newest first, as the screen lists them) are the screen's,
// the best and the worst marked.
TEST_P(BoardLapTimer, ShowsTheScreensElapsedTimeAndLaps) {
    const Precision level = GetParam();
    const bool low = level == Precision::Low;
    SimBoard run;
    SimMachine& m = run.m;
    std::vector<std::string> marks;
    const auto compare = [&] {
        const std::string json = run.Board();
        const size_t elapsed = json.find("\"label\":\"Elapsed Time\"");
        ASSERT_NE(elapsed, std::string::npos) << json;
        const std::string event = json.substr(elapsed);
        const std::string shown = Member(event, "hours").empty()
                                      ? std::string()
                                      : Trimmed(Member(event, "hours")) + ":" + Member(event, "minutes") + ":" +
                                            Member(event, "seconds") + Member(event, "fraction");
        EXPECT_EQ(shown, ScreenTime(m, 5, low)) << "at " << m.RawClock();
        EXPECT_EQ(Member(event, "date"), Trimmed(m.RowText(2 + 3).substr(22 + 16, 11)));
        // The laps, newest first.
        std::vector<std::string> board, screen;
        std::string mark;
        const std::regex lap("\\{\"lap\":(\\d+),\"time\":\"([^\"]*)\",\"mark\":\"([a-z]*)\"\\}");
        for (std::sregex_iterator it(json.begin(), json.end(), lap), end; it != end; ++it) {
            board.insert(board.begin(), (*it)[2]);
            if (!(*it)[3].str().empty()) mark += (*it)[1].str() + (*it)[3].str() + " ";
        }
        for (int line = 0; line < 8; ++line) {
            const std::string time = ScreenTime(m, 9 + line, low);
            if (!time.empty()) screen.push_back(time);
        }
        EXPECT_EQ(board, screen) << "at " << m.RawClock();
        marks.push_back(mark);
    };
    m.Wait(Ms(10)).Key(test_keys::kKeyLowerS).Wait(Ms(10)).Key(keys::kEsc);
    m.Wait(Seconds(1) + Ms(250) - m.ScriptCursor()).Key(test_keys::kKeyS);
    m.Wait(Seconds(10) + Ms(500) - m.ScriptCursor()).Key(test_keys::kKeyL);
    m.Wait(Seconds(20) + 1'300'003 - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(33) + 333'300'000 - m.ScriptCursor()).Key(test_keys::kKeyL);
    m.Wait(Seconds(61) + 100'000 - m.ScriptCursor()).Key(test_keys::kKeyL);
    m.Wait(Seconds(70) + 3'100'007 - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(90) + Ms(700) - m.ScriptCursor()).Key(test_keys::kKeyS);
    m.Wait(Seconds(95) + 3'000'001 - m.ScriptCursor()).Call(compare);
    m.Wait(Seconds(100) - m.ScriptCursor()).Key(keys::kEsc);
    m.RunUntilScriptEnd([&] { run.p.lap.Run(level); });
    // Laps of 9.25, 22.83 and 27.67 s.
    EXPECT_EQ(marks, (std::vector<std::string>{"", "1best 3worst ", "1best 3worst "}));
}

INSTANTIATE_TEST_SUITE_P(Levels, BoardLapTimer, testing::Values(Precision::Low, Precision::Medium), LevelName);

// ---- The Game Timer ----

// Yes to the warning, the game "Bowl", the 3rd quarter: S at 1.25 s, a
// timeout from 100.5 s to 130.7 s, the 3rd quarter's zero near 931.45 s, S
// at 950.3 s, the warning stop near 1730.3 s, R at 1750.2 s, the game's end
// near 1870.2 s. Read in the timeout, while the 3rd quarter runs, between
// the quarters, in the warning stop, while the 4th runs and at the end, the
// board's game clock is the screen's, its quarter and state the game's.
TEST(BoardGameTimer, ShowsTheScreensGameClockInEveryStateOfTheGame) {
    SimBoard run;
    SimMachine& m = run.m;
    // The beep counts the timer ticks, as the shell's tick handler does.
    m.SetVector(
        pc::kVecTimerTick,
        pc::InterruptHandler{[](void* c) { static_cast<screen::SharedFlags*>(c)->generalTickCount.fetch_add(1); },
                             &run.p.flags});
    timers::GameTimer game(run.p.context);
    std::vector<std::string> seen;
    const auto compare = [&] {
        const std::string json = run.Board();
        const std::string row = m.RowText(2 + 16).substr(22);
        EXPECT_EQ(Member(json, "minutes") + ":" + Member(json, "seconds") + Member(json, "fraction"),
                  row.substr(22, 2) + ":" + row.substr(29, 2) + row.substr(31, 3))
            << "at " << m.RawClock();
        seen.push_back(Member(json, "label") + " " + Member(json, "state"));
    };
    m.Wait(Ms(10)).Key(test_keys::kKeyS).Wait(Ms(10)).Key(test_keys::kKeyLowerY).Wait(Ms(10)).Type("Bowl", Ms(5));
    for (const uint16_t key : {keys::kEnter, keys::kRight, keys::kRight, keys::kEnter}) m.Wait(Ms(10)).Key(key);
    const std::pair<Nanos, uint16_t> keyed[] = {{Seconds(1) + Ms(250), test_keys::kKeyS},
                                                {Seconds(100) + Ms(500), test_keys::kKeyT},
                                                {Seconds(130) + Ms(700) + 3, test_keys::kKeyLowerR},
                                                {Seconds(950) + Ms(300) + 11, test_keys::kKeyS},
                                                {Seconds(1750) + Ms(200), test_keys::kKeyLowerR},
                                                {Seconds(1900), keys::kEsc}};
    const Nanos reads[] = {Seconds(120) + 3'000'001,  Seconds(500) + 3'000'001,  Seconds(940) + 3'000'001,
                           Seconds(1740) + 3'000'001, Seconds(1800) + 3'000'001, Seconds(1890) + 3'000'001};
    size_t next = 0;
    for (const auto& [at, key] : keyed) {
        for (; next < std::size(reads) && reads[next] < at; ++next)
            m.Wait(reads[next] - m.ScriptCursor()).Call(compare);
        m.Wait(at - m.ScriptCursor()).Key(key);
    }
    m.Wait(Ms(100));
    m.RunUntilScriptEnd([&] { game.RunGameTimer(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"3rd Quarter timeout", "3rd Quarter running", "4th Quarter between",
                                              "4th Quarter warning", "4th Quarter running", "4th Quarter over"}));
}

// ---- The Split Timer ----

// S at 1.25 s, Event No. 2 from 10.5 s with two counts, No. 1 from 20.7 s,
// No. 2 from 33.3333 s with a count, No. 1 from 61.0001 s, 20 switches from
// 62 s, H at 100.7 s: read in each, the board's event times (row 15) and
// Event No. 2's counter (row 12) are the screen's, its states the run's.
TEST(BoardSplitTimer, ShowsTheScreensEventTimesAndTheActiveEvent) {
    SimBoard run;
    SimMachine& m = run.m;
    std::vector<std::string> seen;
    const auto compare = [&] {
        const std::string json = run.Board();
        const std::string row = m.RowText(2 + 15).substr(22);
        std::string states;
        for (int event = 1; event <= 2; ++event) {
            const EventTexts board = BoardTexts(json, event == 1 ? "Event No. 1" : "Event No. 2");
            const size_t at = event == 1 ? 0 : 28;
            EXPECT_EQ(Trimmed(board.hours) + ":" + board.minutes + ":" + board.seconds + board.fraction,
                      Trimmed(row.substr(at + 1, 6)) + ":" + row.substr(at + 12, 2) + ":" + row.substr(at + 19, 2) +
                          row.substr(at + 21, 3))
                << "event " << event << " at " << m.RawClock();
            states += board.state + " ";
        }
        // Event No. 2's counter, as its box shows it.
        EXPECT_EQ(Member(json, "count"), Trimmed(m.RowText(2 + 12).substr(22 + 49, 3))) << "at " << m.RawClock();
        seen.push_back(states);
    };
    m.Wait(Ms(10)).Key(0x1F73).Wait(Ms(10)).Type("KQED").Wait(Ms(10)).Key(keys::kEsc);
    const std::pair<Nanos, uint16_t> keyed[] = {
        {Seconds(1) + Ms(250), test_keys::kKeyS},  {Seconds(10) + Ms(500), test_keys::kKeyLowerS},
        {Seconds(12), test_keys::kKeyC},           {Seconds(13) + Ms(300) + 7, test_keys::kKeyLowerC},
        {Seconds(20) + Ms(700), test_keys::kKeyS}, {Seconds(33) + 333'300'000, test_keys::kKeyS},
        {Seconds(35), test_keys::kKeyC},           {Seconds(61) + 100'000, test_keys::kKeyS}};
    const Nanos reads[] = {Seconds(5) + 1'300'001, Seconds(15) + 3'100'003, Seconds(40) + 1'100'001,
                           Seconds(90) + 3'000'007, Seconds(105) + 3'000'001};
    size_t next = 0;
    const auto readBefore = [&](Nanos at) {
        for (; next < std::size(reads) && reads[next] < at; ++next)
            m.Wait(reads[next] - m.ScriptCursor()).Call(compare);
    };
    for (const auto& [at, key] : keyed) {
        readBefore(at);
        m.Wait(at - m.ScriptCursor()).Key(key);
    }
    for (int i = 0; i < 20; ++i)
        m.Wait(Seconds(62) + i * Ms(700) + i * 13'001 - m.ScriptCursor()).Key(test_keys::kKeyS);
    readBefore(Seconds(100) + Ms(700));
    m.Wait(Seconds(100) + Ms(700) - m.ScriptCursor()).Key(test_keys::kKeyH);
    readBefore(Seconds(120));
    m.Wait(Seconds(120) - m.ScriptCursor()).Key(keys::kEsc);
    m.RunUntilScriptEnd([&] { run.p.split.Run(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"running waiting ", "waiting running ", "waiting running ",
                                              "running waiting ", "stopped stopped "}));
}

// ---- Journals the board must not show as they stand ----

timers::RunJournalRecord UpJournal() {
    timers::RunJournalRecord r;
    r.kind = timers::RunKind::Up;
    r.level = Precision::Low;
    r.bootId = "boot-1";
    r.startRaw = 5'000'000'000;
    r.start = records::ClockStart{2'461'400, 14, 3, 5};
    r.increment = 78'125'000;
    r.startMoment = 10 * 78'125'000;
    r.fractionDigits = 2;
    r.texts["EVENT1"] = "Heat 1";
    r.texts["EVENT2"] = "";
    r.figures["KEYS"] = 0;
    timers::AppendJournalKey(r, {timebase::kMail1, r.startMoment, 0});
    return r;
}

std::string JournalFile(const timers::RunJournalRecord& r) {
    // The first state, sequence 1, in its own slot (the second).
    std::string file(timers::kRunJournalSlotBytes, '\0');
    file += timers::EncodeRunJournalSlot(*timers::FormatRunJournal(r), 1);
    file.resize(timers::kRunJournalBytes, '\0');
    return file;
}

TEST(BoardJournals, OnlyThisBootsJournalsAreRunningTimings) {
    serve_test::FakeBoardHost host;
    host.raw = 65'000'000'000;
    timers::RunJournalRecord other = UpJournal();
    other.bootId = "boot-0";
    host.files["HX16.R01"] = JournalFile(UpJournal());
    host.files["HX16.R02"] = JournalFile(other);
    host.files["HX16.R03"] = std::string(timers::kRunJournalBytes, 'x');  // damaged: no whole slot
    host.files["HX16A.RUN"] = JournalFile(UpJournal());                   // not one of the program's names
    host.files["NOTES.RUN"] = JournalFile(UpJournal());
    host.held.insert("HX16.R01");
    const std::string json = serve::BoardNow(host, core::Separators{});
    EXPECT_NE(json.find("\"id\":\"HX16.R01\""), std::string::npos) << json;
    for (const char* absent : {"HX16.R02", "HX16.R03", "HX16A.RUN", "NOTES.RUN"}) {
        EXPECT_EQ(json.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(json.find("\"program\":\"running\""), std::string::npos);
    // 60 s on the raw clock after the clock start, the start key at tick 10:
    // 7,680 ticks less 10.
    EXPECT_NE(json.find("\"minutes\":\"00\",\"seconds\":\"59\",\"fraction\":\".92\""), std::string::npos) << json;

    // Its program gone (no lock on it), the timing goes on at the next start.
    host.held.clear();
    EXPECT_NE(serve::BoardNow(host, core::Separators{}).find("\"program\":\"ended\""), std::string::npos);
    // Once the computer slept, it cannot.
    host.slept = Seconds(30);
    EXPECT_NE(serve::BoardNow(host, core::Separators{}).find("\"program\":\"slept\""), std::string::npos);
}

TEST(BoardJournals, NamesTypedByAUserAreEscapedForJsonAndMarkup) {
    serve_test::FakeBoardHost host;
    host.raw = 6'000'000'000;
    timers::RunJournalRecord r = UpJournal();
    // CP437: the name as the screen's field holds it, with markup, quotes, a
    // backslash and two characters the screen draws as glyphs (01h, C4h).
    r.texts["EVENT1"] = std::string("</script><img src=x onerror=\"alert(1)\">\\\x01\xC4&  ");
    host.files["HX16.RUN"] = JournalFile(r);
    const std::string json = serve::BoardNow(host, core::Separators{});
    EXPECT_EQ(json.find('<'), std::string::npos);
    EXPECT_EQ(json.find('>'), std::string::npos);
    EXPECT_EQ(json.find('&'), std::string::npos);
    EXPECT_NE(json.find(R"("name":"\u003c/script\u003e\u003cimg src=x onerror=\"alert(1)\"\u003e\\)"
                        "\xE2\x98\xBA\xE2\x94\x80\\u0026\""),
              std::string::npos)
        << json;
}

// The timers the board does not draw figure by figure show their start and
// the time since it on their clock; the High level, which counts between
// its signals, shows no time until its stop.
TEST(BoardJournals, OtherTimersShowTheTimeSinceTheirStartOrNoneAtHigh) {
    struct Case {
        timers::RunKind kind;
        Precision level;
        const char* figure;  // the expected figure's label and texts
    };
    const Case cases[] = {
        // 245,760 ticks less 10, each the truncated increment: 59.99755 s.
        {timers::RunKind::Race, Precision::Medium,
         R"("label":"Time since the start","hours":"      0","minutes":"00","seconds":"59","fraction":".9975")"},
        {timers::RunKind::HighPrecision, Precision::High,
         R"("label":"Counting until the stop signal","running":false)"},
    };
    for (const Case& c : cases) {
        serve_test::FakeBoardHost host;
        host.raw = 65'000'000'000;
        timers::RunJournalRecord r = UpJournal();
        r.kind = c.kind;
        r.level = c.level;
        r.increment = 2'441'406;
        r.startMoment = 10 * r.increment;
        r.fractionDigits = c.level == Precision::High ? 10 : 4;
        host.files["HX16.RUN"] = JournalFile(r);
        const std::string json = serve::BoardNow(host, core::Separators{});
        EXPECT_NE(json.find(c.figure), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("\"kind\":\"") + std::string(timers::RunKindName(c.kind)) + "\""),
                  std::string::npos);
    }
}

// The running figures' changes leave the Changes form as it was; a key does not.
TEST(BoardJournals, TheChangesFormMovesOnlyWithTheRun) {
    serve_test::FakeBoardHost host;
    host.raw = 6'000'000'000;
    timers::RunJournalRecord r = UpJournal();
    host.files["HX16.RUN"] = JournalFile(r);
    const std::string before = serve::BoardNow(host, core::Separators{}, serve::BoardDetail::Changes);
    host.raw += Seconds(5);
    EXPECT_EQ(serve::BoardNow(host, core::Separators{}, serve::BoardDetail::Changes), before);
    EXPECT_NE(serve::BoardNow(host, core::Separators{}),
              serve::BoardNow(host, core::Separators{}, serve::BoardDetail::Changes));
    timers::AppendJournalKey(r, {timebase::kMail1, r.startMoment + 300 * r.increment, 300 * r.increment});
    host.files["HX16.RUN"] = JournalFile(r);
    EXPECT_NE(serve::BoardNow(host, core::Separators{}, serve::BoardDetail::Changes), before);
}

}  // namespace
