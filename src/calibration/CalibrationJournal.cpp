#include "calibration/CalibrationJournal.h"

#include <array>
#include <charconv>
#include <vector>

#include "dates/DateArithmetic.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"

namespace calibration {

namespace {

constexpr std::string_view kHeading = "HX16 CALIBRATION JOURNAL 1";
constexpr uint16_t kLargestJournal = 512;
// The boot and monotonic clocks are read one after the other.
constexpr int64_t kSleepTolerance = 1'000'000;

constexpr const char* kLevelName[3] = {"Low", "Medium", "High"};

// The boxes: rows 8..15, columns 8..71, the dialog colours.
constexpr JournalBoxLayout kBox{.top = 8, .left = 8, .bottom = 15, .right = 71, .textColumn = 3, .firstRow = 2,
                                .barRow = 5, .continueColumn = 14, .discardColumn = 38, .okColumn = 29};
constexpr uint8_t kBarAttr = 0x1E;
constexpr char kContinueBar[] = "  C\xFF\x1F" "ontinue  ";
constexpr char kDiscardBar[] = "  D\xFF\x1F" "iscard  ";
constexpr char kOkBar[] = "  O\xFF\x1F" "k  ";

bool ParseNumber(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseSigned(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        const size_t end = line.find(' ', at);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > at) words.push_back(line.substr(at, stop - at));
        at = stop;
    }
    return words;
}

// "A Low Precision Calibration started 23 DEC 2026 12:00:05"
std::string Described(const CalibrationJournal& journal, const core::Separators& separators) {
    const dates::DateRecord date = dates::DateFromJulianDay(journal.start.day);
    std::string text = "A ";
    text += kLevelName[static_cast<int>(journal.level)];
    text += " Precision Calibration started ";
    text += dates::DayText(date.day).c_str();
    text += ' ';
    text += dates::MonthAbbreviation(date.month);
    text += ' ';
    text += dates::YearText(date.year).c_str();
    text += ' ';
    text += core::FormatClockTime(journal.start.hours, journal.start.minutes, journal.start.seconds, separators)
                .c_str();
    return text;
}

screen::WindowRecord JournalBox(const JournalBoxLayout& layout, pc::Cell* save) {
    return screen::MakeWindow(layout.top, layout.left, layout.bottom, layout.right, screen::kDialogAttr,
                              screen::kDialogAttr, screen::kSingleFrame, save);
}

void SayCannotContinue(screen::Input& input, const std::string& first, const char* second) {
    const char* lines[] = {first.c_str(), second};
    SayInJournalBox(input, kBox, lines);
}

// Continue (true) or Discard (false); Escape discards, Enter continues.
bool AskContinue(screen::Input& input, const std::string& first) {
    const char* lines[] = {first.c_str(), "is still counting."};
    return AskInJournalBox(input, kBox, lines);
}

}  // namespace

void SayInJournalBox(screen::Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines) {
    std::vector<screen::BoxLine> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
        rows.push_back({lines[i], static_cast<uint8_t>(layout.firstRow + i), layout.textColumn,
                        screen::kDialogTitleAttr});
    }
    const screen::CommandBar ok{.label = kOkBar, .row = layout.barRow, .column = layout.okColumn,
                                 .colourAttr = kBarAttr, .hotScan = pc::scan::kScanO};
    screen::ShowMessageBox(input, JournalBox(layout, nullptr), rows, ok);
}

bool AskInJournalBox(screen::Input& input, const JournalBoxLayout& layout, std::span<const char* const> lines) {
    screen::Screen& screen = input.GetScreen();
    std::vector<pc::Cell> save(screen::SaveCells(layout.top, layout.left, layout.bottom, layout.right, true));
    const screen::WindowRecord box = JournalBox(layout, save.data());
    screen.OpenWindow(box, true, 0x00);
    for (size_t i = 0; i < lines.size(); ++i) {
        screen.PutString(lines[i], &box, static_cast<uint8_t>(layout.firstRow + i), layout.textColumn,
                         screen::kDialogTitleAttr, screen::kDialogMono);
    }
    std::array<screen::CommandBar, 2> bars{};
    const char* labels[2] = {kContinueBar, kDiscardBar};
    const uint8_t columns[2] = {layout.continueColumn, layout.discardColumn};
    const uint8_t scans[2] = {pc::scan::kScanC, pc::scan::kScanD};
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
    bool continuing = true;
    for (;;) {
        const screen::InputEvent event = input.WaitInput(screen::WaitMode::Wait);
        const int fired = panel.Handle(event);
        if (fired == 0) break;
        if (fired == 1 || (!event.IsMouse() && event.key == pc::keys::kEsc)) {
            continuing = false;
            break;
        }
        if (!event.IsMouse() && pc::keys::ScanOf(event.key) == pc::scan::kScanEnter) break;
    }
    screen.RestoreArea(box, true);
    return continuing;
}

std::string FormatJournal(const CalibrationJournal& j) {
    std::string text(kHeading);
    text += "\r\nLEVEL " + std::to_string(static_cast<int>(j.level));
    text += "\r\nRAW " + std::to_string(j.startRaw);
    text += "\r\nBOOT " + j.bootId;
    text += "\r\nSTART " + std::to_string(j.start.day) + ' ' + std::to_string(j.start.hours) + ' ' +
            std::to_string(j.start.minutes) + ' ' + std::to_string(j.start.seconds);
    text += "\r\nCOUNT " + std::to_string(j.startCount);
    text += "\r\nCOUNTER " + std::to_string(j.startCounter);
    text += "\r\nSLEPT " + std::to_string(j.slept);
    text += "\r\n";
    return text;
}

