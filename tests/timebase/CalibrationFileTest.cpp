// HX16.CAL: the record byte for byte, loading and creating it at start-up
// with every failure ending the program, and saving over its first 64 bytes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CaseNames.h"
#include "DosStack.h"
#include "dates/DateArithmetic.h"
#include "dosio/DosIoFixture.h"
#include "pc/linux/LinuxDos.h"
#include "timebase/CalibrationFile.h"

namespace {

using dosio::CallOutcome;
using dosio_test::kCalPath;
using pc::sim::SimCall;
using timebase::CalibrationLoad;
using timebase::CalibrationRecord;
using timebase::Precision;
namespace keys = pc::keys;

// Built from the iterator pair, so zero bytes inside the record are kept; the tests can then
// compare, cut and splice whole files with string operations.
std::string Bytes(const std::array<uint8_t, 64>& a) { return std::string(a.begin(), a.end()); }

// A record with a distinct value in every byte of every field.
CalibrationRecord Distinct() {
    CalibrationRecord r;
    // Each level is written as ticks per second, seconds per tick, calibration date: 8 + 8 + 4 =
    // 20 bytes. Three levels fill offsets 0 to 59, the keyboard answer takes 60 and 61, the
    // reserved word 62 and 63.
    r.levels[0] = {0x0102030405060708, 0x1112131415161718, 0x21222324};
    r.levels[1] = {0x3132333435363738, 0x4142434445464748, 0x51525354};
    r.levels[2] = {0x6162636465666768, 0x7172737475767778, 0x81828384};
    r.keyboardAnswer = 0xFFFF;
    r.reserved = 0;
    return r;
}

std::string DistinctBytes() {
    // One literal per field, lowest byte first, so 0x21222324 appears as 24 23 22 21. No byte in
    // these nine is zero, which is what lets the loop append them as plain C strings.
    const char* le[] = {"\x08\x07\x06\x05\x04\x03\x02\x01", "\x18\x17\x16\x15\x14\x13\x12\x11", "\x24\x23\x22\x21",
                        "\x38\x37\x36\x35\x34\x33\x32\x31", "\x48\x47\x46\x45\x44\x43\x42\x41", "\x54\x53\x52\x51",
                        "\x68\x67\x66\x65\x64\x63\x62\x61", "\x78\x77\x76\x75\x74\x73\x72\x71", "\x84\x83\x82\x81"};
    std::string s;
    for (const char* field : le) s += field;
    // The explicit length 4 is needed because of the two zero bytes: without it the string would
    // end after FF FF and the expected record would be 62 bytes long.
    s += std::string("\xFF\xFF\x00\x00", 4);
    return s;
}

// What another copy of the program holds in memory: every field different
// from DistinctBytes().
CalibrationRecord Other() {
    CalibrationRecord r;
    // These figures have to pass the plausibility check, or loading would clear the level and the
    // comparisons with Other() would fail. Low multiplies to exactly 10^14 (1,280,000 x
    // 78,125,000), Medium falls just short of that through truncation, and High gives 10^18 in its
    // own units.
    r.levels[0] = {1'280'000, 78'125'000, 2'449'900};
    r.levels[1] = {40'960'000, 2'441'406, 2'449'901};
    r.levels[2] = {500'000'000'000ULL, 2'000'000, 2'449'902};
    r.keyboardAnswer = timebase::kKeyboardDirect;
    return r;
}

TEST(CalibrationRecordBytes, DefaultsAreZeroWithTheQuestionPending) {
    std::string expected(64, '\0');
    // The answer 000Fh is stored low byte first, so only offset 60 is non-zero. A load that finds
    // this value asks the keyboard question, provided the intercept is available.
    expected[60] = '\x0F';
    EXPECT_EQ(Bytes(CalibrationRecord::Defaults().Serialize()), expected);
}

TEST(CalibrationRecordBytes, EveryFieldIsLittleEndianAtItsOffset) {
    ASSERT_EQ(DistinctBytes().size(), 64u);
    EXPECT_EQ(Bytes(Distinct().Serialize()), DistinctBytes());
    const std::string bytes = DistinctBytes();
    // Parse takes the bytes as they are: these rates are nowhere near agreeing with each other,
    // yet they come back unchanged. Clearing implausible levels belongs to LoadCalibration.
    const CalibrationRecord parsed = CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 64);
    EXPECT_EQ(parsed, Distinct());
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Medium), 0x3132333435363738u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::High), 0x7172737475767778u);
    EXPECT_EQ(parsed.CalibrationDate(Precision::Low), 0x21222324u);
}

