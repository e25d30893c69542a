// The checked DOS calls on the simulated machine: outcomes, reports, the
// critical-error choices, and writes that never leave a partial record.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "DosIoFixture.h"

namespace dosio_test {
namespace {

namespace keys = pc::keys;
using dosio::CallOutcome;
using pc::sim::SimCall;

// EERS value cells (box rows 3..8 at box column 23 -> screen rows 10..15, column 25).
constexpr int kFunctionRow = 10, kFileRow = 11, kLocusRow = 12, kClassRow = 13, kMessageRow = 14;
constexpr int kValueColumn = 25;
// CERS title row.
constexpr int kCersTitleRow = 9;

class DosCalls : public DosIoFixture {
protected:
    // A copy of the report taken while it is on the screen, since the key that follows closes it.
    // If the script never reaches the capture, shown stays false and the texts stay empty.
    struct Eers {
        bool shown = false;
        std::string function, file, locus, errorClass, message;
    };
    // Captures the EERS if it is up when the script reaches this point.
    void CaptureEers(Eers& eers) {
        // The step is only queued here and fills eers later, during Run, so the caller's variable
        // must still exist then. Queue it before the key that closes the report, or the report
        // will be gone when it is read.
        m.Call([this, &eers] {
            eers.shown = Cells(8, 24, 31) == "Extended Error Reporting System";
            // The widths cut longer texts, so the tests compare against shortened ones such as
            // "36H - Get Free D" and "Out of Re".
            eers.function = Cells(kFunctionRow, kValueColumn, 16);
            eers.file = Cells(kFileRow, kValueColumn, 8);
            eers.locus = Cells(kLocusRow, kValueColumn, 12);
            eers.errorClass = Cells(kClassRow, kValueColumn, 9);
            eers.message = Cells(kMessageRow, kValueColumn, 40);
        });
    }
    // Reads the screen as it is at that moment, so it tells something only from inside a script
    // step that runs while the call is waiting for a choice.
    bool CersUp() { return Cells(kCersTitleRow, 24, 31) == "Critical Error Reporting System"; }

