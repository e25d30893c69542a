// A calibration that outlives the program: its journal's form, the ticks of
// the schedule between two starts, and a calibration hung up and continued
// in a new program that counts what one uninterrupted run counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ContextStack.h"
#include "TestKeys.h"
#include "calibration/Calibrate.h"
#include "calibration/CalibrationJournal.h"
#include "calibration/FakeShell.h"
#include "calibration/JournalFiles.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosCalls.h"
#include "dosio/ProgramExit.h"
#include "pc/Keys.h"
#include "pc/sim/SimMachine.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "screen/Services.h"
#include "timebase/CalibrationFile.h"
#include "timebase/RtcClock.h"
#include "timebase/TickSources.h"

namespace {

using calibration::CalibrationJournal;
using calibration::ScheduleTicksBetween;
using pc::sim::Ms;
using pc::sim::Seconds;
using timebase::Precision;
namespace keys = pc::keys;

constexpr char kCalPath[] = "C:\\HX16\\HX16.CAL";
constexpr char kJournalBase[] = "C:\\HX16\\HX16.JNL";
constexpr char kJournalPath[] = "C:\\HX16\\HX16.J01";
using test_keys::kKeyLowerS;

TEST(CalibrationJournalForm, ReadsBackWhatItWritesAndRefusesAnythingElse) {
    CalibrationJournal j;
    j.level = Precision::High;
    j.startRaw = 86'400'123'456'789LL;
    j.bootId = "3f1c9a52-6d0e-4b7a-9e61-2c4d8f0a7b13";
    j.start = {dates::JulianDayOf(23, 12, 2026), 12, 0, 5};
    j.startCount = 4'000'000'000ULL;
    j.startCounter = 18'446'744'073'709'551'000ULL;
    j.slept = 3'600'000'000'123LL;
    const std::string text = calibration::FormatJournal(j);
    EXPECT_EQ(calibration::ParseJournal(text), j);

    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string broken[] = {
        "",
        text.substr(0, text.size() / 2),     // cut short
        replaced("LEVEL 2", "LEVEL 3"),      // no such level
        replaced("JOURNAL 2", "JOURNAL 3"),  // another form
        replaced("JOURNAL 2", "JOURNAL 1"),  // the unchecked form with a check
        // The raw start 100 s earlier, the rest as written: the check fails.
        replaced("RAW 86400123456789", "RAW 86300123456789"),
        replaced("SLEPT 3600000000123", "SLEPT 0"),
        replaced(" 12 0 5", " 24 0 5"),  // no such hour
        replaced("COUNT 4000000000", "COUNT 4x"),
        replaced("RAW 86400123456789", "RAW"),
        text + "EXTRA 1\r\n",
    };
    for (const std::string& t : broken) EXPECT_FALSE(calibration::ParseJournal(t).has_value()) << t;

    // The form of earlier versions, which had no check, is still read.
    std::string unchecked = replaced("JOURNAL 2", "JOURNAL 1");
    unchecked.erase(unchecked.find("CHECK "));
    EXPECT_EQ(calibration::ParseJournal(unchecked), j);
}

TEST(CalibrationJournalFile, IsOnTheDiskWithItsNameOnceWrittenAndNoneIsKeptWhenTheCommitFails) {
    CalibrationJournal j;
    j.bootId = "boot";
    j.start = {dates::JulianDayOf(23, 12, 2026), 12, 0, 5};
    {
        pc::sim::SimMachine m;
        calibration::HeldJournal held = calibration::WriteJournal(m, kJournalBase, j);
        ASSERT_TRUE(held.handle.has_value());
        EXPECT_EQ(held.path, kJournalPath);
        ASSERT_EQ(m.FileSystem().Commits().size(), 1u);
        EXPECT_TRUE(m.FileSystem().Commits()[0].directory);
        EXPECT_EQ(m.FileSystem().DurableBytes(kJournalPath), calibration::FormatJournal(j));
        calibration::RemoveJournalFile(m.Dos(), held);
    }
    // A journal not known to be on the disk could be lost with no word: it
    // says it was not kept, as one that could not be written does, so that
    // the next start reports it.
    pc::sim::SimMachine m;
    m.FileSystem().FailNext(pc::sim::SimCall::Commit, pc::DosError{29, 5, 7, 2});
    calibration::HeldJournal held = calibration::WriteJournal(m, kJournalBase, j);
    EXPECT_EQ(m.FileSystem().FileBytes(kJournalPath), std::string(calibration::kCalibrationJournalNotKept));
    calibration::CloseJournalFile(m.Dos(), held);
}

TEST(CalibrationJournalForm, ScheduleTicksCountTheDeadlinesAfterTheStartUpToTheEnd) {
    struct Case {
        int64_t from, to;
        uint64_t rate;
        uint64_t ticks;
    };
    const Case cases[] = {
        {0, Seconds(1), 128, 128},
        {Seconds(3), Seconds(103), 4'096, 409'600},
        {Seconds(3), Seconds(3), 4'096, 0},
        {Seconds(3), Seconds(2), 4'096, 0},
        // Medium's deadlines fall on whole nanoseconds rounded down:
        // k = 1 at 244,140 ns, k = 2 at 488,281 ns.
        {0, 244'139, 4'096, 0},
        {0, 244'140, 4'096, 1},
        {0, 488'280, 4'096, 1},
        {0, 488'281, 4'096, 2},
        // Twenty years at Medium: no overflow.
        {0, Seconds(631'152'000), 4'096, 2'585'198'592'000ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(ScheduleTicksBetween(c.from, c.to, c.rate), c.ticks) << c.to;
}

// One program's calibration objects on a machine.
struct Program : test_stack::ContextStack<pc::sim::SimMachine&> {
    explicit Program(pc::sim::SimMachine& machine) : ContextStack(machine) {
        screen.DetectVideo(info, false);
        input.SetAutoRepeat(5, 1);
        timebase::ReadRtcDate(m, clock, currentDate);
        record.SetKeyboardAnswer(timebase::kKeyboardDirect);
        shell.leaves = [](const screen::InputEvent&) { return false; };
        calibrator = std::make_unique<calibration::Calibrator>(context, 1);
    }
    timebase::CalibrationRecord record = timebase::CalibrationRecord::Defaults();
    context::ScreenContext context = MakeContext(record, {kCalPath, "", "", "", kJournalBase});
    std::unique_ptr<calibration::Calibrator> calibrator;
};

class ContinuedCalibration : public testing::TestWithParam<Precision> {
protected:
    // From the Calibrate screen: the level chosen, the synchronization
    // skipped; the count starts at the RTC second just passed, at t = 0.
    static void ChooseLevel(pc::sim::SimMachine& m, Precision level) {
        for (int i = 0; i < static_cast<int>(level); ++i) m.Wait(Ms(20)).Key(keys::kRight);
        m.Wait(Ms(20)).Key(keys::kEnter);
        m.Wait(Ms(20)).Key(kKeyLowerS);
        m.Wait(Seconds(1) - m.ScriptCursor()).Call([] {});
    }
    static void StopAndAbandon(pc::sim::SimMachine& m, pc::Nanos at) {
        m.Wait(at - m.ScriptCursor()).Key(kKeyLowerS);
        m.Wait(Ms(200)).Key(keys::kEsc);  // the stop entry: the calibration abandoned
        m.Wait(Ms(200)).Key(keys::kEsc);  // and the Calibrate screen left
    }
    static constexpr pc::Nanos kStop = Seconds(155) + Ms(1);
};

TEST_P(ContinuedCalibration, HungUpAfter100sAndContinuedCountsAsOneRun) {
    const Precision level = GetParam();

    // One run, S 155 s after the start.
    pc::sim::SimMachine once;
    Program reference(once);
    ChooseLevel(once, level);
    StopAndAbandon(once, kStop);
    ASSERT_TRUE(once.RunUntilScriptEnd([&] { reference.calibrator->CalibrateScreen(); }));

    // The same run hung up after 100 s: the journal is left.
    pc::sim::SimMachine first;
    Program hungUp(first);
    ChooseLevel(first, level);
    first.Wait(Seconds(100)).HangUp();
    EXPECT_THROW(first.RunUntilScriptEnd([&] { hungUp.calibrator->CalibrateScreen(); }), pc::TerminalClosed);
    const std::optional<CalibrationJournal> journal =
        calibration::ParseJournal(first.FileSystem().FileBytes(kJournalPath));
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal->level, level);
    EXPECT_EQ(journal->bootId, first.BootId());
    if (level != Precision::High) {
        EXPECT_EQ(journal->startRaw, 0);
    }

    // A new program 5 s later continues it; S at the same moment.
    pc::sim::SimMachine second;
    second.StartAfter(first, Seconds(5));
    Program continued(second);
    StopAndAbandon(second, kStop);
    const pc::DosResult held = second.Dos().Open(kJournalPath, pc::kAccessReadWriteDenyAll);
    ASSERT_TRUE(held.ok);
    const calibration::ContinuedCalibration resume{*journal, {static_cast<uint16_t>(held.value), kJournalPath}};
    ASSERT_TRUE(second.RunUntilScriptEnd([&] { continued.calibrator->CalibrateScreen(&resume); }));

    EXPECT_EQ(continued.calibrator->Work().count, reference.calibrator->Work().count);
    EXPECT_EQ(continued.calibrator->Selected(), level);
    EXPECT_EQ(continued.calibrator->Work().start.seconds, reference.calibrator->Work().start.seconds);
    if (level == Precision::Medium) {
        EXPECT_EQ(reference.calibrator->Work().count, 155u * 4'096u + 4u);
    }
    if (level == Precision::Low) {
        EXPECT_EQ(reference.calibrator->Work().count, 155u * 128u);
    }
    // Escape in the stop entry ended it as the user chose: no journal.
    EXPECT_FALSE(second.FileSystem().Exists(kJournalPath));
    EXPECT_FALSE(once.FileSystem().Exists(kJournalPath));
}

// A journal the disk had no room for says so at the next start, as a run's
// does; one whose check fails is named as damaged.
TEST(CalibrationJournalFile, ADiskWithoutRoomOrADamagedJournalIsToldAtTheNextStart) {
    struct Case {
        const char* name;
        uint32_t freeSpace;
        bool damage;
        const char* told;
    };
    for (const Case& c :
         {Case{"NoRoomForTheJournal", 60, false, "its journal could not be kept (no room on the disk?)."},
          Case{"NoRoomAtAll", 0, false, "its journal HX16.J01 is empty (no room, or damaged)."},
          Case{"StartMovedEarlier", 100'000, true, "its journal HX16.J01 is damaged."}}) {
        pc::sim::SimMachine m;
        m.SetBootId("boot-1");
        Program p(m);
        m.FileSystem().SetFreeSpace(c.freeSpace);
        CalibrationJournal journal;
        journal.bootId = "boot-1";
        journal.startRaw = 200'000'000'000LL;
        journal.start = {dates::JulianDayOf(23, 12, 2026), 12, 0, 5};
        calibration::HeldJournal held = calibration::WriteJournal(m, kJournalBase, journal);
        ASSERT_TRUE(held.handle.has_value()) << c.name;
        calibration::CloseJournalFile(m.Dos(), held);
        if (c.damage) {
            std::string bytes = m.FileSystem().FileBytes(kJournalPath);
            bytes.replace(bytes.find("RAW 200"), 7, "RAW 100");
            m.FileSystem().PutFile(kJournalPath, bytes);
        }
        std::string line;
        m.Wait(Ms(100)).Call([&] { line = m.RowText(11); });
        m.Wait(Ms(50)).Key(keys::kEsc).Wait(Ms(50));  // Keep
        std::optional<calibration::ContinuedCalibration> offered;
        m.RunUntilScriptEnd([&] { offered = calibration::OfferJournal(p.context); });
        EXPECT_FALSE(offered.has_value()) << c.name;
        EXPECT_NE(line.find(c.told), std::string::npos) << c.name << ": " << line;
        EXPECT_TRUE(m.FileSystem().Exists(kJournalPath)) << c.name;  // kept
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ContinuedCalibration, testing::Values(Precision::Low, Precision::Medium, Precision::High),
    [](const testing::TestParamInfo<Precision>& info) {
        return std::string(info.param == Precision::Low ? "Low" : info.param == Precision::Medium ? "Medium" : "High");
    });

}  // namespace