TEST(CalibrationRecordBytes, AShortFileIsReadAsFarAsItGoes) {
    const std::string bytes = DistinctBytes();
    // 22 bytes are the whole Low level (20) and the first two bytes of Medium's ticks per second,
    // 38 37, which read as 3738h.
    const CalibrationRecord parsed = CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 22);
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Low), 0x0102030405060708u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::Low), 0x1112131415161718u);
    EXPECT_EQ(parsed.CalibrationDate(Precision::Low), 0x21222324u);
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Medium), 0x3738u);  // the two bytes there were
    // Missing bytes read as zero, not as the default record: the answer is 0 here, not the pending
    // 000Fh, so a truncated file does not bring up the keyboard question.
    EXPECT_EQ(parsed.KeyboardAnswer(), 0u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::Medium), 0u);
    // A non-zero ticks per second is not enough: with seconds per tick at 0 the level has no
    // timing data.
    EXPECT_FALSE(parsed.HasTimingData(Precision::Medium));
}

// Fixture for everything that goes through the simulated DOS. A test first puts the file in place,
// sets up a failure and queues the keys that will answer the error box, and only then calls Load
// or a save, because the box is answered from the script while the call is still running.
class CalibrationFile : public dosio_test::DosIoFixture {
protected:
    // Loads with the keyboard intercept offered and a question answered with answer.
    std::optional<int> Load(bool intercept = true, uint16_t answer = timebase::kKeyboardPs2) {
        // Plays one program start. The result is the exit code if LoadCalibration ended the
        // program, or nullopt if it returned; loaded is set only in the second case.
        CalibrationLoad load;
        load.path = kCalPath;
        load.keyInterceptAvailable = intercept;
        // Stands in for the question screen: it counts the call and puts the answer in the record
        // it is handed. It writes nothing to the file.
        load.askKeyboardQuestion = [this, answer](CalibrationRecord& r) {
            ++questions;
            r.SetKeyboardAnswer(answer);
        };
        return RunForExit([&] {
            timebase::LoadCalibration(dos, flags, load, record);
            loaded = true;
        });
    }
    bool CapturedEers() { return eersTitle == "Extended Error Reporting System"; }
    void CaptureEers() {
        // Queued, not run at once: the cells are read when the script gets here, so this has to
        // come before the Enter that dismisses the box. The function name is cut to 16 cells,
        // which is why the tests expect endings such as "Get Free D".
        m.Call([this] {
            eersTitle = Cells(8, 24, 31);
            eersFunction = Cells(10, 25, 16);
            eersMessage = Cells(14, 25, 40);
        });
    }

    CalibrationRecord record;
    int questions = 0;
    bool loaded = false;
    std::string eersTitle, eersFunction, eersMessage;
};

TEST_F(CalibrationFile, AMissingFileIsCreatedWithTheDefaultRecord) {
    // Another file's name is planted first, so the check further down proves that loading sets
    // currentFileName itself.
    std::strcpy(flags.currentFileName, "HX16.LAP");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_TRUE(loaded);
    std::string expected(64, '\0');
    expected[60] = '\x0F';
    EXPECT_EQ(Files().FileBytes(kCalPath), expected);
    EXPECT_EQ(questions, 1);
    // The answer is in memory while the file still has 0Fh at offset 60: the default record is
    // what gets written at creation, and storing the answer takes a separate SaveKeyboardAnswer.
    EXPECT_EQ(record.KeyboardAnswer(), timebase::kKeyboardPs2);
    EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, UnderTheSpaceNeededReports249AndEndsWithCode0) {
    Files().SetFreeSpace(1'103);
    CaptureEers();
    m.Key(keys::kEnter);
    // The box is dismissed and the program ends with code 0. The space is checked before anything
    // is created, so no file may exist afterwards.
    EXPECT_EQ(Load(), 0);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersFunction, "36H - Get Free D");
    EXPECT_EQ(eersMessage, "Insufficient Space on Disk for Procedure");
    EXPECT_FALSE(Files().Exists(kCalPath));
}