    // Opens with reporting off and outside Run, since a successful open needs no keys. A failure
    // is recorded but does not stop the test, which then goes on with whatever handle it was
    // given.
    uint16_t OpenLap() {
        uint16_t handle = 0;
        EXPECT_EQ(dos.OpenFile(kLapPath, pc::kAccessReadWriteDenyAll, handle, false), CallOutcome::Ok);
        return handle;
    }
};

TEST_F(DosCalls, AMissingFileWithReportingOffFailsQuietlyWithCode2) {
    uint16_t handle = 0;
    CallOutcome outcome = CallOutcome::Ok;
    // Nothing is queued, so a report waiting for a key could not be answered and Run would not
    // succeed.
    ASSERT_TRUE(Run([&] { outcome = dos.OpenFile(kCalPath, pc::kAccessReadWriteDenyAll, handle, false); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
    EXPECT_EQ(dos.LastErrorCode(), 2);
    // The DOS function number is in the high byte, 3Dh for Open File, and the access mode passed
    // to the call is in the low byte.
    EXPECT_EQ(dos.LastFunction(), 0x3D92);
}

TEST_F(DosCalls, AMissingFileWithReportingShowsOpenFileNotFound) {
    Eers eers;
    // The capture comes first and the Enter after it closes the report, which lets OpenFile return
    // to the test.
    CaptureEers(eers);
    m.Key(keys::kEnter);
    uint16_t handle = 0;
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.OpenFile(kCalPath, pc::kAccessReadWriteDenyAll, handle); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
    ASSERT_TRUE(eers.shown);
    EXPECT_EQ(eers.function, "3DH - Open File ");
    EXPECT_EQ(eers.file, "HX16.CAL");
    EXPECT_EQ(eers.locus, "Block Device");
    EXPECT_EQ(eers.errorClass, "Not Found");
    EXPECT_EQ(eers.message.substr(0, 15), "File Not Found ");
}

TEST_F(DosCalls, AShortWriteIsUndoneAndReportedAsDiskFull) {
    const std::string old(100, 'a');
    Files().PutFile(kLapPath, old);
    const uint16_t handle = OpenLap();
    uint32_t position = 0;
    // The write has to start at the end of the file: what is tested is that an append which stores
    // too little leaves the old 100 bytes and nothing more.
    ASSERT_EQ(dos.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position), CallOutcome::Ok);
    Files().ShortWrite(60);

    Eers eers;
    CaptureEers(eers);
    m.Key(keys::kEnter);
    const std::array<uint8_t, 64> record{};
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.WriteFile(handle, record.data(), 64); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
    EXPECT_EQ(dos.LastErrorCode(), 39);
    ASSERT_TRUE(eers.shown);
    EXPECT_EQ(eers.function, "40H - Write File");
    EXPECT_EQ(eers.message.substr(0, 10), "Disk Full ");
    EXPECT_EQ(Files().FileBytes(kLapPath), old);
    // The file pointer is where the write began: a later record lands right.
    ASSERT_EQ(dos.MoveFilePointer(handle, 0, pc::SeekOrigin::Current, position), CallOutcome::Ok);
    // If the pointer had stayed behind the bytes that were cut off, the next record would leave a
    // gap after byte 100.
    EXPECT_EQ(position, 100u);
    EXPECT_EQ(dos.CloseFile(handle), CallOutcome::Ok);
    EXPECT_EQ(Files().OpenHandles(), 0);
}

TEST_F(DosCalls, ADiskThatFillsDuringAnAppendKeepsTheFileAndItsSpace) {
    Files().PutFile(kLapPath, "header");
    const uint16_t handle = OpenLap();
    uint32_t position = 0;
    ASSERT_EQ(dos.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position), CallOutcome::Ok);
    // Less than the 64 bytes of the record, so it cannot fit. Finding 30 bytes free again
    // afterwards shows that no space stays taken by a part of it.
    Files().SetFreeSpace(30);
    m.Key(keys::kEsc);
    const std::string record(64, 'r');
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.WriteFile(handle, record.data(), 64); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
    EXPECT_EQ(Files().FileBytes(kLapPath), "header");
    EXPECT_EQ(Files().FreeSpace(), 30u);
    dos.CloseFile(handle);
}

TEST_F(DosCalls, CancelDuringAReadReturnsCancelledWithoutAReport) {
    Files().PutFile(kLapPath, "lap data");
    const uint16_t handle = OpenLap();
    Files().DriveNotReady(SimCall::Read);
    bool cersShown = false;
    m.Call([&] { cersShown = CersUp(); });
    m.Type("c");
    // Taken before the call, so that comparing it afterwards shows the critical-error box put back
    // what it had covered.
    const std::string before = m.Dump();
    std::array<char, 16> buffer{};
    // Starts at a value the call would not return, so the 0 checked below must have been set by
    // ReadFile.
    uint16_t got = 99;
    CallOutcome outcome = CallOutcome::Ok;
    // With a report, the script would run out while the EERS waited.
    ASSERT_TRUE(Run([&] { outcome = dos.ReadFile(handle, buffer.data(), 16, got); }));
    EXPECT_TRUE(cersShown);
    EXPECT_EQ(outcome, CallOutcome::Cancelled);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(m.Dump(), before);
    EXPECT_EQ(dos.CloseFile(handle), CallOutcome::Ok);
}

TEST_F(DosCalls, AGeneralFailureFollowedByRetryContinuesAsIfNothingHappened) {
    Files().PutFile(kLapPath, "lap data");
    const uint16_t handle = OpenLap();
    Files().GeneralFailure(SimCall::Read, 1);
    bool cersShown = false;
    m.Call([&] { cersShown = CersUp(); });
    m.Type("r");
    std::array<char, 16> buffer{};
    uint16_t got = 0;
    // Starts as Failed so that Ok can come only from the call itself.
    CallOutcome outcome = CallOutcome::Failed;
    ASSERT_TRUE(Run([&] { outcome = dos.ReadFile(handle, buffer.data(), 16, got); }));
    EXPECT_TRUE(cersShown);
    EXPECT_EQ(outcome, CallOutcome::Ok);
    // Eight bytes for a request of sixteen is still Ok: a read that meets the end of the file is
    // short, not failed, unlike a short write.
    EXPECT_EQ(std::string(buffer.data(), got), "lap data");
    // One attempt that failed and the one repeated after the choice.
    EXPECT_EQ(Files().Attempts(SimCall::Read), 2);
    // The choice was cleared: the next call is a plain Ok.
    EXPECT_EQ(dos.CloseFile(handle), CallOutcome::Ok);
}

TEST_F(DosCalls, RetryOnAStillProtectedDiskBringsTheScreenBackAndTheLastChoiceCounts) {
    Files().PutFile(kLapPath, "x");
    const uint16_t handle = OpenLap();
    Files().WriteProtected(SimCall::Write, 3);
    // Counts how often the box is up when a choice is due. The fault lasts longer than the single
    // retry, so the second attempt fails too and the box must be there again for the "c".
    int screens = 0;
    m.Call([&] { screens += CersUp(); }).Type("r");
    m.Call([&] { screens += CersUp(); }).Type("c");
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.WriteFile(handle, "yz", 2); }));
    EXPECT_EQ(screens, 2);
    EXPECT_EQ(outcome, CallOutcome::Cancelled);
    EXPECT_EQ(Files().FileBytes(kLapPath), "x");
    dos.CloseFile(handle);
}

