#include "timers/HangUpRescue.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/JournalFiles.h"
#include "dosio/CurrentFile.h"
#include "pc/Keys.h"
#include "screen/ScopedChange.h"
#include "screen/Dialogs.h"

namespace timers {

namespace {

using dosio::CallOutcome;

constexpr char kSavedNoteName[] = "HX16.SAV";
constexpr char kLineEnd[] = "\r\n";
// A note holds a few lines; anything longer is not one this program wrote.
constexpr uint16_t kLargestNote = 2'048;
constexpr size_t kLongestLine = 58;

// The box: rows 8..15, columns 9..70, the dialog colours.
constexpr int kBoxTop = 8, kBoxLeft = 9, kBoxBottom = 15, kBoxRight = 70;
constexpr uint8_t kTextColumn = 2, kFirstRow = 2;
constexpr uint8_t kBarRow = 5, kBarColumn = 25;
constexpr uint8_t kBarAttr = 0x1E;
constexpr char kContinueBar[] =
    "  C\xFF\x1F"
    "ontinue  ";
constexpr char kSecondLine[] = "when the terminal closed.";
constexpr int kBesideFiles = 9;
constexpr size_t kPathBuffer = 4'096;
// A note file that holds anything but the lines this program writes.
constexpr const char* kDamagedNote[] = {"HX16.SAV is damaged: it holds bytes that are not a note",
                                        "of this program. It is not shown, and is removed."};
constexpr uint16_t kErrorFileExists = 80;
constexpr uint16_t kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorSharingViolation = 32,
                   kErrorLockViolation = 33;

// The text without the blanks and NULs that fill its field.
std::string_view Trimmed(std::string_view text) {
    const size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// A line this program wrote: printable ASCII that fits the box in at most
// two rows.
bool PrintableLine(std::string_view line) {
    if (line.empty() || line.size() > 2 * kLongestLine) return false;
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    }
    return true;
}

// The line in rows of at most kLongestLine, broken at a blank where it
// does not fit (at the width where a word alone is longer).
std::vector<std::string> WrapNote(std::string_view line) {
    std::vector<std::string> rows;
    while (line.size() > kLongestLine) {
        size_t cut = line.rfind(' ', kLongestLine);
        if (cut == std::string_view::npos || cut == 0) cut = kLongestLine;
        rows.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    if (!line.empty()) rows.emplace_back(line);
    return rows;
}

void ShowNoteBox(screen::Input& input, const std::vector<std::string>& text) {
    const screen::WindowRecord box = screen::MakeWindow(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, screen::kDialogAttr,
                                                        screen::kDialogAttr, screen::kSingleFrame);
    std::array<screen::BoxLine, kBarRow> lines{};
    // Two or three rows from row 2; four from row 1, so the bar keeps its row.
    const uint8_t first = text.size() > 3 ? 1 : kFirstRow;
    size_t count = 0;
    for (const std::string& row : text) {
        if (count == lines.size() || first + count >= kBarRow) break;
        lines[count] = {row.c_str(), static_cast<uint8_t>(first + count), kTextColumn, screen::kDialogTitleAttr};
        ++count;
    }
    const screen::CommandBar bar{.label = kContinueBar,
                                 .row = kBarRow,
                                 .column = kBarColumn,
                                 .colourAttr = kBarAttr,
                                 .hotScan = pc::scan::kScanC};
    screen::ShowMessageBox(input, box, std::span(lines.data(), count), bar);
}

void ShowSavedBox(screen::Input& input, std::string_view line) {
    std::vector<std::string> text = WrapNote(line);
    // A line of an earlier version ends at the file's name.
    if (line.back() != '.') text.emplace_back(kSecondLine);
    ShowNoteBox(input, text);
}

// What ended the program, after "was saved to HX16.LAP".
std::string Ending(int signal) {
    // The signals the machine reports by number (Linux's numbering).
    constexpr int kHangUp = 1, kInterrupt = 2, kTerminate = 15;
    switch (signal) {
    case 0: return kSecondLine;
    case kHangUp: return "when the terminal hung up (SIGHUP).";
    case kInterrupt: return "when SIGINT interrupted the program.";
    case kTerminate: return "when SIGTERM ended the program.";
    default: return "when signal " + std::to_string(signal) + " ended the program.";
    }
}

// A record the file would not take (held by another copy, damaged, full):
// written to a new file beside it, "HX16.LAP.1" to "HX16.LAP.9", created
// exclusively. savedAs receives the new file's name.
bool FileBeside(const context::ScreenContext& context, const records::RecordFileSpec& spec,
                std::span<const uint8_t> record, std::string& savedAs) {
    dosio::DosIo& dos = context.dos;
    for (int n = 1; n <= kBesideFiles; ++n) {
        char path[kPathBuffer];
        char name[sizeof screen::SharedFlags{}.currentFileName];
        std::snprintf(path, sizeof path, "%s.%d", spec.path, n);
        std::snprintf(name, sizeof name, "%s.%d", spec.fileName, n);
        const dosio::CurrentFileScope scope(context.input.Flags(), name);
        uint16_t handle = 0;
        if (dos.CreateNewFile(path, 0, handle, false) != CallOutcome::Ok) {
            if (dos.LastErrorCode() == kErrorFileExists) continue;
            return false;
        }
        auto closeOnUnwind = screen::ScopedChange([&raw = dos.Machine().Dos(), handle] { raw.Close(handle); });
        bool written = false;
        try {
            written = dos.WriteFile(handle, record.data(), static_cast<uint16_t>(record.size())) == CallOutcome::Ok &&
                      dos.CommitFile(handle) == CallOutcome::Ok;
        } catch (const pc::TerminalClosed&) {
        }
        closeOnUnwind.Keep();
        if (dos.CloseFile(handle) != CallOutcome::Ok) written = false;
        if (!written) {
            dos.DeleteFile(path);
            return false;
        }
        savedAs = name;
        return true;
    }
    return false;
}

}  // namespace

std::string SavedNoteLine(const SavedRun& run, std::string_view fileName) {
    // The start time to the minute: "14:03" of "14:03:27.".
    const std::string_view time = Trimmed(run.startTime).substr(0, 5);
    std::string line = "The ";
    line += run.what;
    line += " of ";
    line += Trimmed(run.startDate);
    line += ' ';
    line += time;
    line += " was saved to ";
    line += fileName;
    line += ' ';
    line += Ending(run.signal);
    return line;
}

bool FileRescuedRecord(const context::ScreenContext& context, const records::RecordFileSpec& spec,
                       std::span<const uint8_t> record, const SavedRun& run) {
    records::RecordFile file(spec, context.dos, context.printer, context.input, context.separators);
    std::string savedAs = spec.fileName;
    bool filed = false;
    try {
        // No waiting for a file another copy holds: the terminal has gone.
        filed = file.Append(record, records::RecordFile::LockWait::NoWait) == records::RecordFileOutcome::Done;
    } catch (const pc::TerminalClosed&) {
        // The error screen of a file that could not be opened or written
        // waited for a user who is gone; the record goes beside the file.
    }
    if (!filed) filed = FileBeside(context, spec, record, savedAs);
    if (!filed) return false;
    // The note is a line of text per run; appended the same checked way, so
    // a second rescue before the next start adds its own line.
    std::string line = SavedNoteLine(run, savedAs) + kLineEnd;
    const records::KeptAsideBytes& aside = file.KeptAside();
    if (aside.bytes != 0) {
        // The file ended in part of a record, moved out of the way first.
        line += "The last " + std::to_string(aside.bytes) + " bytes of " + spec.fileName +
                " were not a whole record; they were moved to " + aside.fileName + kLineEnd;
    }
    const records::RecordFileSpec noteSpec{line.size(), context.paths.savedNote,     kSavedNoteName, "",
                                           nullptr,     records::RecordLayout::Lines};
    records::RecordFile note(noteSpec, context.dos, context.printer, context.input, context.separators);
    note.Append(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                records::RecordFile::LockWait::NoWait);
    return true;
}

void ShowSavedNotes(const context::ScreenContext& context) {
    dosio::DosIo& dos = context.dos;
    const char* path = context.paths.savedNote;
    std::vector<char> bytes(kLargestNote);
    uint16_t length = 0;
    {
        const dosio::CurrentFileScope name(context.input.Flags(), kSavedNoteName);
        uint16_t handle = 0;
        // No note is the usual case: not an error to show; nor is one that
        // another copy is writing or showing (it tells its own). Any other
        // failure is said, and the file left as it is.
        if (dos.OpenFile(path, pc::kAccessReadDenyWrite, handle, false) != CallOutcome::Ok) {
            const uint16_t error = dos.LastErrorCode();
            if (error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorSharingViolation ||
                error == kErrorLockViolation) {
                return;
            }
            ShowNoteBox(context.input,
                        WrapNote("HX16.SAV, the note of what was saved when the program ended, cannot be "
                                 "opened: " +
                                 calibration::RefusalText(error) + ". It is left as it is."));
            return;
        }
        const CallOutcome read = dos.ReadFile(handle, bytes.data(), kLargestNote, length);
        dos.CloseFile(handle);
        if (read != CallOutcome::Ok) return;
    }
    std::vector<std::string> lines;
    // A note that fills the buffer is longer than any this program writes.
    bool damaged = length == kLargestNote;
    const std::string_view text(bytes.data(), length);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (PrintableLine(line)) {
            lines.emplace_back(line);
        } else if (!line.empty()) {
            damaged = true;
        }
        at = end + 1;
    }
    context.input.FlushKeyboard();
    for (const std::string& line : lines) ShowSavedBox(context.input, line);
    if (damaged) ShowNoteBox(context.input, std::vector<std::string>(std::begin(kDamagedNote), std::end(kDamagedNote)));
    const dosio::CurrentFileScope name(context.input.Flags(), kSavedNoteName);
    dos.DeleteFile(path);
}

}  // namespace timers