TEST_F(CalibrationFile, AnExistingFileIsReadAndClosed) {
    // Eight bytes beyond the record: loading must use the first 64 and ignore the rest. The stored
    // answer is a real one, so no question is asked.
    Files().PutFile(kCalPath, Bytes(Other().Serialize()) + "trailing");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(record, Other());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, WithoutTheKeyboardInterceptTheQuestionNeverAppears) {
    CalibrationRecord pending = CalibrationRecord::Defaults();
    pending.levels[0] = {1'280'000, 78'125'000, 2'449'900};
    Files().PutFile(kCalPath, Bytes(pending.Serialize()));
    // With the intercept unavailable there is nothing to choose, so a pending answer becomes
    // kKeyboardDirect without the callback being called.
    EXPECT_EQ(Load(false), std::nullopt);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(record.KeyboardAnswer(), timebase::kKeyboardDirect);
    // In memory only: the file keeps 000Fh through a calibration's save,
    // which writes its level alone; a save of the answer writes 0000h.
    EXPECT_EQ(Files().FileBytes(kCalPath)[60], '\x0F');
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(timebase::SaveCalibration(dos, kCalPath, record, Precision::Low)); }));
    EXPECT_EQ(Files().FileBytes(kCalPath)[60], '\x0F');
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(timebase::SaveKeyboardAnswer(dos, kCalPath, record)); }));
    EXPECT_EQ(Files().FileBytes(kCalPath).substr(60, 2), std::string("\x00\x00", 2));
}

TEST_F(CalibrationFile, LeavingTheKeyboardQuestionEndsTheProgram) {
    // The callback leaves the answer at "not asked", which loading takes as the user leaving the
    // question: the program ends with code 0 instead of going on without an answer.
    EXPECT_EQ(Load(true, timebase::kKeyboardNotAsked), 0);
    EXPECT_EQ(questions, 1);
}

TEST_F(CalibrationFile, AnOpenErrorOtherThanNotFoundIsReportedAndEnds) {
    Files().PutFile(kCalPath, DistinctBytes());
    // Only "not found" may lead to creating the file. If a refused open did so too, the default
    // record would replace a good calibration, hence the comparison of the bytes at the end.
    Files().FailWithAccessDenied(SimCall::Open);
    CaptureEers();
    m.Key(keys::kEnter);
    EXPECT_EQ(Load(), 0);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersFunction, "3DH - Open File ");
    EXPECT_EQ(eersMessage.substr(0, 14), "Access Denied ");
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
}

struct ChoiceCase {
    const char* name;
    // The key typed at the critical error prompt; exitCode is what the program must then end with.
    const char* key;
    int exitCode;
};

class CriticalAtStartUp : public CalibrationFile, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CriticalAtStartUp, CancelEndsWith0AbortWith2AndNothingStaysOpen) {
    Files().PutFile(kCalPath, DistinctBytes());
    // The failure strikes at the read, when the file is already open, so both ways out have to
    // close the handle before the program ends.
    Files().DriveNotReady(SimCall::Read);
    m.Type(GetParam().key);
    EXPECT_EQ(Load(), GetParam().exitCode);
    EXPECT_EQ(Files().OpenHandles(), 0);
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
}

TEST_P(CriticalAtStartUp, DuringTheOpen) {
    Files().PutFile(kCalPath, DistinctBytes());
    // Here the failure comes before there is a handle; the exit codes must be the same as for a
    // failed read.
    Files().DriveNotReady(SimCall::Open);
    m.Type(GetParam().key);
    EXPECT_EQ(Load(), GetParam().exitCode);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, CriticalAtStartUp,
                         ::testing::Values(ChoiceCase{"Cancel", "c", 0}, ChoiceCase{"Abort", "a", 2}),
                         test_names::ByName{});

TEST_F(CalibrationFile, RetryAfterAGeneralFailureLoadsAsUsual) {
    Files().PutFile(kCalPath, Bytes(Other().Serialize()));
    // Only the first read fails. The "r" repeats it, and the load then goes on as if nothing had
    // happened, without an exit code.
    Files().GeneralFailure(SimCall::Read);
    m.Type("r");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(record, Other());
}

