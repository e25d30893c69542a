// HX16.CAL: the record byte for byte, loading and creating it at start-up
// with every failure ending the program, and saving over its first 64 bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "dosio/DosIoFixture.h"
#include "timebase/CalibrationFile.h"

namespace {

using dosio::CallOutcome;
using dosio_test::kCalPath;
using pc::sim::SimCall;
using timebase::CalibrationLoad;
using timebase::CalibrationRecord;
using timebase::Precision;
namespace keys = pc::keys;

std::string Bytes(const std::array<uint8_t, 64>& a) { return std::string(a.begin(), a.end()); }

// A record with a distinct value in every byte of every field.
CalibrationRecord Distinct() {
    CalibrationRecord r;
    r.levels[0] = {0x0102030405060708, 0x1112131415161718, 0x21222324};
    r.levels[1] = {0x3132333435363738, 0x4142434445464748, 0x51525354};
    r.levels[2] = {0x6162636465666768, 0x7172737475767778, 0x81828384};
    r.keyboardAnswer = 0xFFFF;
    r.reserved = 0;
    return r;
}

std::string DistinctBytes() {
    const char* le[] = {"\x08\x07\x06\x05\x04\x03\x02\x01", "\x18\x17\x16\x15\x14\x13\x12\x11", "\x24\x23\x22\x21",
                        "\x38\x37\x36\x35\x34\x33\x32\x31", "\x48\x47\x46\x45\x44\x43\x42\x41", "\x54\x53\x52\x51",
                        "\x68\x67\x66\x65\x64\x63\x62\x61", "\x78\x77\x76\x75\x74\x73\x72\x71", "\x84\x83\x82\x81"};
    std::string s;
    for (const char* field : le) s += field;
    s += std::string("\xFF\xFF\x00\x00", 4);
    return s;
}

TEST(CalibrationRecordBytes, DefaultsAreZeroWithTheQuestionPending) {
    std::string expected(64, '\0');
    expected[60] = '\x0F';
    EXPECT_EQ(Bytes(CalibrationRecord::Defaults().Serialize()), expected);
}

TEST(CalibrationRecordBytes, EveryFieldIsLittleEndianAtItsOffset) {
    ASSERT_EQ(DistinctBytes().size(), 64u);
    EXPECT_EQ(Bytes(Distinct().Serialize()), DistinctBytes());
    const std::string bytes = DistinctBytes();
    const CalibrationRecord parsed = CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 64);
    EXPECT_EQ(parsed, Distinct());
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Medium), 0x3132333435363738u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::High), 0x7172737475767778u);
    EXPECT_EQ(parsed.CalibrationDate(Precision::Low), 0x21222324u);
}

TEST(CalibrationRecordBytes, AShortFileIsReadAsFarAsItGoes) {
    const std::string bytes = DistinctBytes();
    const CalibrationRecord parsed = CalibrationRecord::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 22);
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Low), 0x0102030405060708u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::Low), 0x1112131415161718u);
    EXPECT_EQ(parsed.CalibrationDate(Precision::Low), 0x21222324u);
    EXPECT_EQ(parsed.TicksPerSecond(Precision::Medium), 0x3738u);  // the two bytes there were
    EXPECT_EQ(parsed.KeyboardAnswer(), 0u);
    EXPECT_EQ(parsed.SecondsPerTick(Precision::Medium), 0u);
    EXPECT_FALSE(parsed.HasTimingData(Precision::Medium));
}

