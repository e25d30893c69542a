// The timing journal: its form, its two slots under writes cut short at
// every byte (never a torn state), a disk without room, the lock a running
// copy holds, and the start-up offer with its refusals.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>

#include "CaseNames.h"
#include "TestKeys.h"
#include "TimerScreenFixture.h"
#include "records/RecordFixtures.h"
#include "dates/DateArithmetic.h"
#include "pc/sim/SimDos.h"
#include "records/LapRecord.h"
#include "timers/RunJournal.h"

namespace {

using pc::sim::Ms;
using pc::sim::Seconds;
using pc::sim::SimCall;
using timebase::Precision;
using timer_test::TimerScreenTestOn;
using timers::DecodeRunJournal;
using timers::RunJournal;
using timers::RunJournalRecord;
using timers::RunJournalState;
using timers::RunKind;

// The name earlier versions used, and the first run's own journal.
constexpr char kRunBase[] = "C:\\HX16\\HX16.RUN";
constexpr char kRunPath[] = "C:\\HX16\\HX16.R01";
constexpr char kLapPath[] = "C:\\HX16\\HX16.LAP";
constexpr char kNotePath[] = "C:\\HX16\\HX16.SAV";
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerD;

// An Up Timer at Medium whose timer 1 started 0.2311 s after the clock
// start at 14:03:05 on 25 December 2026 and whose timer 2 has stopped.
RunJournalRecord UpRecord() {
    RunJournalRecord r;
    r.kind = RunKind::Up;
    r.level = Precision::Medium;
    r.bootId = "sim-boot";
    r.startRaw = 5'000'000'000LL;
    r.slept = 0;
    r.start = records::ClockStart{dates::JulianDayOf(25, 12, 2026), 14, 3, 5};
    r.increment = 2'441'406;
    r.startMoment = 2'311'000'000ULL;
    r.fractionDigits = 4;
    r.figures = {{"RUN1", 1}, {"START1", 2'311'000'000ULL}, {"STOP2", 18'446'744'073'709'551'615ULL}};
    r.texts = {{"EVENT1", "Relay \xB3 4 x 400 m"}, {"EVENT2", ""}};
    return r;
}

// The same, written on a simulated machine whose raw clock stands at 0.
RunJournalRecord OnThisMachine() {
    RunJournalRecord r = UpRecord();
    r.startRaw = 0;
    return r;
}

std::string Body(const RunJournalRecord& r) { return *timers::FormatRunJournal(r); }

TEST(RunJournalForm, ReadsBackWhatItWritesAndRefusesAnythingElse) {
    RunJournalRecord r = UpRecord();
    r.record = {0, 1, 2, '\r', '\n', 0xFF};
    const std::string text = Body(r);
    EXPECT_EQ(timers::ParseRunJournal(text), r);

    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string broken[] = {
        "",
        text.substr(0, text.size() / 2),  // cut short
        text.substr(0, text.size() - 1),  // the record one byte short
        text + "x",                       // and one byte long
        replaced("JOURNAL 1", "JOURNAL 2"),
        replaced("KIND 0", "KIND 7"),
        replaced("LEVEL 1", "LEVEL 3"),
        replaced(" 14 3 5", " 24 3 5"),
        replaced(" 14 3 5", " 14 3"),
        replaced("DIGITS 4", "DIGITS 3"),
        replaced("F RUN1 1", "F run1 1"),
        replaced("F RUN1 1", "F RUN1 1x"),
        replaced("F RUN1 1", "X RUN1 1"),
        replaced("T EVENT2 ", "T EVENT2 A"),  // odd hex
        replaced("F START1", "F RUN1"),       // a name twice
        replaced("RAW 5000000000", "RAW"),
    };
    for (const std::string& t : broken) EXPECT_FALSE(timers::ParseRunJournal(t).has_value()) << t;

    // A state too large for a slot is refused whole, not cut.
    r.record.assign(timers::kRunJournalSlotBytes, 0);
    EXPECT_FALSE(timers::FormatRunJournal(r).has_value());
}

// A journal file of two slots: state a (sequence 7) in slot 1 and the newer
// state b (sequence 8) in slot 0, as the writes leave them.
std::string Slot(const RunJournalRecord& r, uint32_t sequence) {
    return timers::EncodeRunJournalSlot(Body(r), sequence);
}
std::string TwoSlots(const std::string& first, const std::string& second) {
    std::string file(timers::kRunJournalBytes, '\0');
    file.replace(0, first.size(), first);
    file.replace(timers::kRunJournalSlotBytes, second.size(), second);
    return file;
}
RunJournalRecord StateA() { return UpRecord(); }
RunJournalRecord StateB() {
    RunJournalRecord b = UpRecord();
    b.figures["STOP1"] = 99;
    return b;
}
RunJournalRecord Impossible(bool lap) {
    RunJournalRecord r = UpRecord();
    if (lap) {
        r.kind = RunKind::Lap;
        records::LapRecord record = record_fixtures::MakeLapRecord(3);
        record.counter = records::kMaxLaps + 2;  // 1,025 laps
        const records::LapRecordBytes bytes = records::SerializeLapRecord(record);
        r.record.assign(bytes.begin(), bytes.end());
    } else {
        // A key 0.1 ms before the start key.
        timers::AppendJournalKey(r, {0x1F, r.startMoment - 1'000'000ULL, 0});
    }
    return r;
}

struct SlotCase {
    const char* name;
    std::function<std::string()> file;
    RunJournalState state;
    std::optional<RunJournalRecord> record;  // Found: the state read
    bool older;                              // Found: said to be an older state
};
void PrintTo(const SlotCase& c, std::ostream* out) { *out << c.name; }

class JournalSlots : public testing::TestWithParam<SlotCase> {};

// Which state a file's slots give, and whether the box must say that the
// run goes on from an older one: a damaged newest slot, a changed sequence
// number, a file cut to its first slot, a well-formed but impossible state.
TEST_P(JournalSlots, GiveTheNewestStateOrSayItIsOlderOrDamaged) {
    const SlotCase& c = GetParam();
    const timers::DecodedRunJournal decoded = DecodeRunJournal(c.file());
    ASSERT_EQ(decoded.state, c.state);
    if (c.state != RunJournalState::Found) return;
    EXPECT_EQ(decoded.record, *c.record);
    EXPECT_EQ(decoded.older, c.older);
}

std::string Flipped(std::string file, size_t at) {
    file.replace(at, 1, 1, static_cast<char>(file.at(at) ^ 0x01));
    return file;
}
constexpr size_t kSecondSlot = timers::kRunJournalSlotBytes;
constexpr size_t kBodyByte = timers::kRunJournalSlotHeader + 30;

INSTANTIATE_TEST_SUITE_P(
    Files, JournalSlots,
    testing::Values(
        SlotCase{"BothWhole", [] { return TwoSlots(Slot(StateB(), 8), Slot(StateA(), 7)); }, RunJournalState::Found,
                 StateB(), false},
        SlotCase{"FirstStateOnly", [] { return TwoSlots("", Slot(StateA(), 1)); }, RunJournalState::Found, StateA(),
                 false},
        SlotCase{"NewestByteFlipped", [] { return Flipped(TwoSlots(Slot(StateB(), 8), Slot(StateA(), 7)), kBodyByte); },
                 RunJournalState::Found, StateA(), true},
        SlotCase{"NewestSequenceChanged", [] { return Flipped(TwoSlots(Slot(StateB(), 8), Slot(StateA(), 7)), 8); },
                 RunJournalState::Found, StateA(), true},
        SlotCase{"NewestZeroed", [] { return TwoSlots("", Slot(StateA(), 7)); }, RunJournalState::Found, StateA(),
                 true},
        SlotCase{"CutToTheFirstSlot",
                 [] { return TwoSlots(Slot(StateA(), 8), Slot(StateB(), 9)).substr(0, kSecondSlot); },
                 RunJournalState::Found, StateA(), true},
        SlotCase{"OlderSlotDamaged",
                 [] { return Flipped(TwoSlots(Slot(StateB(), 8), Slot(StateA(), 7)), kSecondSlot + kBodyByte); },
                 RunJournalState::Found, StateB(), true},
        SlotCase{"SlotsSwapped", [] { return TwoSlots(Slot(StateA(), 7), Slot(StateB(), 8)); },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"NewestImpossible", [] { return TwoSlots(Slot(Impossible(false), 8), Slot(StateA(), 7)); },
                 RunJournalState::Found, StateA(), true},
        SlotCase{"BothDamaged",
                 [] {
                     return Flipped(Flipped(TwoSlots(Slot(StateB(), 8), Slot(StateA(), 7)), kBodyByte),
                                    kSecondSlot + kBodyByte);
                 },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"LapCountAbove1024", [] { return TwoSlots("", Slot(Impossible(true), 1)); },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"KeyBeforeItsStart", [] { return TwoSlots("", Slot(Impossible(false), 1)); },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"Empty", [] { return std::string(); }, RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"CutTo100Bytes", [] { return TwoSlots("", Slot(StateA(), 1)).substr(0, 100); },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"MadeAndNeverWritten", [] { return std::string(timers::kRunJournalBytes, '\0'); },
                 RunJournalState::Unreadable, std::nullopt, false},
        SlotCase{"NotKept", [] { return std::string(timers::kRunJournalNotKept); }, RunJournalState::NotKept,
                 std::nullopt, false}),
    test_names::ByName{});

// The clock start and the boot as the program writes them, at their bounds
// and one past them.
TEST(RunJournalForm, TheClockStartAndTheBootAreReadOnlyWithinTheirBounds) {
    struct Case {
        const char* what;
        std::function<void(RunJournalRecord&)> change;
        bool read;
    };
    const Case cases[] = {
        {"the first day of the calendar", [](auto& r) { r.start.day = dates::FirstJulianDay; }, true},
        {"the day before it", [](auto& r) { r.start.day = dates::FirstJulianDay - 1; }, false},
        {"the last day of the calendar", [](auto& r) { r.start.day = dates::LastJulianDay; }, true},
        {"the day after it", [](auto& r) { r.start.day = dates::LastJulianDay + 1; }, false},
        {"23:59:59", [](auto& r) { r.start.hours = 23, r.start.minutes = 59, r.start.seconds = 59; }, true},
        {"minute 60", [](auto& r) { r.start.minutes = 60; }, false},
        {"second 60", [](auto& r) { r.start.seconds = 60; }, false},
        {"no boot", [](auto& r) { r.bootId = ""; }, false},
        {"a boot with a blank", [](auto& r) { r.bootId = "sim boot"; }, false},
    };
    for (const Case& c : cases) {
        RunJournalRecord r = UpRecord();
        c.change(r);
        EXPECT_EQ(timers::ParseRunJournal(Body(r)).has_value(), c.read) << c.what;
    }
}

// A file cut short while its first state was written is damaged, however
// far it reached: only the journal's own mark says it was never kept.
TEST(RunJournalForm, ASlotCutShortIsDamagedWhereverTheFileEnds) {
    const std::string slot = timers::EncodeRunJournalSlot(Body(UpRecord()), 1);
    const std::string cut = slot.substr(0, timers::kRunJournalSlotHeader + 10);
    EXPECT_EQ(DecodeRunJournal(cut).state, RunJournalState::Unreadable);
    std::string full(timers::kRunJournalBytes, '\0');
    full.replace(0, cut.size(), cut);
    EXPECT_EQ(DecodeRunJournal(full).state, RunJournalState::Unreadable);
}

// ---- The running copy's journal on the simulated DOS ----

class RunJournalFile : public TimerScreenTestOn<> {
protected:
    RunJournalFile()
        : TimerScreenTestOn<>(context::DataPaths{"C:\\HX16\\HX16.CAL", kLapPath, "", kNotePath, "", kRunBase}) {
        m.SetBootId("sim-boot");
    }
    pc::sim::SimDos& Disk() { return m.FileSystem(); }
    // The offer at start-up, answered with the keys scripted before it.
    std::optional<timers::ContinuedRun> Offer() {
        std::optional<timers::ContinuedRun> continued;
        m.RunUntilScriptEnd([&] { continued = timers::OfferRunJournal(context); });
        return continued;
    }
    // The journal a Lap run with 3 laps left, not filed: its record.
    records::LapRecordBytes LeaveLapJournal() {
        RunJournalRecord r = OnThisMachine();
        r.kind = RunKind::Lap;
        const records::LapRecordBytes bytes = records::SerializeLapRecord(record_fixtures::MakeLapRecord(3, 4));
        r.record.assign(bytes.begin(), bytes.end());
        RunJournal journal(m, kRunBase);
        EXPECT_TRUE(journal.Begin(r));
        return bytes;
    }
    // The keys, with a check of the box's text before the first.
    void Answer(std::initializer_list<uint16_t> keys, std::function<void()> check = {}) {
        if (check) m.Wait(Ms(50)).Call(std::move(check));
        for (const uint16_t key : keys) m.Wait(Ms(50)).Key(key);
        m.Wait(Ms(50));
    }
};

TEST_F(RunJournalFile, EveryUpdateCutShortAtAnyByteLeavesThePreviousStateOrTheNew) {
    RunJournalRecord previous = OnThisMachine();
    RunJournal journal(m, kRunBase);
    ASSERT_TRUE(journal.Begin(previous));
    const size_t slot = timers::EncodeRunJournalSlot(Body(previous), 0).size();
    // The process dies inside the write: what reached the file is a prefix
    // of the slot, of any length. (A failed write ends the run's journal,
    // so each cut is tried on a fresh copy of the file.)
    const std::string before = Disk().FileBytes(kRunPath);
    RunJournalRecord next = previous;
    next.figures["STOP1"] = 123'456;
    for (size_t cut = 0; cut <= slot; ++cut) {
        pc::sim::SimMachine other;
        other.FileSystem().PutFile(kRunPath, before);
        RunJournal copy(other, kRunBase);
        const pc::DosResult opened = other.Dos().Open(kRunPath, pc::kAccessReadWriteDenyAll);
        ASSERT_TRUE(opened.ok);
        copy.Resume({static_cast<uint16_t>(opened.value), kRunPath}, DecodeRunJournal(before).sequence);
        if (cut < slot) other.FileSystem().ShortWrite(static_cast<uint16_t>(cut));
        EXPECT_EQ(copy.Update(next), cut >= slot);
        const timers::DecodedRunJournal decoded = DecodeRunJournal(other.FileSystem().FileBytes(kRunPath));
        if (cut == slot) {
            ASSERT_EQ(decoded.state, RunJournalState::Found) << cut;
            EXPECT_EQ(decoded.record, next) << cut;
        } else {
            // The cut write is not this run's state any more: the file
            // says the journal was not kept.
            EXPECT_EQ(decoded.state, RunJournalState::NotKept) << cut;
        }
    }
}

TEST_F(RunJournalFile, KilledAtRandomMomentsOfManyWritesNeverLeavesATornState) {
    // The bytes on the disk when the process is killed part way through a
    // slot's write are the old file with a prefix of the new slot: no
    // clean-up runs. Many updates, each killed at a random byte, each
    // followed by a fresh start that reads the journal.
    std::mt19937 random(36);
    RunJournalRecord state = OnThisMachine();
    RunJournal journal(m, kRunBase);
    ASSERT_TRUE(journal.Begin(state));
    std::string file = Disk().FileBytes(kRunPath);
    uint32_t sequence = DecodeRunJournal(file).sequence;
    for (int round = 0; round < 2'000; ++round) {
        RunJournalRecord next = state;
        next.figures["LAPS"] = static_cast<uint64_t>(round);
        next.record.assign(random() % 4'000, static_cast<uint8_t>(round + 1));
        const std::string slot = timers::EncodeRunJournalSlot(Body(next), sequence + 1);
        const size_t at = ((sequence + 1) % timers::kRunJournalSlots) * timers::kRunJournalSlotBytes;
        const size_t cut = random() % (slot.size() + 1);
        std::string killed = file;
        killed.replace(at, cut, slot.substr(0, cut));
        const timers::DecodedRunJournal decoded = DecodeRunJournal(killed);
        ASSERT_EQ(decoded.state, RunJournalState::Found) << round;
        if (cut == slot.size()) {
            ASSERT_EQ(decoded.record, next) << round;
        } else {
            ASSERT_EQ(decoded.record, state) << round << " cut at " << cut;
        }
        // The write goes through whole for the next round, through the
        // journal's own code.
        ASSERT_TRUE(journal.Update(next));
        file = Disk().FileBytes(kRunPath);
        ASSERT_EQ(file.substr(at, slot.size()), slot);
        state = next;
        ++sequence;
    }
}

TEST_F(RunJournalFile, EverySlotIsOnTheDiskWhenItsWriteReturnsAndACommitThatFailsKeepsNoMore) {
    RunJournalRecord state = OnThisMachine();
    RunJournal journal(m, kRunPath);
    ASSERT_TRUE(journal.Begin(state));
    // The first commit also makes the new file's name durable.
    ASSERT_EQ(Disk().Commits().size(), 1u);
    EXPECT_TRUE(Disk().Commits()[0].directory);
    for (int64_t stop = 1; stop <= 3; ++stop) {
        state.figures["STOP1"] = stop;
        ASSERT_TRUE(journal.Update(state));
        const std::optional<std::string> durable = Disk().DurableBytes(kRunPath);
        ASSERT_TRUE(durable.has_value());
        EXPECT_EQ(DecodeRunJournal(*durable).record, state) << stop;
    }
    EXPECT_EQ(Disk().Commits().size(), 4u);
    // Not known to be on the disk: the journal keeps nothing more, as
    // after a failed write, and the next start says it was not kept.
    Disk().FailNext(pc::sim::SimCall::Commit, pc::DosError{29, 5, 7, 2});
    state.figures["STOP1"] = 4;
    EXPECT_FALSE(journal.Update(state));
    EXPECT_FALSE(journal.Kept());
    EXPECT_EQ(DecodeRunJournal(Disk().FileBytes(kRunPath)).state, RunJournalState::NotKept);
}

TEST_F(RunJournalFile, ADiskWithoutRoomKeepsNoneAndTheNextStartSaysSo) {
    Disk().SetFreeSpace(20'000);  // room for the first slot, not for both
    {
        RunJournal journal(m, kRunBase);
        EXPECT_FALSE(journal.Begin(OnThisMachine()));
        // The run goes on; its updates keep nothing.
        EXPECT_FALSE(journal.Update(OnThisMachine()));
        ASSERT_TRUE(Disk().Exists(kRunPath));
        EXPECT_EQ(Disk().FileBytes(kRunPath), timers::kRunJournalNotKept);
    }

    bool told = false;
    Answer({pc::keys::kEnter}, [&] { told = ScreenShows("its journal could not be kept"); });
    EXPECT_FALSE(Offer().has_value());
    EXPECT_TRUE(told);
    EXPECT_FALSE(Disk().Exists(kRunPath));
}

TEST_F(RunJournalFile, AJournalThatARunningCopyHoldsIsNotOffered) {
    RunJournal running(m, kRunBase);
    ASSERT_TRUE(running.Begin(OnThisMachine()));
    m.Wait(Ms(50));
    EXPECT_FALSE(Offer().has_value());
    EXPECT_FALSE(ScreenShows("still counting"));
    EXPECT_TRUE(Disk().Exists(kRunPath));
    // Another run keeps a journal of its own beside it.
    RunJournal second(m, kRunBase);
    EXPECT_TRUE(second.Begin(OnThisMachine()));
    EXPECT_EQ(second.Path(), "C:\\HX16\\HX16.R02");
    EXPECT_TRUE(running.Update(OnThisMachine()));
}

TEST_F(RunJournalFile, TheOfferNamesTheTimingAndContinueHoldsTheJournal) {
    {
        RunJournal journal(m, kRunBase);
        ASSERT_TRUE(journal.Begin(OnThisMachine()));
        RunJournalRecord later = OnThisMachine();
        later.figures["STOP1"] = 42;
        ASSERT_TRUE(journal.Update(later));
    }  // the program ended without removing it
    m.SetRtc(2026, 12, 25, 14, 30, 0);
    std::string first, second, third;
    Answer({kKeyLowerC}, [&] {
        first = m.RowText(9);
        second = m.RowText(10);
        third = m.RowText(11);
    });
    const std::optional<timers::ContinuedRun> continued = Offer();
    ASSERT_TRUE(continued.has_value());
    EXPECT_NE(first.find("An Up Timer timing at Medium started 25 DEC 2026 14:03:05.2311"), std::string::npos) << first;
    EXPECT_NE(second.find("is still counting."), std::string::npos) << second;
    EXPECT_NE((second + third).find("Keys pressed while no program ran"), std::string::npos);
    EXPECT_EQ(continued->record.Figure("STOP1"), 42u);
    // Held: another copy is not offered it, and the run goes on writing.
    EXPECT_EQ(m.Dos().Open(kRunPath, pc::kAccessReadDenyWrite).ok, false);
    RunJournal journal(m, kRunBase);
    journal.Resume(continued->held, continued->sequence);
    RunJournalRecord next = continued->record;
    next.figures["STOP2"] = 7;
    EXPECT_TRUE(journal.Update(next));
    journal.Remove();
    EXPECT_FALSE(Disk().Exists(kRunPath));
}

TEST_F(RunJournalFile, ARunGoingOnFromAnOlderStateSaysSoInItsBox) {
    RunJournalRecord stopped = OnThisMachine();
    {
        RunJournal journal(m, kRunBase);
        ASSERT_TRUE(journal.Begin(OnThisMachine()));
        stopped.figures["STOP1"] = 42;
        ASSERT_TRUE(journal.Update(stopped));  // sequence 2, in the first slot
    }
    std::string bytes = Disk().FileBytes(kRunPath);
    bytes[timers::kRunJournalSlotHeader + 30] ^= 0x01;
    Disk().PutFile(kRunPath, bytes);
    std::string box;
    Answer({kKeyLowerC}, [&] {
        for (int row = 9; row <= 12; ++row) box += m.RowText(row);
    });
    const std::optional<timers::ContinuedRun> continued = Offer();
    ASSERT_TRUE(continued.has_value());
    EXPECT_EQ(continued->record, OnThisMachine());
    EXPECT_NE(box.find("its journal's newest state is damaged"), std::string::npos) << box;
    EXPECT_NE(box.find("the last key or change"), std::string::npos) << box;
}

struct Refusal {
    const char* name;
    std::function<void(pc::sim::SimMachine&, std::string&)> arrange;
    const char* told;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RunJournalRefusals : public RunJournalFile, public testing::WithParamInterface<Refusal> {};

TEST_P(RunJournalRefusals, SayWhyAndDiscardRemovesTheJournal) {
    {
        RunJournal journal(m, kRunBase);
        ASSERT_TRUE(journal.Begin(OnThisMachine()));
    }
    std::string bytes = Disk().FileBytes(kRunPath);
    GetParam().arrange(m, bytes);
    Disk().PutFile(kRunPath, bytes);
    bool told = false;
    Answer({pc::keys::kEnter}, [&] { told = ScreenShows(GetParam().told); });
    EXPECT_FALSE(Offer().has_value());
    EXPECT_TRUE(told) << GetParam().told;
    EXPECT_FALSE(Disk().Exists(kRunPath));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunJournalRefusals,
    testing::Values(Refusal{"AnotherBoot", [](pc::sim::SimMachine& m, std::string&) { m.SetBootId("another-boot"); },
                            "the computer was restarted"},
                    Refusal{"ASleep", [](pc::sim::SimMachine& m, std::string&) { m.SetSleptSinceBoot(Seconds(60)); },
                            "the computer slept since"},
                    Refusal{"Damaged",
                            [](pc::sim::SimMachine&, std::string& bytes) {
                                for (size_t i = 0; i < timers::kRunJournalSlots; ++i) {
                                    bytes[i * timers::kRunJournalSlotBytes + timers::kRunJournalSlotHeader + 3] ^= 0x20;
                                }
                            },
                            "its journal HX16.R01 is damaged"},
                    Refusal{"CutAtItsStart", [](pc::sim::SimMachine&, std::string& bytes) { bytes.resize(100); },
                            "its journal HX16.R01 is damaged"},
                    Refusal{"CutToNothing", [](pc::sim::SimMachine&, std::string& bytes) { bytes.clear(); },
                            "its journal HX16.R01 is empty"},
                    Refusal{"Impossible",
                            [](pc::sim::SimMachine&, std::string& bytes) {
                                RunJournalRecord r = OnThisMachine();
                                timers::AppendJournalKey(r, {0x1F, r.startMoment - 1, 0});
                                bytes = std::string(timers::kRunJournalBytes, '\0');
                                const std::string slot = timers::EncodeRunJournalSlot(Body(r), 1);
                                bytes.replace(timers::kRunJournalSlotBytes, slot.size(), slot);
                            },
                            "its journal HX16.R01 is damaged"}),
    test_names::ByName{});

TEST_F(RunJournalFile, DiscardRemovesIt) {
    {
        RunJournal journal(m, kRunBase);
        ASSERT_TRUE(journal.Begin(OnThisMachine()));
    }
    Answer({kKeyLowerD});
    EXPECT_FALSE(Offer().has_value());
    EXPECT_FALSE(Disk().Exists(kRunPath));
}

TEST_F(RunJournalFile, DiscardingALapRunThatCannotGoOnFilesItsLapsWhenTheUserSaysSo) {
    const records::LapRecordBytes bytes = LeaveLapJournal();
    m.SetBootId("another-boot");
    // Discard, Yes to filing its laps, Ok to the box that says so.
    bool asked = false, told = false;
    m.Wait(Ms(50)).Key(kKeyLowerD);
    m.Wait(Ms(50)).Call([&] { asked = ScreenShows("File them in HX16.LAP"); });
    m.Wait(Ms(50)).Key(test_keys::kKeyLowerY);
    m.Wait(Ms(50)).Call([&] { told = ScreenShows("Its laps were filed in HX16.LAP."); });
    m.Wait(Ms(50)).Key(pc::keys::kEnter);
    m.Wait(Ms(50));
    EXPECT_FALSE(Offer().has_value());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(told);
    EXPECT_FALSE(Disk().Exists(kRunPath));
    const std::string filed = Disk().FileBytes(kLapPath);
    ASSERT_EQ(filed.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), filed.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

TEST_F(RunJournalFile, KeepAndEscapeLeaveAJournalForTheNextStart) {
    LeaveLapJournal();
    const std::string kept = Disk().FileBytes(kRunPath);
    // Escape in the offer; Discard, then Escape in its question; then, after
    // a restart, Keep and Escape in the box that says it cannot go on.
    for (const bool restarted : {false, true}) {
        if (restarted) m.SetBootId("another-boot");
        for (const std::initializer_list<uint16_t> keys :
             {std::initializer_list<uint16_t>{pc::keys::kEsc}, {kKeyLowerD, pc::keys::kEsc}}) {
            Answer(keys);
            EXPECT_FALSE(Offer().has_value());
            EXPECT_EQ(Disk().FileBytes(kRunPath), kept) << restarted;
            EXPECT_FALSE(Disk().Exists(kLapPath)) << restarted;
        }
    }
    Answer({test_keys::kKeyLowerK});
    EXPECT_FALSE(Offer().has_value());
    EXPECT_EQ(Disk().FileBytes(kRunPath), kept);
}

}  // namespace