TEST_F(DosCalls, AbortEndsTheProgramWithCode2AndClosesWhatWasOpen) {
    Files().PutFile(kLapPath, "abc");
    const uint16_t handle = OpenLap();
    uint32_t position = 0;
    ASSERT_EQ(dos.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position), CallOutcome::Ok);
    // Two bytes reach the file, then the disk fails.
    Files().PartialWriteFault(2, pc::CriticalErrorInfo{pc::sim::CriticalDiskInfo(true, pc::sim::kAreaData), 2, 10});
    m.Type("a");
    // WriteFile does not come back after this choice, so the test looks at the exit code in place
    // of an outcome.
    const auto code = RunForExit([&] { static_cast<void>(dos.WriteFile(handle, "defg", 4)); });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 2);
    EXPECT_EQ(Files().OpenHandles(), 0);
    // The two bytes already stored are removed before the program ends, so even an abort leaves no
    // partial record.
    EXPECT_EQ(Files().FileBytes(kLapPath), "abc");
}

TEST_F(DosCalls, CancelPartWayThroughAWriteCutsTheFileBack) {
    Files().PutFile(kLapPath, "abc");
    const uint16_t handle = OpenLap();
    uint32_t position = 0;
    ASSERT_EQ(dos.MoveFilePointer(handle, 0, pc::SeekOrigin::End, position), CallOutcome::Ok);
    Files().PartialWriteFault(3, pc::CriticalErrorInfo{pc::sim::CriticalDiskInfo(true, pc::sim::kAreaData), 2, 10});
    m.Type("c");
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.WriteFile(handle, "defgh", 5); }));
    EXPECT_EQ(outcome, CallOutcome::Cancelled);
    // Three bytes, "def", had reached the file before the choice and are cut off again.
    EXPECT_EQ(Files().FileBytes(kLapPath), "abc");
    // Retry after the same fault completes the record.
    Files().PartialWriteFault(3, pc::CriticalErrorInfo{pc::sim::CriticalDiskInfo(true, pc::sim::kAreaData), 2, 10});
    m.Type("r");
    // The pointer is not moved between the two writes, so this one relies on the cancelled write
    // having put it back to 3. The retry then writes the record from its start; going on from
    // where the fault struck would give "abcdefdefgh".
    ASSERT_TRUE(Run([&] { outcome = dos.WriteFile(handle, "defgh", 5); }));
    EXPECT_EQ(outcome, CallOutcome::Ok);
    EXPECT_EQ(Files().FileBytes(kLapPath), "abcdefgh");
    dos.CloseFile(handle);
}

TEST_F(DosCalls, AbortWithReportingOffComesBackToTheCaller) {
    // The file must exist, so that the drive fault is the only reason for the open to fail.
    Files().PutFile(kCalPath, "");
    Files().DriveNotReady(SimCall::Open);
    m.Type("a");
    uint16_t handle = 0;
    CallOutcome outcome = CallOutcome::Ok;
    // The last argument decides what an abort does: with false the caller gets Aborted and goes
    // on, while the write above, made without it, ended the program.
    ASSERT_TRUE(Run([&] { outcome = dos.OpenFile(kCalPath, pc::kAccessReadWriteDenyAll, handle, false); }));
    EXPECT_EQ(outcome, CallOutcome::Aborted);
}

TEST_F(DosCalls, AFailWithoutAHandlerIsReportedAsFailInInterrupt24h) {
    // With an empty handler nobody is asked for a choice and the failure goes straight back to the
    // call. The Esc queued below therefore answers the error report and not a critical-error box.
    m.SetCriticalErrorHandler(pc::CriticalErrorHandler{});
    Files().PutFile(kLapPath, "x");
    const uint16_t handle = OpenLap();
    Files().GeneralFailure(SimCall::Read);
    Eers eers;
    CaptureEers(eers);
    m.Key(keys::kEsc);
    std::array<char, 4> buffer{};
    uint16_t got = 0;
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.ReadFile(handle, buffer.data(), 4, got); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
    EXPECT_EQ(eers.message.substr(0, 22), "Fail in Interrupt 24h ");
    dos.CloseFile(handle);
}

