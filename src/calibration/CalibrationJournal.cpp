/*
 * Records the starting state of a counting calibration in a small text file, and at start-up turns
 * such a file back into a calibration that can go on. FormatJournal and ParseJournal are the two
 * halves of one line format; WriteJournal puts the text in a new file and returns that file still
 * open. OfferJournal goes through the possible names, and OfferFound opens, reads and judges one
 * at a time before asking the user. The open handle travels in a HeldJournal, so a path that
 * opened a file and does not continue it must close or remove it.
 */
#include "calibration/CalibrationJournal.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "dates/DateArithmetic.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/JournalBoxes.h"

namespace calibration {

namespace {

// ParseJournal tells the two forms apart by the whole first line: this heading needs nine lines,
// the last a CHECK, the unchecked one eight.
constexpr std::string_view kHeading = "HX16 CALIBRATION JOURNAL 2";
// The form of earlier versions: the same lines without the check.
constexpr std::string_view kUncheckedHeading = "HX16 CALIBRATION JOURNAL 1";
// OfferFound makes a single read of at most this many bytes, so a longer journal would lose the
// end of its text, where the CHECK line stands.
constexpr uint16_t kLargestJournal = 512;
// The boot and monotonic clocks are read one after the other.
constexpr int64_t kSleepTolerance = 1'000'000;

// Indexed by the numeric value of Precision; ParseJournal refuses a level above 2, which keeps a
// journal read from disk inside the array.
constexpr const char* kLevelName[3] = {"Low", "Medium", "High"};

// The boxes: rows 8..15, columns 8..71, the dialog colours.
constexpr screen::JournalBoxLayout kBox{.top = 8,
                                        .left = 8,
                                        .bottom = 15,
                                        .right = 71,
                                        .textColumn = 3,
                                        .firstRow = 2,
                                        .barRow = 5,
                                        .continueColumn = 14,
                                        .discardColumn = 38,
                                        .okColumn = 29};

// The whole text must be one decimal number: "12x" fails because the conversion stops before the
// x, and a sign, a leading space or a value too large for 64 bits fails as well. The value counts
// for nothing when false is returned.
bool ParseNumber(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// As ParseNumber, but a leading minus is accepted.
bool ParseSigned(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Splits at spaces, taking a run of them as one gap. The words are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        // After trailing spaces the search starts at the end of the line and finds nothing, so
        // stop equals at and no empty word is added.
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
    text +=
        core::FormatClockTime(journal.start.hours, journal.start.minutes, journal.start.seconds, separators).c_str();
    return text;
}

// A journal that cannot be continued: Discard removes it, Keep (or
// Escape) leaves it for the next start.
void CannotContinue(const context::ScreenContext& context, HeldJournal& held, const std::string& first,
                    const char* second) {
    // The box gets bare pointers, so the strings behind them must live until the choice is made.
    const char* lines[] = {first.c_str(), second};
    if (screen::ChooseInJournalBox(context.input, kBox, lines, screen::kDiscardOrKeep) ==
        screen::JournalChoice::First) {
        RemoveJournalFile(context.machine.Dos(), held);
    } else {
        CloseJournalFile(context.machine.Dos(), held);
    }
}

}  // namespace

// ParseJournal finds the lines by position and tests their first words, so a change of order,
// keyword or number of values here has to be made there too, under a new heading if older files
// are still to be read.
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
    char check[16];
    // The sum is taken before "CHECK " is added and so includes the line end of the SLEPT line;
    // ParseJournal cuts the text at the same byte. Eight hexadecimal digits and the closing null
    // fit the 16 bytes.
    std::snprintf(check, sizeof check, "%08X", JournalChecksum(text));
    text += "CHECK ";
    text += check;
    text += "\r\n";
    return text;
}

// OfferFound compares the whole file with this text, line end included, so nothing may follow it
// in the file.
const std::string_view kCalibrationJournalNotKept = "HX16 CALIBRATION JOURNAL NOT KEPT\r\n";

std::optional<CalibrationJournal> ParseJournal(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a line end still counts, and a line end at the very end adds no
        // empty line; the text from FormatJournal therefore gives exactly nine lines.
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    if (lines.size() == 9 && lines[0] == kHeading) {
        // The check covers every byte before its line.
        const size_t checkAt = text.rfind("CHECK ");
        char expected[16];
        // Without a CHECK, checkAt is npos and substr takes the whole text, so the sum can be
        // worked out before the next line refuses the journal.
        std::snprintf(expected, sizeof expected, "%08X", JournalChecksum(text.substr(0, checkAt)));
        if (checkAt == std::string_view::npos || lines[8] != "CHECK " + std::string(expected)) return std::nullopt;
        // Without its CHECK line the new form has the same eight lines as the old one, and both
        // are read alike from here.
        lines.pop_back();
    } else if (lines.size() != 8 || lines[0] != kUncheckedHeading) {
        return std::nullopt;
    }
    CalibrationJournal j;
    uint64_t level = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    const std::vector<std::string_view> levelWords = Words(lines[1]), rawWords = Words(lines[2]),
                                        bootWords = Words(lines[3]), startWords = Words(lines[4]),
                                        countWords = Words(lines[5]), counterWords = Words(lines[6]),
                                        sleptWords = Words(lines[7]);
    // The order of the tests matters: each word count is checked before its words are indexed. A
    // BOOT line without an id has one word and is refused.
    const bool ok = levelWords.size() == 2 && levelWords[0] == "LEVEL" && ParseNumber(levelWords[1], level) &&
                    level <= 2 && rawWords.size() == 2 && rawWords[0] == "RAW" &&
                    ParseSigned(rawWords[1], j.startRaw) && bootWords.size() == 2 && bootWords[0] == "BOOT" &&
                    startWords.size() == 5 && startWords[0] == "START" && ParseNumber(startWords[1], day) &&
                    ParseNumber(startWords[2], hours) && ParseNumber(startWords[3], minutes) &&
                    ParseNumber(startWords[4], seconds) && countWords.size() == 2 && countWords[0] == "COUNT" &&
                    ParseNumber(countWords[1], j.startCount) && counterWords.size() == 2 &&
                    counterWords[0] == "COUNTER" && ParseNumber(counterWords[1], j.startCounter) &&
                    sleptWords.size() == 2 && sleptWords[0] == "SLEPT" && ParseSigned(sleptWords[1], j.slept);
    // The ranges are tested on the 64-bit values, before the casts below: hours of 4294967296
    // would become 0 if narrowed first and pass as midnight.
    if (!ok || day < dates::FirstJulianDay || day > dates::LastJulianDay || hours > 23 || minutes > 59 ||
        seconds > 59) {
        return std::nullopt;
    }
    j.level = static_cast<Precision>(level);
    // Copied, because the words point into the caller's buffer, which may be gone before the
    // journal is.
    j.bootId = std::string(bootWords[1]);
    j.start = ClockMoment{static_cast<uint32_t>(day), static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes),
                          static_cast<uint32_t>(seconds)};
    return j;
}