class CalibrationFile : public dosio_test::DosIoFixture {
protected:
    // Loads with the keyboard intercept offered and a question answered with answer.
    std::optional<int> Load(bool intercept = true, uint16_t answer = timebase::kKeyboardPs2) {
        CalibrationLoad load;
        load.path = kCalPath;
        load.keyInterceptAvailable = intercept;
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
    std::strcpy(flags.currentFileName, "HX16.LAP");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_TRUE(loaded);
    std::string expected(64, '\0');
    expected[60] = '\x0F';
    EXPECT_EQ(Files().FileBytes(kCalPath), expected);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(record.KeyboardAnswer(), timebase::kKeyboardPs2);
    EXPECT_STREQ(flags.currentFileName, "HX16.CAL");
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, UnderTheSpaceNeededReports249AndEndsWithCode0) {
    Files().SetFreeSpace(1'103);
    CaptureEers();
    m.Key(keys::kEnter);
    EXPECT_EQ(Load(), 0);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersFunction, "36H - Get Free D");
    EXPECT_EQ(eersMessage, "Insufficient Space on Disk for Procedure");
    EXPECT_FALSE(Files().Exists(kCalPath));
}

TEST_F(CalibrationFile, AnExistingFileIsReadAndClosed) {
    Files().PutFile(kCalPath, DistinctBytes() + "trailing");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(record, Distinct());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(CalibrationFile, WithoutTheKeyboardInterceptTheQuestionNeverAppears) {
    CalibrationRecord pending = CalibrationRecord::Defaults();
    pending.levels[0].ticksPerSecond = 1'280'000;
    Files().PutFile(kCalPath, Bytes(pending.Serialize()));
    EXPECT_EQ(Load(false), std::nullopt);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(record.KeyboardAnswer(), timebase::kKeyboardDirect);
    // In memory only: the file keeps 000Fh until the next save writes 0000h.
    EXPECT_EQ(Files().FileBytes(kCalPath)[60], '\x0F');
    ASSERT_TRUE(Run([&] { EXPECT_TRUE(timebase::SaveCalibration(dos, kCalPath, record)); }));
    EXPECT_EQ(Files().FileBytes(kCalPath).substr(60, 2), std::string("\x00\x00", 2));
}

TEST_F(CalibrationFile, LeavingTheKeyboardQuestionEndsTheProgram) {
    EXPECT_EQ(Load(true, timebase::kKeyboardNotAsked), 0);
    EXPECT_EQ(questions, 1);
}

TEST_F(CalibrationFile, AnOpenErrorOtherThanNotFoundIsReportedAndEnds) {
    Files().PutFile(kCalPath, DistinctBytes());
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
    const char* key;
    int exitCode;
};

class CriticalAtStartUp : public CalibrationFile, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CriticalAtStartUp, CancelEndsWith0AbortWith2AndNothingStaysOpen) {
    Files().PutFile(kCalPath, DistinctBytes());
    Files().DriveNotReady(SimCall::Read);
    m.Type(GetParam().key);
    EXPECT_EQ(Load(), GetParam().exitCode);
    EXPECT_EQ(Files().OpenHandles(), 0);
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
}

TEST_P(CriticalAtStartUp, DuringTheOpen) {
    Files().PutFile(kCalPath, DistinctBytes());
    Files().DriveNotReady(SimCall::Open);
    m.Type(GetParam().key);
    EXPECT_EQ(Load(), GetParam().exitCode);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, CriticalAtStartUp,
                         ::testing::Values(ChoiceCase{"Cancel", "c", 0}, ChoiceCase{"Abort", "a", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationFile, RetryAfterAGeneralFailureLoadsAsUsual) {
    Files().PutFile(kCalPath, DistinctBytes());
    Files().GeneralFailure(SimCall::Read);
    m.Type("r");
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(record, Distinct());
}

TEST_F(CalibrationFile, ADiskFullWhileCreatingLeavesNoFileBehind) {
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
    stored.levels[1] = {40'960'000, 2'441'406, 140'000};
    stored.keyboardAnswer = timebase::kKeyboardDirect;
    Files().PutFile(kCalPath, Bytes(stored.Serialize()) + "extra bytes");
    const std::string before = Files().FileBytes(kCalPath);

    CalibrationRecord updated = stored;
    updated.SetLevel(Precision::Low, {1'280'000, 78'125'000, 150'000});
    bool saved = false;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, updated); }));
    EXPECT_TRUE(saved);
    const std::string after = Files().FileBytes(kCalPath);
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
    bool saved = true;
    ASSERT_TRUE(Run([&] { saved = timebase::SaveCalibration(dos, kCalPath, CalibrationRecord::Defaults()); }));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(CapturedEers());
    EXPECT_EQ(eersMessage.substr(0, 18), "Sharing Violation ");
    EXPECT_EQ(Files().FileBytes(kCalPath), DistinctBytes());
}

}  // namespace
