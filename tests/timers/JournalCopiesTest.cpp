// Two copies of the program on one data directory, through the real Linux
// DOS layer on a temporary directory: each run keeps a journal of its own,
// a copy never deletes another's, a journal a running copy holds is left
// alone, and the next start offers every run still open, each once.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "ContinuedProgram.h"
#include "TestKeys.h"
#include "calibration/Calibrate.h"
#include "calibration/CalibrationJournal.h"
#include "pc/Keys.h"
#include "pc/linux/LinuxDos.h"
#include "pc/sim/SimMachine.h"
#include "records/LapRecord.h"
#include "timers/HangUpRescue.h"
#include "timers/LapTimer.h"
#include "timers/RunJournal.h"

namespace {

namespace fs = std::filesystem;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
namespace keys = pc::keys;
using test_keys::kKeyL;
using test_keys::kKeyLowerC;
using test_keys::kKeyLowerD;
using test_keys::kKeyLowerN;
using test_keys::kKeyLowerS;
using test_keys::kKeyS;

// A simulated machine whose files are real ones in a directory.
class LinuxFilesMachine : public pc::sim::SimMachine {
public:
    explicit LinuxFilesMachine(const std::string& directory) : files(*this, directory) {}
    pc::DosServices& Dos() override { return files; }
    pc::linux_machine::LinuxDos files;
};

struct TemporaryDirectory {
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "hx16-copies-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("HX16.R", 0) == 0 && name != "HX16.RUN") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path path;
};

// One copy of the program: its own machine (one boot for all copies), its
// Lap Timer, the data files in the directory.
struct Copy {
    // Started at the same moment as the others, or 5 s after `after`.
    explicit Copy(const fs::path& dir, const pc::sim::SimMachine* after = nullptr)
        : machine(dir.string()),
          run((dir / "HX16.RUN").string()),
          lap((dir / "HX16.LAP").string()),
          cal((dir / "HX16.CAL").string()),
          jnl((dir / "HX16.JNL").string()),
          note((dir / "HX16.SAV").string()) {
        if (after != nullptr) machine.StartAfter(*after, Seconds(5));
        machine.SetBootId("boot-1");
        program = std::make_unique<continued::ProgramBase>(machine);
        context = std::make_unique<context::ScreenContext>(program->MakeContext(
            program->calibration,
            context::DataPaths{cal.c_str(), lap.c_str(), "", note.c_str(), jnl.c_str(), run.c_str()}));
        timer = std::make_unique<timers::LapTimer>(*context, 4);
    }
    // The synchronization skipped, no event
    // name, S, then `laps` laps a second apart.
    void ScriptLapRun(int laps) {
        machine.Wait(Ms(10)).Key(kKeyLowerS).Wait(Ms(10)).Key(keys::kEsc);
        machine.Wait(Seconds(1)).Key(kKeyS);
        for (int i = 0; i < laps; ++i) machine.Wait(Seconds(1)).Key(kKeyL);
        machine.Wait(Ms(500));
    }
    // The run as scripted; the script's end leaves it running, as a kill
    // does (the journal stays; its lock goes with the copy).
    void RunLapTimer() {
        EXPECT_FALSE(machine.RunUntilScriptEnd([&] { timer->Run(Precision::Low); }));
    }
    // The offers at start-up, answered with `answers` (one key each, 100 ms
    // apart), the box's first line read before each. waited: the offers
    // were still waiting for a key when the answers ran out.
    std::optional<timers::ContinuedRun> Offer(std::initializer_list<uint16_t> answers,
                                              std::vector<std::string>* shown = nullptr) {
        for (const uint16_t key : answers) {
            machine.Wait(Ms(100)).Call([this, shown] {
                if (shown != nullptr) shown->push_back(machine.RowText(9));
            });
            machine.Wait(Ms(10)).Key(key);
        }
        machine.Wait(Ms(100));
        std::optional<timers::ContinuedRun> continued;
        waited = !machine.RunUntilScriptEnd([&] { continued = timers::OfferRunJournal(*context); });
        return continued;
    }
    bool waited = false;
    LinuxFilesMachine machine;
    std::string run, lap, cal, jnl, note;
    std::unique_ptr<continued::ProgramBase> program;
    std::unique_ptr<context::ScreenContext> context;
    std::unique_ptr<timers::LapTimer> timer;
};

uint16_t LapsIn(const timers::ContinuedRun& run) {
    const records::LapRecord record = records::ParseLapRecord(
        std::span<const uint8_t, records::kLapRecordSize>(run.record.record.data(), records::kLapRecordSize));
    return record.Laps();
}

class JournalCopies : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    // Copies A and B time Lap runs at once (lapsA and lapsB laps) and are
    // both killed; later's clock stands at the end.
    void KillTwoLapRuns(int lapsA, int lapsB, pc::sim::SimMachine& later) {
        Copy a(dir.path), b(dir.path);
        a.ScriptLapRun(lapsA);
        b.ScriptLapRun(lapsB);
        a.RunLapTimer();
        b.RunLapTimer();  // while A's copy still holds its journal
        later.StartAfter(b.machine, Seconds(0));
    }
    TemporaryDirectory dir;
};