TEST_F(CalibrationFile, ADiskFullWhileCreatingLeavesNoFileBehind) {
    // The write takes only 60 of the 64 bytes; DOS reports a full disk by such a short count, not
    // by an error. The partial file must be deleted: at the next start it would read with an
    // answer of 0, and the keyboard question would never be asked.
    Files().ShortWrite(60);
    CaptureEers();
    m.Key(keys::kEnter);
    EXPECT_EQ(Load(), 0);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersMessage.substr(0, 10), "Disk Full ");
    EXPECT_FALSE(Files().Exists(kCalPath));
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, SavingReplacesOnlyTheFirst64Bytes) {
    CalibrationRecord stored = CalibrationRecord::Defaults();
    // The day 140,000 lies far outside the accepted dates (2,451,545 is 1 January 2000), so a load
    // would clear this level. A save does not judge what is stored and must carry these bytes over
    // untouched.
    stored.levels[1] = {40'960'000, 2'441'406, 140'000};
    stored.keyboardAnswer = timebase::kKeyboardDirect;
    Files().PutFile(kCalPath, Bytes(stored.Serialize()) + "extra bytes");
    const std::string before = Files().FileBytes(kCalPath);

    CalibrationRecord updated = stored;
    updated.SetLevel(Precision::Low, {1'280'000, 78'125'000, 150'000});
    bool saved = false;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, updated, Precision::Low); }));
    EXPECT_TRUE(saved);
    const std::string after = Files().FileBytes(kCalPath);
    // An equal size shows that the file is written in place: the 11 bytes after the record are
    // neither cut off nor moved.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after.substr(0, 20), before.substr(0, 20));
    EXPECT_EQ(after.substr(20), before.substr(20));  // only offsets 0..19 change
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, ASaveThatCannotOpenIsReportedAndChangesNothing) {
    Files().PutFile(kCalPath, DistinctBytes());
    Files().FailWithSharingViolation(SimCall::Open);
    CaptureEers();
    m.Key(keys::kEnter);
    // Starts as true, so that the false expected below can only come from the call itself.
    bool saved = true;
    ASSERT_TRUE(
        Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, CalibrationRecord::Defaults(), Precision::Low); }));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersMessage.substr(0, 18), "Sharing Violation ");
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
}

// ---- What is saved is on the disk ----

TEST_F(CalibrationFile, ASaveIsCommittedBeforeItReturnsAndAFailedCommitIsNoSave) {
    // The file made at the first start: its bytes and its name.
    EXPECT_EQ(Load(), std::nullopt);
    // Creating the file takes a single commit, and that one covers the directory entry too;
    // without the entry the bytes could be on the disk with no name leading to them.
    ASSERT_EQ(Files().Commits().size(), 1u);
    EXPECT_TRUE(Files().Commits()[0].directory);
    EXPECT_EQ(Files().DurableBytes(kCalPath), Files().FileBytes(kCalPath));

    CalibrationRecord updated = record;
    updated.SetLevel(Precision::Low, {1'280'000, 78'125'000, 150'000});
    bool saved = false;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, updated, Precision::Low); }));
    EXPECT_TRUE(saved);
    EXPECT_EQ(Files().FileBytes(kCalPath).substr(0, 20), Bytes(updated.Serialize()).substr(0, 20));
    // FileBytes is what a reader sees now, DurableBytes what has been committed. They are equal
    // only if the save commits after its last write.
    EXPECT_EQ(Files().DurableBytes(kCalPath), Files().FileBytes(kCalPath));

    // A commit that fails is reported, and the save is not called done.
    Files().FailNext(SimCall::Commit, pc::DosError{29, 5, 7, 2});
    updated.SetLevel(Precision::Medium, {40'960'000, 2'441'406, 150'000});
    CaptureEers();
    m.Key(keys::kEnter);
    saved = true;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, updated, Precision::Medium); }));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersFunction, "68H - Commit Fil");
    // The handle has to be closed on the failure path as well, although the commit did not
    // succeed.
    EXPECT_EQ(Files().OpenHandles(), 0);
}

// ---- Saving writes only its own fields ----

struct FieldsCase {
    const char* name;
    // All saves share this signature. SaveCalibration needs a level as well, so captureless
    // lambdas, which convert to a function pointer, fix it for each case; SaveKeyboardAnswer fits
    // as it is.
    bool (*save)(dosio::DosIo&, const char*, const CalibrationRecord&);
    // A half-open range: Medium is 20 to 40, that is offsets 20 to 39. The keyboard answer is 60
    // to 62, which leaves the reserved word out.
    size_t first, end;  // the bytes the save writes
};

class SavedFields : public CalibrationFile, public ::testing::WithParamInterface<FieldsCase> {};