TEST_F(DosCalls, ASecondDenyAllOpenIsASharingViolation) {
    Files().PutFile(kLapPath, "x");
    uint16_t first = OpenLap();
    uint16_t second = 0;
    EXPECT_EQ(dos.OpenFile(kLapPath, pc::kAccessReadWriteDenyAll, second, false), CallOutcome::Failed);
    EXPECT_EQ(dos.LastErrorCode(), 32);
    // Asking only to read does not help, because the first open denies every other access. Once it
    // is closed, two readers that each deny only writing can share the file.
    EXPECT_EQ(dos.OpenFile(kLapPath, pc::kAccessReadDenyWrite, second, false), CallOutcome::Failed);
    dos.CloseFile(first);
    ASSERT_EQ(dos.OpenFile(kLapPath, pc::kAccessReadDenyWrite, first, false), CallOutcome::Ok);
    EXPECT_EQ(dos.OpenFile(kLapPath, pc::kAccessReadDenyWrite, second, false), CallOutcome::Ok);
    dos.CloseFile(first);
    dos.CloseFile(second);
}

struct SpaceCase {
    uint32_t free;
    uint32_t needed;
    bool passes;
};

// Adds the table values to the DosCalls helpers, so one test body runs once for each row of the
// list below.
class DiskSpace : public DosCalls, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(DiskSpace, BelowTheNeedIsCode249ShownAgainstGetFreeDiskSpace) {
    Files().SetFreeSpace(GetParam().free);
    Eers eers;
    CaptureEers(eers);
    m.Key(keys::kEnter);
    bool passed = false;
    ASSERT_TRUE(Run([&] { passed = dos.CheckDiskSpace(GetParam().needed); }));
    EXPECT_EQ(passed, GetParam().passes);
    // The report must appear exactly when the check fails. When the space is enough, nothing fills
    // eers and the queued Enter has nothing to close.
    EXPECT_EQ(eers.shown, !GetParam().passes);
    if (!GetParam().passes) {
        EXPECT_EQ(eers.function, "36H - Get Free D");
        EXPECT_EQ(eers.message, "Insufficient Space on Disk for Procedure");
        EXPECT_EQ(eers.errorClass, "Out of Re");
    }
}

// The first two rows fix the limit: free space equal to the need is enough, and one byte less is
// not. The last two show that 65,536 free bytes pass a need of 100,000, while 65,535 do not.
INSTANTIATE_TEST_SUITE_P(Cases, DiskSpace,
                         ::testing::Values(SpaceCase{1'103, 1'104, false}, SpaceCase{1'104, 1'104, true},
                                           SpaceCase{0, 2'050, false}, SpaceCase{65'535, 100'000, false},
                                           SpaceCase{65'536, 100'000, true}));

// Reads and writes hand Cancelled on to the caller, but here the same choice comes back as Failed.
// With only the "c" queued, a report after it would be left waiting and Run would not succeed.
TEST_F(DosCalls, FreeDiskSpaceTurnsCancelIntoFailed) {
    Files().DriveNotReady(SimCall::FreeDiskSpace);
    m.Type("c");
    uint32_t freeBytes = 0;
    CallOutcome outcome = CallOutcome::Ok;
    ASSERT_TRUE(Run([&] { outcome = dos.FreeDiskSpace(freeBytes); }));
    EXPECT_EQ(outcome, CallOutcome::Failed);
}

TEST_F(DosCalls, AnInvalidDriveIsReported) {
    Files().FailNext(SimCall::FreeDiskSpace, pc::sim::sim_errors::kInvalidDrive);
    Eers eers;
    CaptureEers(eers);
    m.Key(keys::kEnter);
    // Starts as true so that false has to come from the check. A query that fails counts as too
    // little space, but the report names the drive error and not the missing space.
    bool passed = true;
    ASSERT_TRUE(Run([&] { passed = dos.CheckDiskSpace(1'104); }));
    EXPECT_FALSE(passed);
    EXPECT_EQ(eers.message.substr(0, 14), "Invalid Drive ");
}

}  // namespace
}  // namespace dosio_test