// A killed with two laps taken; B then times a whole Lap run and ends it
// with Escape: A's journal is still there, and the next start offers it.
TEST_F(JournalCopies, ARunEndedInOneCopyLeavesTheJournalOfAnotherKilledOne) {
    pc::sim::SimMachine later;
    {
        Copy a(dir.path);
        a.ScriptLapRun(2);
        a.RunLapTimer();
        later.StartAfter(a.machine, Seconds(0));
    }
    ASSERT_EQ(dir.Journals(), std::vector<std::string>{"HX16.R01"});
    {
        Copy b(dir.path, &later);
        EXPECT_FALSE(b.Offer({keys::kEsc}).has_value());  // A's run offered, kept for later
        // A whole run: S at the end, Escape at the results.
        b.ScriptLapRun(3);
        b.machine.Wait(Ms(100)).Key(kKeyS).Wait(Ms(500)).Key(keys::kEsc).Wait(Ms(100));
        EXPECT_TRUE(b.machine.RunUntilScriptEnd([&] { b.timer->Run(Precision::Low); }));
        later.StartAfter(b.machine, Seconds(0));
    }
    EXPECT_EQ(dir.Journals(), std::vector<std::string>{"HX16.R01"});
    Copy next(dir.path, &later);
    const std::optional<timers::ContinuedRun> run = next.Offer({kKeyLowerC});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(LapsIn(*run), 2);
}

// A and B both time a Lap run at once and both are killed: each had its own
// journal, and the next start offers both, one box after the other.
TEST_F(JournalCopies, TwoRunsKilledTogetherAreBothOfferedEachOnce) {
    pc::sim::SimMachine later;
    KillTwoLapRuns(2, 5, later);
    EXPECT_EQ(dir.Journals(), (std::vector<std::string>{"HX16.R01", "HX16.R02"}));
    Copy next(dir.path, &later);
    std::vector<std::string> shown;
    // Escape keeps the first for later; Continue takes the second.
    const std::optional<timers::ContinuedRun> run = next.Offer({keys::kEsc, kKeyLowerC}, &shown);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(LapsIn(*run), 5);
    ASSERT_EQ(shown.size(), 2u);
    for (const std::string& row : shown) EXPECT_NE(row.find("A Lap Timer timing at Low"), std::string::npos) << row;

    // Held by the copy that continues it, B's run is not offered to a copy
    // started now; A's is, once.
    Copy third(dir.path, &later);
    std::vector<std::string> offered;
    EXPECT_FALSE(third.Offer({keys::kEsc}, &offered).has_value());
    EXPECT_FALSE(third.waited);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_NE(offered[0].find("A Lap Timer"), std::string::npos);
    EXPECT_EQ(dir.Journals(), (std::vector<std::string>{"HX16.R01", "HX16.R02"}));
}

// A copy started while another times a run offers nothing and shows no
// box; its own run keeps a journal beside the other's.
TEST_F(JournalCopies, ACopyStartedWhileAnotherRunsLeavesItsJournalAloneAndKeepsItsOwn) {
    Copy a(dir.path);
    a.ScriptLapRun(1);
    a.RunLapTimer();  // A goes on holding its journal
    Copy b(dir.path);
    EXPECT_FALSE(b.Offer({}).has_value());
    EXPECT_FALSE(b.waited);  // no box waited for a key
    b.ScriptLapRun(1);
    b.RunLapTimer();
    EXPECT_EQ(dir.Journals(), (std::vector<std::string>{"HX16.R01", "HX16.R02"}));
}

