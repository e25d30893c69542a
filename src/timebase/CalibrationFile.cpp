// The calibration record's file form and its loading and saving.
#include "timebase/CalibrationFile.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstring>

#include "dates/DateArithmetic.h"
#include "dosio/CurrentFile.h"

namespace timebase {

namespace {

namespace off = calibration_offsets;

// Indexed by the numeric value of Precision, so the order must stay Low, Medium, High. The bases
// are 0, 20 and 40: each level takes 20 bytes in the file, and the three together end where the
// keyboard answer begins, at 60.
constexpr std::array<size_t, 3> kLevelOffsets{off::kLowTicksPerSecond, off::kMediumTicksPerSecond,
                                              off::kHighTicksPerSecond};
// Within a level: ticks per second, seconds per tick, date.
constexpr size_t kSecondsPerTickDelta = 8, kDateDelta = 16;

// Seconds per tick is 10^14 div ticks per second (Low, Medium) or 10^18 div
// it (High): their product is one second in those units.
constexpr uint64_t kLevelSecond = 100'000'000'000'000ULL;
// Ticks per second carries a factor of 10^4. Times 10^10 units a second that makes 10^14, and
// times the 10^14 finer units of High it makes 10^18.
constexpr uint64_t kHighSecond = 1'000'000'000'000'000'000ULL;

// Replaces length bytes at offset of the file's record with the record's
// own, read-modify-write inside one deny-all open.
bool SaveFields(dosio::DosIo& dos, const char* path, const CalibrationRecord& record, size_t offset, size_t length) {
    using dosio::CallOutcome;
    uint16_t handle = 0;
    if (dos.OpenFile(path, pc::kAccessReadWriteDenyAll, handle) != CallOutcome::Ok) return false;
    std::array<uint8_t, kCalibrationRecordSize> bytes{};
    uint16_t got = 0;
    bool written = dos.ReadFile(handle, bytes.data(), kCalibrationRecordSize, got) == CallOutcome::Ok;
    if (written) {
        // The whole record is serialized so that one offset fits both arrays; only the slice asked
        // for is taken from it.
        const std::array<uint8_t, kCalibrationRecordSize> ours = record.Serialize();
        std::copy_n(ours.begin() + static_cast<std::ptrdiff_t>(offset), length,
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        // The read has moved the file pointer past the record, so without going back to 0 the
        // write would land behind the old bytes instead of over them.
        uint32_t position = 0;
        // Committed before the caller may say the calibration is saved.
        written = dos.MoveFilePointer(handle, 0, pc::SeekOrigin::Start, position) == CallOutcome::Ok &&
                  dos.WriteFile(handle, bytes.data(), kCalibrationRecordSize) == CallOutcome::Ok &&
                  dos.CommitFile(handle) == CallOutcome::Ok;
    }
    // Reached after a failed read or write too, so the deny-all open does not outlast the call. A
    // failed close alone also makes the result false.
    const bool closed = dos.CloseFile(handle) == CallOutcome::Ok;
    return written && closed;
}

}  // namespace

bool PlausibleFigures(Precision level, const LevelCalibration& figures) {
    if (figures.calibrationDate < dates::FirstJulianDay || figures.calibrationDate > dates::LastJulianDay) {
        return false;
    }
    // The product of two 64-bit fields can need up to 128 bits; in 64 bits a damaged record could
    // wrap round to a plausible value.
    const unsigned __int128 second = level == Precision::High ? kHighSecond : kLevelSecond;
    const unsigned __int128 product = static_cast<unsigned __int128>(figures.ticksPerSecond) * figures.secondsPerTick;
    // The values are unsigned, so the smaller is taken from the larger.
    const unsigned __int128 difference = product > second ? product - second : second - product;
    // The limit itself passes. For Low, 10,000,000 (1,000 ticks per second) times 10,000,000
    // (0.001 s) gives exactly 10^14; with 10,010,000 as the second figure the difference is 10^11,
    // just accepted, and with 10,010,001 it is refused.
    return difference <= second / 1'000;
}

CalibrationRecord CalibrationRecord::Defaults() {
    CalibrationRecord record;
    // The field's own initial value, 0, equals kKeyboardDirect and would pass for an answer
    // already given.
    record.keyboardAnswer = kKeyboardNotAsked;
    return record;
}

std::array<uint8_t, kCalibrationRecordSize> CalibrationRecord::Serialize() const {
    std::array<uint8_t, kCalibrationRecordSize> bytes{};
    for (size_t level = 0; level < levels.size(); ++level) {
        // Fields go to explicit offsets, not as a copy of the struct, whose padding and byte order
        // depend on the platform.
        const size_t base = kLevelOffsets[level];
        core::PutLittleEndian(bytes, base, levels[level].ticksPerSecond, 8);
        core::PutLittleEndian(bytes, base + kSecondsPerTickDelta, levels[level].secondsPerTick, 8);
        core::PutLittleEndian(bytes, base + kDateDelta, levels[level].calibrationDate, 4);
    }
    core::PutLittleEndian(bytes, off::kKeyboardAnswer, keyboardAnswer, 2);
    core::PutLittleEndian(bytes, off::kReserved, reserved, 2);
    return bytes;
}

CalibrationRecord CalibrationRecord::Parse(const uint8_t* data, size_t length) {
    std::array<uint8_t, kCalibrationRecordSize> bytes{};
    // Null data gives the zero record, and bytes past 64 are ignored. With 20 bytes only the Low
    // level is filled, and the keyboard answer reads as 0, which is kKeyboardDirect.
    if (data != nullptr) std::copy_n(data, std::min(length, kCalibrationRecordSize), bytes.begin());
    CalibrationRecord record;
    for (size_t level = 0; level < record.levels.size(); ++level) {
        const size_t base = kLevelOffsets[level];
        record.levels[level].ticksPerSecond = core::GetLittleEndian(bytes, base, 8);
        record.levels[level].secondsPerTick = core::GetLittleEndian(bytes, base + kSecondsPerTickDelta, 8);
        record.levels[level].calibrationDate =
            static_cast<uint32_t>(core::GetLittleEndian(bytes, base + kDateDelta, 4));
    }
    record.keyboardAnswer = static_cast<uint16_t>(core::GetLittleEndian(bytes, off::kKeyboardAnswer, 2));
    record.reserved = static_cast<uint16_t>(core::GetLittleEndian(bytes, off::kReserved, 2));
    return record;
}

void LoadCalibration(dosio::DosIo& dos, screen::SharedFlags& flags, const CalibrationLoad& load,
                     CalibrationRecord& record) {
    using dosio::CallOutcome;
    dosio::ExitHandler& exit = dos.Exit();
    dosio::SetCurrentFileName(flags, kCalibrationFileName);

    uint16_t handle = 0;
    const CallOutcome opened = dos.OpenFile(load.path, pc::kAccessReadWriteDenyAll, handle, false);
    if (opened == CallOutcome::Aborted) dos.Abort();
    // The steps below rely on NormalExit not returning; App's version ends by throwing
    // ProgramExit. A plain failure passes on to the error code test, since a missing file is an
    // ordinary first start.
    if (opened == CallOutcome::Cancelled) exit.NormalExit();

    if (opened == CallOutcome::Ok) {
        std::array<uint8_t, kCalibrationRecordSize> bytes{};
        uint16_t got = 0;
        if (dos.ReadFile(handle, bytes.data(), kCalibrationRecordSize, got) != CallOutcome::Ok) {
            // The handle is a bare number that no destructor closes, so it has to be closed before
            // NormalExit leaves the function.
            dos.CloseFile(handle);
            exit.NormalExit();
        }
        record = CalibrationRecord::Parse(bytes.data(), got);
    } else if (dos.LastErrorCode() != dosio::kErrorFileNotFound) {
        dos.ReportDosError(static_cast<uint16_t>(dosio::kFnOpen | pc::kAccessReadWriteDenyAll));
        exit.NormalExit();
    } else {
        // Checked before creating, so that too little space leaves no new file behind.
        if (!dos.CheckDiskSpace(kCalibrationFileSpace)) exit.NormalExit();
        if (dos.CreateNewFile(load.path, 0, handle) != CallOutcome::Ok) exit.NormalExit();
        record = CalibrationRecord::Defaults();
        const std::array<uint8_t, kCalibrationRecordSize> bytes = record.Serialize();
        if (dos.WriteFile(handle, bytes.data(), kCalibrationRecordSize) != CallOutcome::Ok ||
            dos.CommitFile(handle) != CallOutcome::Ok) {
            // An empty file would be read as a zero record at the next start,
            // with the keyboard question taken as answered: remove it so that
            // the next start creates it afresh.
            if (dos.CloseFile(handle) == CallOutcome::Ok) dos.DeleteFile(load.path);
            exit.NormalExit();
        }
    }
    // Shared by the read and the create branch, both of which arrive with the handle open.
    if (dos.CloseFile(handle) != CallOutcome::Ok) exit.NormalExit();

    for (size_t level = 0; level < record.levels.size(); ++level) {
        const auto precision = static_cast<Precision>(level);
        // In a newly created record every level is zero and fails the test, so this only puts
        // zeros over zeros.
        if (!PlausibleFigures(precision, record.Level(precision))) record.SetLevel(precision, {});
    }

    // Must come before the question: it turns "not asked" into the direct path, so the question is
    // skipped.
    if (!load.keyInterceptAvailable) record.keyboardAnswer = kKeyboardDirect;
    // Without a callback the answer stays kKeyboardNotAsked and loading still returns normally.
    if (record.keyboardAnswer == kKeyboardNotAsked && load.askKeyboardQuestion) {
        load.askKeyboardQuestion(record);
        if (record.keyboardAnswer == kKeyboardNotAsked) exit.NormalExit();
    }
}

bool SaveCalibration(dosio::DosIo& dos, const char* path, const CalibrationRecord& record, Precision level) {
    // The length is 16 + 4 = 20 bytes, both tick figures and the date; for Medium that is bytes 20
    // to 39.
    return SaveFields(dos, path, record, kLevelOffsets[static_cast<size_t>(level)], kDateDelta + 4);
}

bool SaveKeyboardAnswer(dosio::DosIo& dos, const char* path, const CalibrationRecord& record) {
    return SaveFields(dos, path, record, off::kKeyboardAnswer, 2);
}

}  // namespace timebase
