#include "timers/HangUpRescue.h"

#include <array>
#include <string>
#include <vector>

#include "dosio/CurrentFile.h"
#include "pc/Keys.h"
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
constexpr char kContinueBar[] = "  C\xFF\x1F" "ontinue  ";
constexpr char kSecondLine[] = "when the terminal closed.";

// The text without the blanks and NULs that fill its field.
std::string_view Trimmed(std::string_view text) {
    const size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool PrintableLine(std::string_view line) {
    if (line.empty() || line.size() > kLongestLine) return false;
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

void ShowSavedBox(screen::Input& input, const std::string& line) {
    const screen::WindowRecord box = screen::MakeWindow(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, screen::kDialogAttr,
                                                        screen::kDialogAttr, screen::kSingleFrame);
    const screen::BoxLine lines[] = {
        {line.c_str(), kFirstRow, kTextColumn, screen::kDialogTitleAttr},
        {kSecondLine, static_cast<uint8_t>(kFirstRow + 1), kTextColumn, screen::kDialogTitleAttr},
    };
    screen::CommandBar bar;
    bar.label = kContinueBar;
    bar.row = kBarRow;
    bar.column = kBarColumn;
    bar.colourAttr = kBarAttr;
    bar.hotScan = pc::scan::kScanC;
    screen::ShowMessageBox(input, box, lines, bar);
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
    return line;
}

bool FileRescuedRecord(const calibration::ScreenContext& context, const RecordFileSpec& spec,
                       std::span<const uint8_t> record, const SavedRun& run) {
    RecordFile file(spec, context.dos, context.printer, context.input, context.separators);
    if (file.Append(record) != RecordFileOutcome::Done) return false;
    // The note is a line of text per run; appended the same checked way, so
    // a second rescue before the next start adds its own line.
    const std::string line = SavedNoteLine(run, spec.fileName) + kLineEnd;
    const RecordFileSpec noteSpec{line.size(), context.paths.savedNote, kSavedNoteName, ""};
    RecordFile note(noteSpec, context.dos, context.printer, context.input, context.separators);
    note.Append(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    return true;
}

void ShowSavedNotes(const calibration::ScreenContext& context) {
    dosio::DosIo& dos = context.dos;
    const char* path = context.paths.savedNote;
    std::vector<char> bytes(kLargestNote);
    uint16_t length = 0;
    {
        const dosio::CurrentFileScope name(context.input.Flags(), kSavedNoteName);
        uint16_t handle = 0;
        // No note is the usual case: not an error to show.
        if (dos.OpenFile(path, pc::kAccessReadDenyWrite, handle, false) != CallOutcome::Ok) return;
        const CallOutcome read = dos.ReadFile(handle, bytes.data(), kLargestNote, length);
        dos.CloseFile(handle);
        if (read != CallOutcome::Ok) return;
    }
    std::vector<std::string> lines;
    const std::string_view text(bytes.data(), length);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (PrintableLine(line)) lines.emplace_back(line);
        at = end + 1;
    }
    context.input.FlushKeyboard();
    for (const std::string& line : lines) ShowSavedBox(context.input, line);
    const dosio::CurrentFileScope name(context.input.Flags(), kSavedNoteName);
    dos.DeleteFile(path);
}

}  // namespace timers