// Discard removes the journal it was chosen for, and only that one.
TEST_F(JournalCopies, DiscardRemovesOnlyTheJournalItWasChosenFor) {
    pc::sim::SimMachine later;
    KillTwoLapRuns(2, 3, later);
    Copy next(dir.path, &later);
    // Discard the first, No to filing its laps; Escape keeps the second.
    EXPECT_FALSE(next.Offer({kKeyLowerD, kKeyLowerN, keys::kEsc}).has_value());
    EXPECT_EQ(dir.Journals(), std::vector<std::string>{"HX16.R02"});
    EXPECT_FALSE(fs::exists(dir.path / "HX16.LAP"));
}

// The calibration's journal: a second calibration keeps its own beside
// one that another copy holds, and neither removes the other's.
TEST_F(JournalCopies, CalibrationJournalsAreOneForEachCalibration) {
    Copy a(dir.path), b(dir.path);
    calibration::CalibrationJournal journal;
    journal.bootId = "boot-1";
    journal.start = {dates::JulianDayOf(4, 7, 1995), 12, 0, 1};
    const std::string base = (dir.path / "HX16.JNL").string();
    calibration::HeldJournal first = calibration::WriteJournal(a.machine, base.c_str(), journal);
    calibration::HeldJournal second = calibration::WriteJournal(b.machine, base.c_str(), journal);
    ASSERT_TRUE(first.handle && second.handle);
    EXPECT_EQ(calibration::JournalFileName(first.path), "HX16.J01");
    EXPECT_EQ(calibration::JournalFileName(second.path), "HX16.J02");
    calibration::RemoveJournalFile(b.machine.Dos(), second);
    EXPECT_TRUE(fs::exists(dir.path / "HX16.J01"));
    EXPECT_FALSE(fs::exists(dir.path / "HX16.J02"));
    // A third copy's start leaves the held one alone and silent.
    Copy c(dir.path);
    c.machine.Wait(Ms(100)).Call([] {});
    std::optional<calibration::ContinuedCalibration> offered;
    c.machine.RunUntilScriptEnd([&] { offered = calibration::OfferJournal(*c.context); });
    EXPECT_FALSE(offered.has_value());
    EXPECT_TRUE(fs::exists(dir.path / "HX16.J01"));
}

// A journal or the note that cannot be opened (a directory in its place, a
// file without permission) is not taken for one another copy holds: a box
// names it and says why, and it is left as it is.
TEST_F(JournalCopies, AJournalOrNoteThatCannotBeOpenedIsNamedWithTheReason) {
    fs::create_directory(dir.path / "HX16.R01");
    fs::create_directory(dir.path / "HX16.J01");
    fs::create_directory(dir.path / "HX16.SAV");
    const bool root = ::geteuid() == 0;  // root reads a file without permission
    if (!root) {
        std::ofstream(dir.path / "HX16.R02") << "x";
        fs::permissions(dir.path / "HX16.R02", fs::perms::none);
    }
    Copy copy(dir.path);
    std::vector<std::string> rows;
    const auto look = [&] {
        std::string box;
        for (int row = 8; row <= 13; ++row) box += copy.machine.RowText(row);
        rows.push_back(box);
    };
    for (int box = 0; box < (root ? 3 : 4); ++box) {
        copy.machine.Wait(Ms(100)).Call(look);
        copy.machine.Wait(Ms(10)).Key(keys::kEnter);
    }
    copy.machine.Wait(Ms(100));
    EXPECT_TRUE(copy.machine.RunUntilScriptEnd([&] {
        EXPECT_FALSE(timers::OfferRunJournal(*copy.context).has_value());
        timers::ShowSavedNotes(*copy.context);
        EXPECT_FALSE(calibration::OfferJournal(*copy.context).has_value());
    }));
    std::vector<std::string> expected = {"HX16.R01, cannot be opened:"};
    if (!root) expected.push_back("HX16.R02, cannot be opened:");
    expected.push_back("HX16.SAV, the note of what was saved");
    expected.push_back("HX16.J01, cannot be opened:");
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(expected[i]), std::string::npos) << rows[i];
        EXPECT_NE(rows[i].find("it is not a file, or may not be"), std::string::npos) << rows[i];
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "HX16.R01"));
    EXPECT_TRUE(fs::is_directory(dir.path / "HX16.SAV"));
    if (!root) fs::permissions(dir.path / "HX16.R02", fs::perms::owner_all);
}

}  // namespace