HeldJournal WriteJournal(pc::Machine& machine, const char* base, const CalibrationJournal& journal) {
    pc::DosServices& dos = machine.Dos();
    const std::string text = FormatJournal(journal);
    HeldJournal held = CreateJournalFile(dos, base != nullptr ? base : "");
    // With no base, or no name that could be created, the caller gets a HeldJournal without a
    // handle.
    if (!held.handle) return held;
    const uint16_t handle = *held.handle;
    const auto mark = [&] {
        return dos.Write(handle, kCalibrationJournalNotKept.data(),
                         static_cast<uint16_t>(kCalibrationJournalNotKept.size()));
    };
    // The mark of a journal not kept goes in first, so that a disk without
    // room for the journal leaves it; the journal is written over it.
    (void)mark();
    // Back to the first byte, or the journal would follow the mark instead of replacing it. The
    // journal is longer than the 35 bytes of the mark, so nothing of the mark shows behind it.
    const bool sought = dos.Seek(handle, 0, pc::SeekOrigin::Start).ok;
    const pc::DosResult written =
        sought ? dos.Write(handle, text.data(), static_cast<uint16_t>(text.size())) : pc::DosResult{};
    // A journal not on the disk would be lost with the computer: it is one
    // not kept, and says so, as one cut short does (no room needed).
    if (!written.ok || written.value != text.size() || !dos.Commit(handle).ok) {
        // A DOS write of zero bytes cuts the file at the current position. Coming right after the
        // mark, it drops what was written of the journal and leaves the exact text that OfferFound
        // looks for.
        if (dos.Seek(handle, 0, pc::SeekOrigin::Start).ok && mark().ok) (void)dos.Write(handle, nullptr, 0);
    }
    return held;
}

