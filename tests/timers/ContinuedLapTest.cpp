// A Lap Timer run killed at its results, after File or before it: its
// journal knows whether the laps are in the lap file. Started on another
// boot, a filed run is not filed again and an unfiled one is; continued,
// a filed run's hang-up files nothing more, and File again appends the
// record again as an uninterrupted run's second File does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "ContextStack.h"
#include "ContinuedProgram.h"
#include "TestKeys.h"
#include "calibration/FakeShell.h"
#include "context/ScreenContext.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "records/LapRecord.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timers/LapTimer.h"
#include "timers/RunJournal.h"

namespace {

using pc::Nanos;
using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimMachine;
using timebase::Precision;
namespace keys = pc::keys;

using continued::kRunBase;
using continued::kRunPath;
constexpr char kLapPath[] = "C:\\HX16\\HX16.LAP";
using continued::kNotePath;
using test_keys::kKeyF;
using test_keys::kKeyI;
using test_keys::kKeyL;
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerS;
using test_keys::kKeyP;
using test_keys::kKeyS;

// One program's Lap Timer on a machine, with the lap file, the saved note
// and the run journal.
struct Program : continued::ProgramBase {
    explicit Program(SimMachine& machine) : ProgramBase(machine) {}
    context::ScreenContext context =
        MakeContext(calibration, context::DataPaths{"C:\\HX16\\HX16.CAL", kLapPath, "", kNotePath, "", kRunBase});
    timers::LapTimer lap{context, 4};
};

using continued::Key;

// The set-up: the synchronization skipped and Escape in the event (the
// clock start at the RTC second at t = 1 s). S at 1.25 s, laps at 10.5,
// 33.3333 and 61.0001 s, S at 90.7 s: the results from then on.
constexpr Key kRunKeys[] = {{Seconds(1) + Ms(250), kKeyS},
                            {Seconds(10) + Ms(500), kKeyL},
                            {Seconds(33) + 333'300'000, kKeyL},
                            {Seconds(61) + 100'000, kKeyL},
                            {Seconds(90) + Ms(700), kKeyS}};
constexpr Nanos kFile = Seconds(100);

void LapSetUp(SimMachine& m) { m.Wait(Ms(10)).Key(kKeyLowerS).Wait(Ms(10)).Key(keys::kEsc); }

// What the user did at the results before the program was killed.
enum class AtTheResults : uint8_t { Nothing, File, PrtFile };

// An earlier run's record, in the lap file before the run: one lap of 5 s.
std::string EarlierRecord() {
    records::LapRecord r;
    r.table[1] = 50'000'000'000;
    r.lapMoment = r.table[1];
    r.counter = 2;
    r.SetStart("03 JUL 1995", "09:30:00.");
    const records::LapRecordBytes bytes = records::SerializeLapRecord(r);
    return std::string(bytes.begin(), bytes.end());
}

// The run to the results, then File or Prt File at 100 s, the program
// killed long after (Prt File prints in between): no more of it runs (no
// rescue) but the release of its handles.
void KilledAtTheResults(SimMachine& first, AtTheResults done) {
    first.SetBootId("boot-1");
    Program p(first);
    LapSetUp(first);
    for (const Key& k : kRunKeys) first.Wait(k.at - first.ScriptCursor()).Key(k.key);
    if (done == AtTheResults::File) first.Wait(kFile - first.ScriptCursor()).Key(kKeyF);
    if (done == AtTheResults::PrtFile) first.Wait(kFile - first.ScriptCursor()).Key(kKeyP);
    first.Wait(Seconds(3000) - first.ScriptCursor()).Call([] {});
    EXPECT_FALSE(first.RunUntilScriptEnd([&] { p.lap.Run(Precision::Low); }));
}

records::LapRecord ParseRecord(const std::string& bytes, size_t at = 0) {
    return records::ParseLapRecord(std::span<const uint8_t, records::kLapRecordSize>(
        reinterpret_cast<const uint8_t*>(bytes.data()) + at, records::kLapRecordSize));
}

// The run's record, as the lap file must hold it once.
void ExpectTheRunsRecord(const std::string& file) {
    ASSERT_EQ(file.size(), records::kLapRecordSize);
    const records::LapRecord r = ParseRecord(file);
    EXPECT_EQ(r.Laps(), 3);
    EXPECT_EQ(std::string(r.startTime.data(), 11), "12:00:01.25");
}

struct RefusedCase {
    const char* name;
    AtTheResults done;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class LapTimerOnAnotherBoot : public testing::TestWithParam<RefusedCase> {};

// The next start cannot continue the run: Discard removes its journal.
// Filed by File, the lap file holds the run's record once; not filed,
// Discard asks and Yes files it; after Prt File (which prints and removes
// the lap file and holds its last record from then on) nothing.
TEST_P(LapTimerOnAnotherBoot, FilesTheRecordUnlessTheResultsWereFiled) {
    const AtTheResults done = GetParam().done;
    SimMachine first;
    if (done == AtTheResults::PrtFile) first.FileSystem().PutFile(kLapPath, EarlierRecord());
    KilledAtTheResults(first, done);
    ASSERT_TRUE(first.FileSystem().Exists(kRunPath));
    const std::string before = first.FileSystem().FileBytes(kLapPath);
    SimMachine next;
    next.StartAfter(first, Seconds(5));
    next.SetBootId("boot-2");
    {
        Program p(next);
        // Discard; Yes to filing its laps where it asks, and Ok to the box
        // that says they were filed.
        next.Wait(Ms(100)).Key(keys::kEnter).Wait(Ms(50));
        if (done == AtTheResults::Nothing) next.Key(test_keys::kKeyLowerY).Wait(Ms(50)).Key(keys::kEnter).Wait(Ms(50));
        next.RunUntilScriptEnd([&] { EXPECT_FALSE(timers::OfferRunJournal(p.context).has_value()); });
    }
    EXPECT_FALSE(next.FileSystem().Exists(kRunPath));
    EXPECT_FALSE(next.FileSystem().Exists(kNotePath));
    const std::string file = next.FileSystem().FileBytes(kLapPath);
    switch (done) {
    case AtTheResults::Nothing:
        EXPECT_TRUE(before.empty());
        ExpectTheRunsRecord(file);
        break;
    case AtTheResults::File:
        ExpectTheRunsRecord(file);
        EXPECT_TRUE(file == before);
        break;
    case AtTheResults::PrtFile:
        // Printed, the lap file was removed; the run is not filed into it.
        EXPECT_TRUE(before.empty());
        EXPECT_FALSE(next.FileSystem().Exists(kLapPath));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, LapTimerOnAnotherBoot,
                         testing::Values(RefusedCase{"BeforeFile", AtTheResults::Nothing},
                                         RefusedCase{"AfterFile", AtTheResults::File},
                                         RefusedCase{"AfterPrtFile", AtTheResults::PrtFile}),
                         test_names::ByName{});

// Killed at its results, the run is offered as what it is: stopped, at its
// results, filed or not; never as still counting. Continue goes back to
// the results and files nothing by itself.
TEST(LapTimerKilledAtItsResults, IsOfferedAsStoppedFiledOrNot) {
    for (const AtTheResults done : {AtTheResults::Nothing, AtTheResults::File}) {
        SimMachine first;
        KilledAtTheResults(first, done);
        const std::string before = first.FileSystem().FileBytes(kLapPath);
        SimMachine next;
        next.StartAfter(first, Seconds(5));
        std::string box;
        {
            Program p(next);
            next.Wait(Ms(100)).Call([&] {
                for (int row = 9; row <= 12; ++row) box += next.RowText(row);
            });
            next.Wait(Ms(50)).Key(kKeyLowerC).Wait(Seconds(2));
            next.RunUntilScriptEnd([&] {
                const std::optional<timers::ContinuedRun> run = timers::OfferRunJournal(p.context);
                ASSERT_TRUE(run.has_value());
                p.lap.ContinueMenu(*run);
            });
        }
        EXPECT_EQ(box.find("still counting"), std::string::npos) << box;
        EXPECT_NE(box.find("was stopped: it goes back to its results, which"), std::string::npos) << box;
        EXPECT_NE(box.find(done == AtTheResults::File ? "were filed" : "are not filed yet"), std::string::npos) << box;
        EXPECT_EQ(next.FileSystem().FileBytes(kLapPath), before);
    }
}

// The lap file as an uninterrupted run leaves it with File at 100 s and,
// when twice, File again at 110 s, then Escape.
std::string UninterruptedFile(bool twice) {
    SimMachine whole;
    whole.SetBootId("boot-1");
    Program p(whole);
    LapSetUp(whole);
    for (const Key& k : kRunKeys) whole.Wait(k.at - whole.ScriptCursor()).Key(k.key);
    whole.Wait(kFile - whole.ScriptCursor()).Key(kKeyF);
    if (twice) whole.Wait(Seconds(110) - whole.ScriptCursor()).Key(kKeyF);
    whole.Wait(Seconds(120) - whole.ScriptCursor()).Key(keys::kEsc).Wait(Ms(100));
    whole.RunUntilScriptEnd([&] { p.lap.Run(Precision::Low); });
    EXPECT_FALSE(whole.FileSystem().Exists(kRunPath));
    return whole.FileSystem().FileBytes(kLapPath);
}

// Filed, killed, continued on the same boot: the results know the run is
// filed. The terminal closed there files nothing more; File again appends
// it again, as in the uninterrupted run.
TEST(ContinuedFiledLapTimer, FilesTheRecordOnlyAsAnUninterruptedRunDoes) {
    for (const bool fileAgain : {false, true}) {
        SimMachine first;
        KilledAtTheResults(first, AtTheResults::File);
        SimMachine second;
        second.StartAfter(first, Seconds(3));
        {
            Program p(second);
            second.Wait(Ms(100)).Key(kKeyLowerC).Wait(Ms(500));
            if (fileAgain) second.Wait(Ms(500)).Key(kKeyF).Wait(Ms(500));
            second.Wait(Seconds(2)).HangUp();
            EXPECT_THROW(second.RunUntilScriptEnd([&] {
                const std::optional<timers::ContinuedRun> run = timers::OfferRunJournal(p.context);
                ASSERT_TRUE(run.has_value());
                EXPECT_EQ(run->record.kind, timers::RunKind::Lap);
                p.lap.ContinueMenu(*run);
            }),
                         pc::TerminalClosed)
                << fileAgain;
            EXPECT_EQ(p.lap.Record().Laps(), 3);
        }
        const std::string file = second.FileSystem().FileBytes(kLapPath);
        const std::string whole = UninterruptedFile(fileAgain);
        EXPECT_EQ(file.size(), whole.size()) << fileAgain;
        EXPECT_TRUE(file == whole) << fileAgain;
        ExpectTheRunsRecord(file.substr(0, records::kLapRecordSize));
        EXPECT_FALSE(second.FileSystem().Exists(kNotePath)) << fileAgain;
        // The journal left by the hang-up (written again by the second
        // File) is the filed run's, clock start and all.
        const timers::DecodedRunJournal before = timers::DecodeRunJournal(first.FileSystem().FileBytes(kRunPath));
        const timers::DecodedRunJournal after = timers::DecodeRunJournal(second.FileSystem().FileBytes(kRunPath));
        ASSERT_EQ(after.state, timers::RunJournalState::Found) << fileAgain;
        EXPECT_EQ(after.sequence, before.sequence + (fileAgain ? 1u : 0u)) << fileAgain;
        EXPECT_TRUE(after.record == before.record) << fileAgain;
        EXPECT_EQ(after.record.Figure("FILED"), 1u) << fileAgain;
    }
}

// The journal of the results keeps the event entered with Info after
// File, and the mark that the run is filed.
TEST(LapTimerJournal, KeepsTheFiledMarkAndTheEventEnteredAtTheResults) {
    SimMachine m;
    m.SetBootId("boot-1");
    Program p(m);
    std::optional<timers::RunJournalRecord> stopped, filed, named;
    const auto read = [&](std::optional<timers::RunJournalRecord>& into) {
        return [&m, &into] {
            const timers::DecodedRunJournal journal = timers::DecodeRunJournal(m.FileSystem().FileBytes(kRunPath));
            if (journal.state == timers::RunJournalState::Found) into = journal.record;
        };
    };
    LapSetUp(m);
    for (const Key& k : kRunKeys) m.Wait(k.at - m.ScriptCursor()).Key(k.key);
    m.Wait(Ms(500)).Call(read(stopped));
    m.Wait(kFile - m.ScriptCursor()).Key(kKeyF).Wait(Ms(500)).Call(read(filed));
    m.Wait(Ms(500)).Key(kKeyI).Wait(Ms(100)).Type("Heat 2").Wait(Ms(100)).Key(keys::kEnter);
    m.Wait(Ms(500)).Call(read(named));
    m.Wait(Seconds(1)).Call([] {});
    EXPECT_FALSE(m.RunUntilScriptEnd([&] { p.lap.Run(Precision::Low); }));

    ASSERT_TRUE(stopped && filed && named);
    EXPECT_EQ(stopped->Figure("STOPPED"), 1u);
    EXPECT_EQ(stopped->Figure("FILED"), 0u);
    EXPECT_EQ(filed->Figure("FILED"), 1u);
    EXPECT_EQ(filed->record, stopped->record);
    EXPECT_EQ(named->Figure("FILED"), 1u);
    const std::string bytes(reinterpret_cast<const char*>(named->record.data()), named->record.size());
    const records::LapRecord r = ParseRecord(bytes);
    EXPECT_EQ(std::string(r.eventText.data(), r.eventLength), "Heat 2");
    EXPECT_EQ(r.Laps(), 3);
}

}  // namespace