std::optional<CalibrationJournal> ParseJournal(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    if (lines.size() != 8 || lines[0] != kHeading) return std::nullopt;
    CalibrationJournal j;
    uint64_t level = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    const std::vector<std::string_view> levelWords = Words(lines[1]), rawWords = Words(lines[2]),
                                        bootWords = Words(lines[3]), startWords = Words(lines[4]),
                                        countWords = Words(lines[5]), counterWords = Words(lines[6]),
                                        sleptWords = Words(lines[7]);
    const bool ok = levelWords.size() == 2 && levelWords[0] == "LEVEL" && ParseNumber(levelWords[1], level) &&
                    level <= 2 && rawWords.size() == 2 && rawWords[0] == "RAW" &&
                    ParseSigned(rawWords[1], j.startRaw) && bootWords.size() == 2 && bootWords[0] == "BOOT" &&
                    startWords.size() == 5 && startWords[0] == "START" && ParseNumber(startWords[1], day) &&
                    ParseNumber(startWords[2], hours) && ParseNumber(startWords[3], minutes) &&
                    ParseNumber(startWords[4], seconds) && countWords.size() == 2 && countWords[0] == "COUNT" &&
                    ParseNumber(countWords[1], j.startCount) && counterWords.size() == 2 &&
                    counterWords[0] == "COUNTER" && ParseNumber(counterWords[1], j.startCounter) &&
                    sleptWords.size() == 2 && sleptWords[0] == "SLEPT" && ParseSigned(sleptWords[1], j.slept);
    if (!ok || day < dates::FirstJulianDay || day > dates::LastJulianDay || hours > 23 || minutes > 59 ||
        seconds > 59) {
        return std::nullopt;
    }
    j.level = static_cast<Precision>(level);
    j.bootId = std::string(bootWords[1]);
    j.start = ClockMoment{static_cast<uint32_t>(day), static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes),
                          static_cast<uint32_t>(seconds)};
    return j;
}

JournalHandle WriteJournal(pc::Machine& machine, const char* path, const CalibrationJournal& journal) {
    pc::DosServices& dos = machine.Dos();
    const std::string text = FormatJournal(journal);
    pc::DosResult created = dos.CreateNew(path, 0);
    if (!created.ok) {
        // One left behind is replaced; one that another program holds
        // cannot be deleted, and this calibration keeps none.
        if (!dos.Delete(path).ok) return std::nullopt;
        created = dos.CreateNew(path, 0);
        if (!created.ok) return std::nullopt;
    }
    const auto handle = static_cast<uint16_t>(created.value);
    const pc::DosResult written = dos.Write(handle, text.data(), static_cast<uint16_t>(text.size()));
    JournalHandle held = handle;
    // A journal cut short would only be refused at the next start, and one
    // not on the disk would be lost with it: none is better.
    if (!written.ok || written.value != text.size() || !dos.Commit(handle).ok) RemoveJournal(machine, path, held);
    return held;
}

JournalHandle HoldJournal(pc::Machine& machine, const char* path) {
    const pc::DosResult opened = machine.Dos().Open(path, pc::kAccessReadWriteDenyAll);
    if (!opened.ok) return std::nullopt;
    return static_cast<uint16_t>(opened.value);
}

void RemoveJournal(pc::Machine& machine, const char* path, JournalHandle& held) {
    pc::DosServices& dos = machine.Dos();
    if (held) dos.Close(*held);
    held.reset();
    dos.Delete(path);
}

std::optional<CalibrationJournal> OfferJournal(const ScreenContext& context) {
    pc::Machine& machine = context.machine;
    pc::DosServices& dos = machine.Dos();
    const char* path = context.paths.journal;
    // None, or one that a calibration counting in another program holds.
    const pc::DosResult opened = dos.Open(path, pc::kAccessReadDenyWrite);
    if (!opened.ok) return std::nullopt;
    const auto handle = static_cast<uint16_t>(opened.value);
    std::array<char, kLargestJournal> bytes{};
    const pc::DosResult read = dos.Read(handle, bytes.data(), kLargestJournal);
    dos.Close(handle);
    const std::optional<CalibrationJournal> journal =
        read.ok ? ParseJournal(std::string_view(bytes.data(), read.value)) : std::nullopt;

    screen::Input& input = context.input;
    JournalHandle none;
    if (!journal) {
        RemoveJournal(machine, path, none);
        SayCannotContinue(input, "A calibration that was counting cannot be", "continued: its journal cannot be read.");
        return std::nullopt;
    }
    const std::string described = Described(*journal, context.separators);
    const std::string bootId = machine.BootId();
    if (bootId.empty() || journal->bootId != bootId || machine.RawClock() < journal->startRaw) {
        RemoveJournal(machine, path, none);
        SayCannotContinue(input, described, "cannot be continued: the computer was restarted.");
        return std::nullopt;
    }
    // Asleep, the tick source stood still: the count cannot be known.
    if (machine.SleptSinceBoot() - journal->slept > kSleepTolerance) {
        RemoveJournal(machine, path, none);
        SayCannotContinue(input, described, "cannot be continued: the computer slept since.");
        return std::nullopt;
    }
    if (!AskContinue(input, described)) {
        RemoveJournal(machine, path, none);
        return std::nullopt;
    }
    return journal;
}

}  // namespace calibration
