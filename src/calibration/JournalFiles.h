// What the journals of a calibration (CalibrationJournal.h) and of a timing
// run (timers/RunJournal.h) share: their names, one file for each counting
// run, created exclusively so that copies of the program on one data
// directory never share one; and the opening of those found at start-up,
// which tells a journal a running copy holds from one that cannot be opened.
// The boxes that offer them are screen/JournalBoxes.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/Machine.h"

namespace calibration {

// The check of a journal's bytes: CRC-32 (the IEEE polynomial, reflected).
uint32_t JournalChecksum(std::string_view bytes);

// The numbered names beside the one of earlier versions.
constexpr int kJournalNames = 99;
// n 0: base itself ("C:\HX16\HX16.RUN"); n 1 to kJournalNames: base with
// its last two characters replaced by n's two digits ("C:\HX16\HX16.R07").
std::string JournalPath(std::string_view base, int n);
// The name after the last directory separator ("HX16.R07").
std::string_view JournalFileName(std::string_view path);

// A journal open, read and write, held deny-all by this program.
struct HeldJournal {
    std::optional<uint16_t> handle;
    std::string path;
};
// Creates the first numbered name that does not exist yet, exclusively;
// nothing held when none can be created.
HeldJournal CreateJournalFile(pc::DosServices& dos, std::string_view base);
// Deletes the held journal's file (while it is still held, so no other copy
// can open it in between), then closes it; a file already gone is no fault.
void RemoveJournalFile(pc::DosServices& dos, HeldJournal& held);
// Closes it and leaves the file as it stands.
void CloseJournalFile(pc::DosServices& dos, HeldJournal& held);

// A journal found at start-up, opened read and write, deny-all.
enum class JournalFound : uint8_t {
    Opened,
    None,     // no file of that name
    Held,     // a copy of the program still running holds it
    Refused,  // there, but it cannot be opened (error says why)
};
struct FoundJournal {
    JournalFound found = JournalFound::None;
    HeldJournal held;
    uint16_t error = 0;  // Refused: the DOS error
};
FoundJournal OpenFoundJournal(pc::DosServices& dos, const std::string& path);
// Why the file could not be opened, for the box: "it is not a file, or
// may not be read and written" (a directory, a link, a device, no
// permission), else the DOS error's number.
std::string RefusalText(uint16_t error);

}  // namespace calibration