TEST_P(SavedFields, OnlyTheirBytesChangeAndTheRestIsAsOnDisk) {
    const FieldsCase& c = GetParam();
    Files().PutFile(kCalPath, DistinctBytes() + "tail");
    bool saved = false;
    // The file holds one record and memory another that differs in every field, so a save that
    // wrote more than its own fields would show up in the bytes around them.
    ASSERT_TRUE(Run([&] { saved = c.save(dos, kCalPath, Other()); }));
    EXPECT_TRUE(saved);
    std::string expected = DistinctBytes() + "tail";
    // For Medium, 20 bytes at offset 20 come from Other(); offsets 0 to 19, 40 to 63 and the tail
    // stay as they were on disk.
    expected.replace(c.first, c.end - c.first, Bytes(Other().Serialize()).substr(c.first, c.end - c.first));
    EXPECT_EQ(Files().FileBytes(kCalPath), expected);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Saves, SavedFields,
                         ::testing::Values(FieldsCase{"Low",
                                                      [](dosio::DosIo& d, const char* p, const CalibrationRecord& r) {
                                                          return timebase::SaveCalibration(d, p, r, Precision::Low);
                                                      },
                                                      0, 20},
                                           FieldsCase{"Medium",
                                                      [](dosio::DosIo& d, const char* p, const CalibrationRecord& r) {
                                                          return timebase::SaveCalibration(d, p, r, Precision::Medium);
                                                      },
                                                      20, 40},
                                           FieldsCase{"High",
                                                      [](dosio::DosIo& d, const char* p, const CalibrationRecord& r) {
                                                          return timebase::SaveCalibration(d, p, r, Precision::High);
                                                      },
                                                      40, 60},
                                           FieldsCase{"KeyboardAnswer", &timebase::SaveKeyboardAnswer, 60, 62}),
                         test_names::ByName{});

TEST_F(CalibrationFile, AShortFileIsWrittenOutAsTheRecordItReadsAs) {
    Files().PutFile(kCalPath, std::string("\x07", 1));
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(timebase::SaveCalibration(dos, kCalPath, Other(), Precision::Medium)); }));
    // A short file grows to 64 bytes, filled with zeros and not with defaults: 07, 19 zeros, the
    // 20 bytes of Medium, then 24 zeros. Offset 60 therefore becomes 00, not 0Fh.
    std::string expected = std::string("\x07", 1) + std::string(63, '\0');
    expected.replace(20, 20, Bytes(Other().Serialize()).substr(20, 20));
    EXPECT_EQ(Files().FileBytes(kCalPath), expected);
}

TEST_F(CalibrationFile, ASaveWhoseReadFailsWritesNothing) {
    Files().PutFile(kCalPath, DistinctBytes());
    // A save reads the stored record before it writes. If that read fails, it does not know what
    // to keep in the other fields, so it has to give up without writing.
    Files().FailWithAccessDenied(SimCall::Read);
    CaptureEers();
    m.Key(keys::kEnter);
    bool saved = true;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, Other(), Precision::Low); }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(eersFunction, "3FH - Read File ");
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
    EXPECT_EQ(Files().OpenHandles(), 0);
}

// ---- Figures that cannot be right count as not calibrated ----

