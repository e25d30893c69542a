#include "calibration/JournalFiles.h"

#include <array>
#include <vector>

#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/Screen.h"

namespace calibration {

namespace {

constexpr uint8_t kBarAttr = 0x1E;
constexpr char kContinueBar[] =
    "  C\xFF\x1F"
    "ontinue  ";
constexpr char kDiscardBar[] =
    "  D\xFF\x1F"
    "iscard  ";
constexpr char kOkBar[] =
    "  O\xFF\x1F"
    "k  ";
constexpr char kKeepBar[] =
    "  K\xFF\x1F"
    "eep  ";
constexpr char kYesBar[] =
    "  Y\xFF\x1F"
    "es  ";
constexpr char kNoBar[] =
    "  N\xFF\x1F"
    "o  ";
constexpr uint8_t kScanK = 0x25;

// DOS errors an open at start-up meets.
constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33,
                   kFileExists = 80;

screen::WindowRecord JournalBox(const JournalBoxLayout& layout, pc::Cell* save) {
    return screen::MakeWindow(layout.top, layout.left, layout.bottom, layout.right, screen::kDialogAttr,
                              screen::kDialogAttr, screen::kSingleFrame, save);
}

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

const JournalBars kContinueOrDiscard{kContinueBar, pc::scan::kScanC, kDiscardBar, pc::scan::kScanD};
const JournalBars kDiscardOrKeep{kDiscardBar, pc::scan::kScanD, kKeepBar, kScanK};
const JournalBars kYesOrNo{kYesBar, pc::scan::kScanY, kNoBar, pc::scan::kScanN};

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

void SayInJournalBox(screen::Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines) {
    std::vector<screen::BoxLine> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
        rows.push_back(
            {lines[i], static_cast<uint8_t>(layout.firstRow + i), layout.textColumn, screen::kDialogTitleAttr});
    }
    const screen::CommandBar ok{.label = kOkBar,
                                .row = layout.barRow,
                                .column = layout.okColumn,
                                .colourAttr = kBarAttr,
                                .hotScan = pc::scan::kScanO};
    screen::ShowMessageBox(input, JournalBox(layout, nullptr), rows, ok);
}

JournalChoice ChooseInJournalBox(screen::Input& input, const JournalBoxLayout& layout,
                                 std::span<const char* const> lines, const JournalBars& choices) {
    screen::Screen& screen = input.GetScreen();
    std::vector<pc::Cell> save(screen::SaveCells(layout.top, layout.left, layout.bottom, layout.right, true));
    const screen::WindowRecord box = JournalBox(layout, save.data());
    screen.OpenWindow(box, true, 0x00);
    for (size_t i = 0; i < lines.size(); ++i) {
        screen.PutString(lines[i], &box, static_cast<uint8_t>(layout.firstRow + i), layout.textColumn,
                         screen::kDialogTitleAttr, screen::kDialogMono);
    }
    std::array<screen::CommandBar, 2> bars{};
    const char* labels[2] = {choices.first, choices.second};
    const uint8_t columns[2] = {layout.continueColumn, layout.discardColumn};
    const uint8_t scans[2] = {choices.firstScan, choices.secondScan};
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i].label = labels[i];
        bars[i].window = &box;
        bars[i].row = layout.barRow;
        bars[i].column = columns[i];
        bars[i].colourAttr = kBarAttr;
        bars[i].hotScan = scans[i];
        bars[i].letterHotKey = true;
        bars[i].enabled = true;
    }
    screen::CommandBarPanel panel(input, bars);
    panel.DrawAll();
    input.FlushKeyboard();
    JournalChoice choice = JournalChoice::First;
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        const int fired = panel.Handle(event);
        if (fired == 0) break;
        if (fired == 1) {
            choice = JournalChoice::Second;
            break;
        }
        if (!event.IsMouse() && event.key == pc::keys::kEsc) {
            choice = JournalChoice::Escape;
            break;
        }
        if (!event.IsMouse() && pc::keys::ScanOf(event.key) == pc::scan::kScanEnter) break;
    }
    screen.RestoreArea(box, true);
    return choice;
}

}  // namespace calibration