namespace {

// One journal found at start-up: offered, or told why not. The journal to
// continue with, held, or nothing.
std::optional<ContinuedCalibration> OfferFound(const context::ScreenContext& context, const std::string& path) {
    pc::Machine& machine = context.machine;
    pc::DosServices& dos = machine.Dos();
    FoundJournal found = OpenFoundJournal(dos, path);
    screen::Input& input = context.input;
    const std::string name(JournalFileName(path));
    if (found.found == JournalFound::Refused) {
        const std::string first = "A calibration journal, " + name + ", cannot be opened:";
        const std::string second = RefusalText(found.error) + ".";
        const char* lines[] = {first.c_str(), second.c_str(), "It is left as it is."};
        screen::SayInJournalBox(input, kBox, lines);
        return std::nullopt;
    }
    // No such file, or one that a running copy holds: passed over without a box.
    if (found.found != JournalFound::Opened) return std::nullopt;
    HeldJournal& held = found.held;
    std::array<char, kLargestJournal> bytes{};
    const pc::DosResult read = dos.Read(*held.handle, bytes.data(), kLargestJournal);
    const std::optional<CalibrationJournal> journal =
        read.ok ? ParseJournal(std::string_view(bytes.data(), read.value)) : std::nullopt;

    // A failed read gives an empty text here and is reported below as an empty journal.
    const std::string_view text(bytes.data(), read.ok ? read.value : 0);
    if (!journal) {
        const char* first = "A calibration that was counting cannot be continued:";
        const std::string second = text == kCalibrationJournalNotKept
                                       ? "its journal could not be kept (no room on the disk?)."
                                   : text.empty() ? "its journal " + name + " is empty (no room, or damaged)."
                                                  : "its journal " + name + " is damaged.";
        CannotContinue(context, held, first, second.c_str());
        return std::nullopt;
    }
    const std::string described = Described(*journal, context.separators);
    const std::string bootId = machine.BootId();
    // An empty id from the machine proves nothing about the boot, so it counts as a restart. A raw
    // clock below its value at the start cannot belong to the same run of that clock either.
    if (bootId.empty() || journal->bootId != bootId || machine.RawClock() < journal->startRaw) {
        CannotContinue(context, held, described, "cannot be continued: the computer was restarted.");
        return std::nullopt;
    }
    // Asleep, the tick source stood still: the count cannot be known.
    if (machine.SleptSinceBoot() - journal->slept > kSleepTolerance) {
        // A difference of exactly 1,000,000 still passes; 1,000,001 ends up here.
        CannotContinue(context, held, described, "cannot be continued: the computer slept since.");
        return std::nullopt;
    }
    const char* lines[] = {described.c_str(), "is still counting."};
    switch (screen::ChooseInJournalBox(input, kBox, lines, screen::kContinueOrDiscard)) {
    // The handle moves out with the journal, so the file stays locked without a gap while the
    // calibration goes on.
    case screen::JournalChoice::First: return ContinuedCalibration{*journal, std::move(held)};
    case screen::JournalChoice::Second: RemoveJournalFile(dos, held); break;
    case screen::JournalChoice::Escape: CloseJournalFile(dos, held); break;
    }
    // Reached after Discard and Escape, with the file closed; OfferJournal then tries the next
    // name.
    return std::nullopt;
}

}  // namespace

std::optional<ContinuedCalibration> OfferJournal(const context::ScreenContext& context) {
    const std::string_view base = context.paths.journal != nullptr ? context.paths.journal : "";
    if (base.empty()) return std::nullopt;
    // Number 0 is the base name itself, then come 01 to 99. A missing number does not end the
    // search, since removing a journal leaves a gap before later ones.
    for (int n = 0; n <= kJournalNames; ++n) {
        std::optional<ContinuedCalibration> continued = OfferFound(context, JournalPath(base, n));
        if (continued) return continued;
    }
    return std::nullopt;
}

}  // namespace calibration