TEST(PlausibleFigures, TheTwoRatesMustAgreeAndTheDateBeInRange) {
    // A day well within range, so that in the rows using it the rates alone decide the result.
    const uint32_t day = dates::JulianDayOf(5, 7, 1995);
    struct Case {
        const char* name;
        Precision level;
        timebase::LevelCalibration figures;
        bool plausible;
    };
    // At Low and Medium the two rates must multiply to 10^14 within 0.1%, limits included:
    // 1,000,000 x 100,100,000 is exactly 0.1% high and passes, one more in the second factor
    // fails. High is held to 10^18, which is why its figures are 10,000 times too large at Low.
    // With every bit set the product does not fit in 64 bits, and it must not pass by wrapping
    // round.
    const Case cases[] = {
        {"Low exact", Precision::Low, {1'280'000, 78'125'000, day}, true},
        {"Medium truncated", Precision::Medium, {40'960'000, 2'441'406, day}, true},
        {"High in its own units", Precision::High, {500'000'000'000ULL, 2'000'000, day}, true},
        {"High figures at Low", Precision::Low, {500'000'000'000ULL, 2'000'000, day}, false},
        // 0.1% off either way passes; further does not.
        {"product 0.1% high", Precision::Low, {1'000'000, 100'100'000, day}, true},
        {"product 0.1% low", Precision::Low, {1'000'000, 99'900'000, day}, true},
        {"product over 0.1% high", Precision::Low, {1'000'000, 100'100'001, day}, false},
        {"product over 0.1% low", Precision::Low, {1'000'000, 99'899'999, day}, false},
        {"no seconds per tick", Precision::Low, {1'280'000, 0, day}, false},
        {"no ticks per second", Precision::Medium, {0, 2'441'406, day}, false},
        {"every bit set", Precision::High, {UINT64_MAX, UINT64_MAX, UINT32_MAX}, false},
        {"never calibrated", Precision::Low, {0, 0, 0}, false},
        {"1 January 1600", Precision::Low, {1'280'000, 78'125'000, dates::FirstJulianDay}, true},
        {"31 December 1599", Precision::Low, {1'280'000, 78'125'000, dates::FirstJulianDay - 1}, false},
        {"31 December 3267", Precision::Low, {1'280'000, 78'125'000, dates::LastJulianDay}, true},
        {"1 January 3268", Precision::Low, {1'280'000, 78'125'000, dates::LastJulianDay + 1}, false},
        {"day number 0", Precision::Low, {1'280'000, 78'125'000, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(timebase::PlausibleFigures(c.level, c.figures), c.plausible) << c.name;
}

// A file whose Medium and High are right and whose keyboard answer is
// stored, with the Low date replaced.
std::string WithLowDate(uint32_t day) {
    CalibrationRecord r = Other();
    // The rates still agree, so the date is the only reason for Low to be rejected.
    r.levels[0].calibrationDate = day;
    return Bytes(r.Serialize());
}

struct CorruptCase {
    const char* name;
    std::string bytes;
    std::array<bool, 3> usable;  // Low, Medium, High
    uint16_t keyboardAnswer;
};

class CorruptFile : public CalibrationFile, public ::testing::WithParamInterface<CorruptCase> {};

// The level reads as never calibrated (the Calibrate screen's "Not
// Calibrated", the timers' errors) and the file keeps its bytes until that
// level is calibrated again; a level that is right stays in use.
TEST_P(CorruptFile, ItsImplausibleLevelsAreNotCalibratedAndTheFileIsKept) {
    const CorruptCase& c = GetParam();
    Files().PutFile(kCalPath, c.bytes);
    EXPECT_EQ(Load(), std::nullopt);
    // FFFFh is not the pending value 000Fh, so even a file full of FF brings up no question and
    // its answer is kept as read.
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(record.KeyboardAnswer(), c.keyboardAnswer);
    // Parsed without the plausibility check, this gives the raw figures. A usable level must equal
    // them exactly after loading; a rejected one must be all zero.
    const CalibrationRecord asStored =
        CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        const auto p = static_cast<Precision>(level);
        const bool usable = c.usable[static_cast<size_t>(level)];
        EXPECT_EQ(record.Calibrated(p), usable);
        EXPECT_EQ(record.HasTimingData(p), usable);
        EXPECT_EQ(record.Level(p), usable ? asStored.Level(p) : timebase::LevelCalibration{});
    }
    EXPECT_EQ(Files().FileBytes(kCalPath), c.bytes);

    // Calibrating Low again replaces its bytes alone.
    record.SetLevel(Precision::Low, Other().Level(Precision::Low));
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(timebase::SaveCalibration(dos, kCalPath, record, Precision::Low)); }));
    // Pads the expected file to 64 bytes: 63 zeros for the one-byte file, none for a full record.
    // The min keeps the unsigned subtraction from wrapping if a case is longer than 64 bytes.
    std::string expected = c.bytes + std::string(64 - std::min<size_t>(c.bytes.size(), 64), '\0');
    // In the FF case Medium and High remain FF on disk although they were cleared in memory:
    // saving Low must not carry the cleared levels into the file.
    expected.replace(0, 20, Bytes(Other().Serialize()).substr(0, 20));
    EXPECT_EQ(Files().FileBytes(kCalPath), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptFile,
    ::testing::Values(CorruptCase{"EveryByteFF", std::string(64, '\xFF'), {false, false, false}, 0xFFFF},
                      CorruptCase{"LowDayNumber0", WithLowDate(0), {false, true, true}, 0x0000},
                      CorruptCase{"LowInTheYear3268", WithLowDate(dates::LastJulianDay + 1), {false, true, true}, 0},
                      CorruptCase{"OneByte", std::string("\x01", 1), {false, false, false}, 0x0000}),
    test_names::ByName{});

// ---- Two copies of the program on one data directory, on real files ----

namespace fs = std::filesystem;

// The machine is still the simulated one, with scripted keys and a screen that can be read back,
// but its DOS calls go to real files in the given directory. Two instances can therefore meet on
// one file.
class LinuxFilesMachine : public pc::sim::SimMachine {
public:
    explicit LinuxFilesMachine(const std::string& directory) : files(*this, directory) {}
    pc::DosServices& Dos() override { return files; }
    pc::linux_machine::LinuxDos files;
};

// One copy: its own machine, screen, DOS calls and record.
struct ProgramCopy : test_stack::DosStack<LinuxFilesMachine, dosio_test::HelpServices> {
    explicit ProgramCopy(const std::string& directory) : DosStack(directory) { screen.DetectVideo(info, false); }
    void Load(const std::string& path) {
        // The intercept flag and the question callback stay at their defaults. A failed
        // ASSERT_TRUE in here returns from this method only; the calling test carries on.
        CalibrationLoad load;
        load.path = path.c_str();
        ASSERT_TRUE(m.RunUntilScriptEnd([&] { timebase::LoadCalibration(dos, flags, load, record); }));
    }
    CalibrationRecord record;
};

TEST(TwoCopies, EachSaveKeepsWhatTheOtherSavedAndALockedFileIsLeftAlone) {
    std::string pattern = (fs::temp_directory_path() / "hx16-cal-XXXXXX").string();
    // mkdtemp replaces the six X's in the string itself, so pattern holds the real directory name
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string path = (dir / "HX16.CAL").string();
    // Opens the file afresh at each call, outside both copies, so it shows what is really stored
    // and not what either of them has in memory.
    const auto file = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        // Both copies live in this inner block, so they are destroyed before the directory is
        // removed.
        ProgramCopy a(dir.string()), b(dir.string());
        a.Load(path);  // creates the file
        b.Load(path);  // started before A saves
        a.record.SetLevel(Precision::Low, Other().Level(Precision::Low));
        // B loaded before A saved, so its record still has an empty Low. If B wrote its whole
        // record, it would wipe out A's calibration; each save must therefore touch only its own
        // level.
        b.record.SetLevel(Precision::Medium, Other().Level(Precision::Medium));
        EXPECT_TRUE(timebase::SaveCalibration(a.dos, path.c_str(), a.record, Precision::Low));
        EXPECT_TRUE(timebase::SaveCalibration(b.dos, path.c_str(), b.record, Precision::Medium));
        CalibrationRecord both = CalibrationRecord::Defaults();
        both.SetLevel(Precision::Low, Other().Level(Precision::Low));
        both.SetLevel(Precision::Medium, Other().Level(Precision::Medium));
        EXPECT_EQ(file(), Bytes(both.Serialize()));

        // While A holds the file, B's save is a sharing violation and writes nothing.
        uint16_t held = 0;
        // Deny-all means that any other open is refused until A closes the handle.
        ASSERT_EQ(a.dos.OpenFile(path.c_str(), pc::kAccessReadWriteDenyAll, held), CallOutcome::Ok);
        b.record.SetLevel(Precision::High, Other().Level(Precision::High));
        std::string message;
        // Row 14, column 25 is where CaptureEers also reads the message. The text is taken while
        // the box is up, then Enter lets B's save return.
        b.m.Call([&] { message = b.m.RowText(14).substr(25, 18); }).Key(keys::kEnter);
        bool saved = true;
        ASSERT_TRUE(b.m.RunUntilScriptEnd(
            [&] { saved = timebase::SaveCalibration(b.dos, path.c_str(), b.record, Precision::High); }));
        EXPECT_FALSE(saved);
        EXPECT_EQ(message, "Sharing Violation ");
        EXPECT_EQ(a.dos.CloseFile(held), CallOutcome::Ok);
        // B's High figures must be absent: a refused save leaves the file exactly as the two
        // earlier saves made it.
        EXPECT_EQ(file(), Bytes(both.Serialize()));
    }
    std::error_code ignored;
    // The error_code overload does not throw, so a failed clean-up cannot turn into a failed test.
    fs::remove_all(dir, ignored);
}

}  // namespace
