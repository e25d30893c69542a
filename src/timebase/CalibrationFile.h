// The calibration record and its file HX16.CAL: for each precision level the
// calibrated ticks per second, the seconds per tick every timer uses and the
// date of the calibration, plus the answer to the keyboard question. The
// file is exactly one 64-byte little-endian record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "dosio/DosCalls.h"
#include "timebase/TickSources.h"

namespace timebase {

constexpr size_t kCalibrationRecordSize = 64;
// Free space the file needs before it is created.
constexpr uint32_t kCalibrationFileSpace = 1'104;
constexpr char kCalibrationFileName[] = "HX16.CAL";

// Keyboard answers.
constexpr uint16_t kKeyboardNotAsked = 0x000F;
constexpr uint16_t kKeyboardPs2 = 0xFFFF;     // yes: the keyboard-intercept path
constexpr uint16_t kKeyboardDirect = 0x0000;  // no: the direct path

// Byte offsets in the file.
namespace calibration_offsets {
constexpr size_t kLowTicksPerSecond = 0, kLowSecondsPerTick = 8, kLowDate = 16;
constexpr size_t kMediumTicksPerSecond = 20, kMediumSecondsPerTick = 28, kMediumDate = 36;
constexpr size_t kHighTicksPerSecond = 40, kHighSecondsPerTick = 48, kHighDate = 56;
constexpr size_t kKeyboardAnswer = 60, kReserved = 62;
}  // namespace calibration_offsets

// One level's figures, written together by one calibration of that level.
struct LevelCalibration {
    uint64_t ticksPerSecond = 0;   // TickRate: ticks per second x 10,000; 0 = not calibrated
    uint64_t secondsPerTick = 0;   // TimeValue (10^-10 s), High: FineTimeValue (10^-14 s); 0 = no data
    uint32_t calibrationDate = 0;  // day number of the stop date
    bool operator==(const LevelCalibration&) const = default;
};

struct CalibrationRecord {
    std::array<LevelCalibration, 3> levels{};  // indexed by Precision
    uint16_t keyboardAnswer = 0;
    uint16_t reserved = 0;

    // All zero except the keyboard answer, 000Fh.
    static CalibrationRecord Defaults();
    // The file form, byte for byte.
    std::array<uint8_t, kCalibrationRecordSize> Serialize() const;
    // Reads length bytes (at most 64) over a zero record: a short file is read
    // as far as it goes, the rest stays zero.
    static CalibrationRecord Parse(const uint8_t* bytes, size_t length);

    uint64_t TicksPerSecond(Precision level) const { return Level(level).ticksPerSecond; }
    uint64_t SecondsPerTick(Precision level) const { return Level(level).secondsPerTick; }
    uint32_t CalibrationDate(Precision level) const { return Level(level).calibrationDate; }
    // "Not Calibrated" on the Calibrate screen: ticks per second is 0.
    bool Calibrated(Precision level) const { return TicksPerSecond(level) != 0; }
    // The timers refuse a level whose seconds per tick is 0.
    bool HasTimingData(Precision level) const { return SecondsPerTick(level) != 0; }
    uint16_t KeyboardAnswer() const { return keyboardAnswer; }
    void SetLevel(Precision level, const LevelCalibration& figures) { levels[static_cast<size_t>(level)] = figures; }
    void SetKeyboardAnswer(uint16_t answer) { keyboardAnswer = answer; }
    const LevelCalibration& Level(Precision level) const { return levels[static_cast<size_t>(level)]; }

    bool operator==(const CalibrationRecord&) const = default;
};

// Whether a level's figures can be timed with: ticks per second and seconds
// per tick agree (their product lies within 0.1% of one second) and the
// calibration date lies in the years 1600 to 3267. A level whose fields are
// all zero is not plausible either: it was never calibrated.
bool PlausibleFigures(Precision level, const LevelCalibration& figures);

// Start-up's loading of HX16.CAL, with what decides its outcome.
struct CalibrationLoad {
    const char* path = nullptr;          // the CAL data path
    bool keyInterceptAvailable = false;  // INT 15h feature byte 1 bit 4
    // Asks the keyboard question; afterwards the record's keyboard answer
    // is what the user chose (000Fh still when the question was left).
    std::function<void(CalibrationRecord&)> askKeyboardQuestion;
};

// Opens or creates the file and reads the record into record. Every failure
// is shown (Extended or Critical Error Reporting System) and ends the program
// through the DosIo's exit handler: Abort with FatalExit, everything else
// with NormalExit. The file is closed on every path. Then the keyboard
// answer rules: without the keyboard intercept the answer becomes 0000h in
// memory only; an answer of 000Fh asks the question, and one still 000Fh
// afterwards ends the program (NormalExit). The current file name becomes
// "HX16.CAL". A level whose figures are not plausible (a damaged file)
// counts as not calibrated: it is all zero in memory, while the file keeps
// its bytes until that level is calibrated again.
void LoadCalibration(dosio::DosIo& dos, screen::SharedFlags& flags, const CalibrationLoad& load,
                     CalibrationRecord& record);

// Writes the level's three fields of the record into the file and nothing
// else: under the deny-all open the record on disk is read, the level's
// fields replaced and the 64 bytes written back, so that what another copy
// of the program saved for the other levels or the keyboard answer stays
// (a short file reads as zero beyond its end and is written out in full).
// The rest of the file after 64 bytes is kept. Failures are reported; the
// file is then left as it was and the record keeps its new values. Returns
// true when written. An Abort ends the program.
bool SaveCalibration(dosio::DosIo& dos, const char* path, const CalibrationRecord& record, Precision level);
// The same for the keyboard answer alone.
bool SaveKeyboardAnswer(dosio::DosIo& dos, const char* path, const CalibrationRecord& record);

}  // namespace timebase
