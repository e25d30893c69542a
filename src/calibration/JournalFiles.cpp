#include "calibration/JournalFiles.h"

#include <array>


namespace calibration {

namespace {


// DOS errors an open at start-up meets.
constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33,
                   kFileExists = 80;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t JournalChecksum(std::string_view bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) c = kCrcTable[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string JournalPath(std::string_view base, int n) {
    std::string path(base);
    if (n <= 0 || path.size() < 2) return path;
    path[path.size() - 2] = static_cast<char>('0' + n / 10 % 10);
    path[path.size() - 1] = static_cast<char>('0' + n % 10);
    return path;
}

std::string_view JournalFileName(std::string_view path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

HeldJournal CreateJournalFile(pc::DosServices& dos, std::string_view base) {
    HeldJournal held;
    if (base.empty()) return held;
    for (int n = 1; n <= kJournalNames; ++n) {
        std::string path = JournalPath(base, n);
        // Created read and write, and held against every other open.
        const pc::DosResult created = dos.CreateNew(path.c_str(), 0);
        if (created.ok) {
            held.handle = static_cast<uint16_t>(created.value);
            held.path = std::move(path);
            return held;
        }
        // A name taken (by a journal open or left behind) is passed by;
        // any other failure ends the search.
        if (dos.ExtendedError().code != kFileExists) break;
    }
    return held;
}

void RemoveJournalFile(pc::DosServices& dos, HeldJournal& held) {
    if (held.path.empty()) return;
    // Deleted while held where the DOS allows it; otherwise closed first.
    const bool deleted = held.handle.has_value() && dos.Delete(held.path.c_str()).ok;
    CloseJournalFile(dos, held);
    if (!deleted) (void)dos.Delete(held.path.c_str());
    held.path.clear();
}

void CloseJournalFile(pc::DosServices& dos, HeldJournal& held) {
    if (held.handle) (void)dos.Close(*held.handle);
    held.handle.reset();
}

FoundJournal OpenFoundJournal(pc::DosServices& dos, const std::string& path) {
    FoundJournal found;
    const pc::DosResult opened = dos.Open(path.c_str(), pc::kAccessReadWriteDenyAll);
    if (opened.ok) {
        found.found = JournalFound::Opened;
        found.held = HeldJournal{static_cast<uint16_t>(opened.value), path};
        return found;
    }
    found.error = dos.ExtendedError().code;
    switch (found.error) {
    case kFileNotFound:
    case kPathNotFound: found.found = JournalFound::None; break;
    case kSharingViolation:
    case kLockViolation: found.found = JournalFound::Held; break;
    default: found.found = JournalFound::Refused; break;
    }
    return found;
}

std::string RefusalText(uint16_t error) {
    // A directory, a link, a device or a file without read and write permission.
    if (error == kAccessDenied) return "it is not a file, or may not be read and written";
    return "DOS error " + std::to_string(error);
}

}  // namespace calibration
