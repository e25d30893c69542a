#include "timers/RunJournal.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "calibration/CalibrationJournal.h"
#include "core/LittleEndian.h"
#include "dates/DateArithmetic.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "screen/JournalBoxes.h"
#include "records/LapRecord.h"
#include "records/RecordFile.h"
#include "records/SplitRecord.h"
#include "timers/HangUpRescue.h"
#include "timers/LapTimer.h"
#include "timers/RunEvents.h"
#include "timers/SplitTimer.h"

namespace timers {

namespace {

// First line of each slot's body. The parser compares it exactly, so changing it makes existing
// journals unreadable to this code.
constexpr std::string_view kHeading = "HX16 RUN JOURNAL 1";
// Eight characters with no terminating zero, so that sizeof gives just the bytes written and
// compared.
constexpr char kSlotTag[8] = {'H', 'X', '1', '6', 'R', 'U', 'N', '1'};
// Byte offsets in the slot header: tag 0 to 7, sequence 8 to 11, body length 12 to 15, checksum 16
// to 19, with the body following at 20. The sequence and length must stay adjacent, because the
// checksum takes them as one run of 8 bytes from offset 8.
constexpr size_t kSequenceAt = 8, kLengthAt = 12, kChecksumAt = 16;
// The boot and monotonic clocks are read one after the other.
constexpr int64_t kSleepTolerance = 1'000'000;

constexpr std::string_view kKindNames[kRunKinds] = {"Up Timer",   "Race Timer", "Up Timer",   "Down Timer",
                                                    "Game Timer", "Lap Timer",  "Split Timer"};
// Indexed by the value of the level, which the parser limits to 0 to 2.
constexpr const char* kLevelName[3] = {"Low", "Medium", "High"};

// The boxes: rows 7..16, columns 4..75, the dialog colours.
constexpr screen::JournalBoxLayout kBox{.top = 7,
                                        .left = 4,
                                        .bottom = 16,
                                        .right = 75,
                                        .textColumn = 3,
                                        .firstRow = 2,
                                        .barRow = 6,
                                        .continueColumn = 20,
                                        .discardColumn = 42,
                                        .okColumn = 33};

uint32_t Crc32(std::string_view bytes) { return calibration::JournalChecksum(bytes); }

// Accepts the text only when all of it is one number in the range of the target type. "12" passes;
// "", "12a", " 12" and "+12" fail, as does a minus sign for an unsigned type.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end pointer has to be
    // compared as well.
    return error == std::errc() && end == text.data() + text.size();
}

// Names are held to 1 to 32 characters without blanks or line ends, because they stand unescaped
// between blanks on a journal line. Both writing and reading check this.
bool IsName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Texts may hold any bytes. As hex digits they cannot contain a blank or a line end that would
// break the line form; the cost is two characters per byte, which counts against the slot's size.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        text += kDigits[static_cast<uint8_t>(c) >> 4];
        text += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes what Hex writes, so lower-case digits are refused. Empty text is valid and gives empty
// bytes. After a failure the output may hold the part decoded so far.
bool Unhex(std::string_view text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// "NAME rest": the first word and what follows the one blank after it.
bool SplitLine(std::string_view line, std::string_view& word, std::string_view& rest) {
    // Splits at the first blank only, so the rest may contain blanks or be empty: "T NAME " still
    // yields a name with an empty value. A line with no blank, or one that starts with a blank, is
    // refused.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    word = line.substr(0, blank);
    rest = line.substr(blank + 1);
    return true;
}

// "a b c" into exactly count numbers.
template <typename Number>
bool ParseNumbers(std::string_view text, Number* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t blank = text.find(' ');
        // The last number takes all the text that remains, so surplus words make it fail: for a
        // count of 4, "1 2 3 4 5" leaves "4 5", which is not a number.
        const std::string_view word = i + 1 < count ? text.substr(0, blank) : text;
        if (i + 1 < count && blank == std::string_view::npos) return false;
        if (!ParseNumber(word, values[i])) return false;
        if (i + 1 < count) text.remove_prefix(blank + 1);
    }
    return true;
}

// The caller must make sure that four bytes are there at this offset; DecodeRunJournal does so by
// first requiring a whole header.
uint32_t SlotWord(std::string_view slot, size_t at) {
    return static_cast<uint32_t>(
        core::GetLittleEndian(std::span(reinterpret_cast<const uint8_t*>(slot.data()), slot.size()), at, 4));
}

// Compares by signed distance, so the order survives the counter's wrap: with a = 0 and b =
// 0xFFFFFFFF the difference is 1, and 0 counts as the later one. This holds while the two are less
// than half the range apart, and the slots of one run normally differ by 1.
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Continue (or Enter), Discard, or Escape (the journal is kept). older:
// the journal's newest state is damaged and the run goes on from the one
// before it.
screen::JournalChoice AskContinue(screen::Input& input, const RunJournalRecord& record, const std::string& first,
                                  bool older) {
    // A lap or split run stopped at its results goes back to them, filed or not.
    const bool stopped = (record.kind == RunKind::Lap && record.Figure("STOPPED") != 0) ||
                         (record.kind == RunKind::Split && record.Figure("HALTED") != 0);
    std::vector<const char*> lines{first.c_str()};
    if (older) {
        lines.push_back(stopped ? "was stopped, but its journal's newest state is damaged:"
                                : "is still counting, but its journal's newest state is damaged:");
        lines.push_back("it goes on from the state before, and the last key or change");
        lines.push_back(stopped ? "it took is lost."
                                : "it took is lost. Keys pressed while no program ran do not count.");
    } else if (stopped && record.Figure("FILED") != 0) {
        lines.push_back("was stopped: it goes back to its results, which were filed");
        lines.push_back("(or replaced by Prt File) and are not filed again.");
    } else if (stopped) {
        lines.push_back("was stopped: it goes back to its results, which are not filed yet.");
    } else if (record.kind == RunKind::HighPrecision && record.Figure("STOPPED") != 0) {
        lines.push_back("was stopped: it goes back to its results.");
    } else {
        lines.push_back("is still counting. Keys pressed while no program ran");
        lines.push_back("cannot be known: only the keys before the program ended count.");
    }
    return screen::ChooseInJournalBox(input, kBox, lines, screen::kContinueOrDiscard);
}

// Files a lap or split run's record as it was when the program ended,
// with the record file's own boxes (a user is there). True when filed.
bool FileKeptRecord(const context::ScreenContext& context, const RunJournalRecord& record) {
    const bool lap = record.kind == RunKind::Lap;
    const records::RecordFileSpec spec = lap ? LapFileSpec(context) : SplitFileSpec(context);
    if (record.record.size() != spec.recordSize) return false;
    records::RecordFile file(spec, context.dos, context.printer, context.input, context.separators);
    if (file.Append(record.record) != records::RecordFileOutcome::Done) return false;
    const std::string first =
        std::string(lap ? "Its laps were filed in " : "Its segments were filed in ") + spec.fileName + ".";
    const char* lines[] = {first.c_str()};
    screen::SayInJournalBox(context.input, kBox, lines);
    return true;
}

}  // namespace

std::string_view RunKindName(RunKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

// A missing name gives the fallback, so a caller cannot tell an absent figure from one that holds
// that value. The maps compare transparently, so the lookup needs no temporary string.
uint64_t RunJournalRecord::Figure(std::string_view name, uint64_t otherwise) const {
    const auto found = figures.find(name);
    return found == figures.end() ? otherwise : found->second;
}

std::string RunJournalRecord::Text(std::string_view name) const {
    const auto found = texts.find(name);
    return found == texts.end() ? std::string() : found->second;
}

// ---- The form ----

void AppendJournalKey(RunJournalRecord& record, const timebase::PostedKey& key) {
    AppendRunEvent(record, EventFigure::Snapshot, EventOf(key));
}

timebase::PostedKey JournalKeyAt(const RunJournalRecord& record, uint64_t index) {
    return PostedKeyOf(RunEvents(record, EventFigure::Snapshot)[index]);
}

RunJournalRecord NewRunJournal(const context::ScreenContext& context, RunKind kind, timebase::Precision level,
                               int64_t slept, core::TimeValue startMoment) {
    const timebase::TimeBase& tb = context.timeBase;
    const bool low = level == timebase::Precision::Low;
    RunJournalRecord r;
    r.kind = kind;
    r.level = level;
    r.bootId = context.machine.BootId();
    r.startRaw = tb.StartRawMoment();
    r.slept = slept;
    r.start = ClockStartOf(tb);
    r.increment = low ? tb.LowIncrement() : tb.MediumIncrement();
    r.startMoment = startMoment;
    r.fractionDigits = low ? 2 : 4;
    return r;
}

void ContinueClockOf(timebase::TimeBase& timeBase, const RunJournalRecord& record) {
    const records::ClockStart& start = record.start;
    timeBase.ContinueClock(record.startRaw, record.level == timebase::Precision::Low ? 128 : 4'096, start.day,
                           static_cast<uint16_t>(start.hours), static_cast<uint16_t>(start.minutes),
                           static_cast<uint16_t>(start.seconds));
}

// Writes the fixed lines in the order in which ParseRunJournal demands them, so a change here
// needs the same change there. The maps iterate in name order, so equal states give equal text. A
// name that breaks the rules yields nothing, just as a state that is too large does.
std::optional<std::string> FormatRunJournal(const RunJournalRecord& r) {
    std::string text(kHeading);
    text += "\r\nKIND " + std::to_string(static_cast<int>(r.kind));
    text += "\r\nLEVEL " + std::to_string(static_cast<int>(r.level));
    text += "\r\nBOOT " + r.bootId;
    text += "\r\nRAW " + std::to_string(r.startRaw);
    text += "\r\nSLEPT " + std::to_string(r.slept);
    text += "\r\nSTART " + std::to_string(r.start.day) + ' ' + std::to_string(r.start.hours) + ' ' +
            std::to_string(r.start.minutes) + ' ' + std::to_string(r.start.seconds);
    text += "\r\nCOUNTER " + std::to_string(r.startCounter);
    text += "\r\nINCREMENT " + std::to_string(r.increment);
    text += "\r\nMOMENT " + std::to_string(r.startMoment);
    text += "\r\nDIGITS " + std::to_string(r.fractionDigits);
    for (const auto& [name, value] : r.figures) {
        if (!IsName(name)) return std::nullopt;
        text += "\r\nF " + name + ' ' + std::to_string(value);
    }
    for (const auto& [name, value] : r.texts) {
        if (!IsName(name)) return std::nullopt;
        text += "\r\nT " + name + ' ' + Hex(value);
    }
    // The record is raw bytes and may itself contain line ends, so its length is written first and
    // it comes last, where nothing has to be searched for after it.
    text += "\r\nRECORD " + std::to_string(r.record.size()) + "\r\n";
    text.append(reinterpret_cast<const char*>(r.record.data()), r.record.size());
    // With a slot of 16384 bytes and a header of 20, a body of up to 16364 bytes fits. This limit
    // keeps one slot from running into the next, and the byte count within the 16 bits that the
    // write call takes.
    if (text.size() + kRunJournalSlotHeader > kRunJournalSlotBytes) return std::nullopt;
    return text;
}

std::optional<RunJournalRecord> ParseRunJournal(std::string_view body) {
    RunJournalRecord r;
    size_t at = 0;
    const auto nextLine = [&](std::string_view& line) {
        const size_t end = body.find("\r\n", at);
        if (end == std::string_view::npos) return false;
        line = body.substr(at, end - at);
        at = end + 2;
        return true;
    };
    std::string_view line, word, rest;
    if (!nextLine(line) || line != kHeading) return std::nullopt;
    // The fixed lines, in their order.
    const auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        if (!nextLine(line) || !SplitLine(line, word, rest) || word != name) return std::nullopt;
        return rest;
    };
    uint32_t kind = 0, level = 0, digits = 0;
    uint32_t start[4] = {};
    const auto kindText = field("KIND");
    if (!kindText || !ParseNumber(*kindText, kind) || kind >= kRunKinds) return std::nullopt;
    const auto levelText = field("LEVEL");
    if (!levelText || !ParseNumber(*levelText, level) || level > 2) return std::nullopt;
    const auto bootText = field("BOOT");
    if (!bootText || bootText->empty() || bootText->find(' ') != std::string_view::npos) return std::nullopt;
    const auto rawText = field("RAW");
    if (!rawText || !ParseNumber(*rawText, r.startRaw)) return std::nullopt;
    const auto sleptText = field("SLEPT");
    if (!sleptText || !ParseNumber(*sleptText, r.slept)) return std::nullopt;
    const auto startText = field("START");
    if (!startText || !ParseNumbers(*startText, start, 4)) return std::nullopt;
    if (start[0] < dates::FirstJulianDay || start[0] > dates::LastJulianDay || start[1] > 23 || start[2] > 59 ||
        start[3] > 59) {
        return std::nullopt;
    }
    const auto counterText = field("COUNTER");
    if (!counterText || !ParseNumber(*counterText, r.startCounter)) return std::nullopt;
    const auto incrementText = field("INCREMENT");
    if (!incrementText || !ParseNumber(*incrementText, r.increment)) return std::nullopt;
    const auto momentText = field("MOMENT");
    if (!momentText || !ParseNumber(*momentText, r.startMoment)) return std::nullopt;
    const auto digitsText = field("DIGITS");
    if (!digitsText || !ParseNumber(*digitsText, digits) || (digits != 2 && digits != 4 && digits != 10)) {
        return std::nullopt;
    }
    r.kind = static_cast<RunKind>(kind);
    r.level = static_cast<timebase::Precision>(level);
    r.bootId = std::string(*bootText);
    r.start = records::ClockStart{start[0], start[1], start[2], start[3]};
    r.fractionDigits = static_cast<uint8_t>(digits);

    // The timer's figures and texts, then the record.
    for (;;) {
        if (!nextLine(line) || !SplitLine(line, word, rest)) return std::nullopt;
        if (word == "RECORD") break;
        std::string_view name, value;
        if (!SplitLine(rest, name, value) || !IsName(name)) return std::nullopt;
        if (word == "F") {
            uint64_t number = 0;
            if (!ParseNumber(value, number) || !r.figures.emplace(name, number).second) return std::nullopt;
        } else if (word == "T") {
            std::string bytes;
            if (!Unhex(value, bytes) || !r.texts.emplace(name, std::move(bytes)).second) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    size_t length = 0;
    if (!ParseNumber(rest, length) || body.size() - at != length) return std::nullopt;
    r.record.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
    return r;
}

// Does not check the size itself: the body must come from FormatRunJournal, which has already held
// it to the slot. The result is as long as header and body, with no padding, so older bytes may
// remain behind it in the file.
std::string EncodeRunJournalSlot(std::string_view body, uint32_t sequence) {
    std::string slot(kRunJournalSlotHeader, '\0');
    std::memcpy(slot.data(), kSlotTag, sizeof kSlotTag);
    // This view points into the slot's buffer. Appending the body can move that buffer, so the
    // header fields are all set first.
    const auto header = std::span(reinterpret_cast<uint8_t*>(slot.data()), slot.size());
    core::PutLittleEndian(header, kSequenceAt, sequence, 4);
    core::PutLittleEndian(header, kLengthAt, body.size(), 4);
    // The checksum covers the sequence, the length and the body.
    const uint32_t sum = Crc32(std::string_view(slot).substr(kSequenceAt, 8)) ^ Crc32(body);
    core::PutLittleEndian(header, kChecksumAt, sum, 4);
    slot += body;
    return slot;
}

const std::string_view kRunJournalNotKept = "HX16 RUN JOURNAL NOT KEPT\r\n";

bool PossibleRun(const RunJournalRecord& r) {
    // The Up and Race Timers' keys are moments on the running clock: each
    // came at the start key or after it.
    if (r.kind == RunKind::Up || r.kind == RunKind::Race) {
        const RunEvents keys(r, EventFigure::Snapshot);
        if (keys.size() > kRunJournalSlotBytes) return false;
        for (const RunEvent key : keys) {
            if (key.moment < r.startMoment) return false;
        }
    }
    // A lap record's laps are times since the start: at most 1,024, in
    // order, and a stop never before the last lap.
    if (r.kind == RunKind::Lap && !r.record.empty()) {
        if (!records::IsLapRecordBytes(r.record)) return false;
        const records::LapRecord lap = records::ParseLapRecord(
            std::span<const uint8_t, records::kLapRecordSize>(r.record.data(), records::kLapRecordSize));
        if (r.Figure("STOPPED") != 0 && lap.Laps() > 0 && r.Figure("STOP") < lap.lapMoment) return false;
    }
    if (r.kind == RunKind::Split && !r.record.empty() && !records::IsSplitRecordBytes(r.record)) return false;
    return true;
}

DecodedRunJournal DecodeRunJournal(std::string_view file) {
    DecodedRunJournal found;
    if (file == kRunJournalNotKept) {
        found.state = RunJournalState::NotKept;
        return found;
    }
    // Each slot: whole and of this form (its sequence), never written (all
    // zeros), or damaged (cut off, or bytes that are not a state).
    enum class Slot : uint8_t { Whole, Blank, Damaged };
    Slot slots[kRunJournalSlots] = {};
    uint32_t sequences[kRunJournalSlots] = {};
    std::optional<RunJournalRecord> records[kRunJournalSlots];
    for (size_t i = 0; i < kRunJournalSlots; ++i) {
        const size_t from = i * kRunJournalSlotBytes;
        slots[i] = Slot::Damaged;
        if (file.size() < from + kRunJournalSlotBytes) continue;
        const std::string_view slot = file.substr(from, kRunJournalSlotBytes);
        if (slot.find_first_not_of('\0') == std::string_view::npos) {
            slots[i] = Slot::Blank;
            continue;
        }
        if (std::memcmp(slot.data(), kSlotTag, sizeof kSlotTag) != 0) continue;
        const uint32_t sequence = SlotWord(slot, kSequenceAt), length = SlotWord(slot, kLengthAt);
        if (length > slot.size() - kRunJournalSlotHeader) continue;
        const std::string_view body = slot.substr(kRunJournalSlotHeader, length);
        if ((Crc32(slot.substr(kSequenceAt, 8)) ^ Crc32(body)) != SlotWord(slot, kChecksumAt)) continue;
        // Each sequence has its own slot; one in the other's is not of this file.
        if (sequence % kRunJournalSlots != i) continue;
        records[i] = ParseRunJournal(body);
        if (!records[i] || !PossibleRun(*records[i])) continue;
        slots[i] = Slot::Whole;
        sequences[i] = sequence;
    }
    int newest = -1;
    for (size_t i = 0; i < kRunJournalSlots; ++i) {
        if (slots[i] != Slot::Whole) continue;
        if (newest < 0 || Later(sequences[i], sequences[newest])) newest = static_cast<int>(i);
    }
    if (newest < 0) return found;
    const size_t other = (static_cast<size_t>(newest) + 1) % kRunJournalSlots;
    found.state = RunJournalState::Found;
    found.record = std::move(*records[newest]);
    found.sequence = sequences[newest];
    // The other slot holds the state before (or, blank, none yet: the first
    // state is sequence 1). Damaged, or a blank where a state was written
    // before, it may have held a later state than the one read.
    found.older = slots[other] == Slot::Damaged || (slots[other] == Slot::Blank && found.sequence > 1) ||
                  (slots[other] == Slot::Whole && sequences[other] + 1 != found.sequence);
    return found;
}

// ---- The running copy's journal ----

RunJournal::~RunJournal() { calibration::CloseJournalFile(machine_.Dos(), held_); }

bool RunJournal::Begin(const RunJournalRecord& record) {
    pc::DosServices& dos = machine_.Dos();
    // A journal still held is of the run before, which is over.
    if (held_.handle) calibration::RemoveJournalFile(dos, held_);
    kept_ = false;
    if (base_ == nullptr || base_[0] == '\0') return false;
    const std::optional<std::string> body = FormatRunJournal(record);
    held_ = calibration::CreateJournalFile(dos, base_);
    if (!held_.handle) return false;
    // The mark of a journal not kept goes in first, so that one the disk
    // has no room for says so (GiveUp writes it again over what came).
    (void)dos.Write(*held_.handle, kRunJournalNotKept.data(), static_cast<uint16_t>(kRunJournalNotKept.size()));
    if (!dos.Seek(*held_.handle, 0, pc::SeekOrigin::Start).ok) {
        GiveUp();
        return false;
    }
    // The file at its full size first: updates then never need room.
    const std::string zeros(kRunJournalSlotBytes, '\0');
    for (size_t i = 0; i < kRunJournalSlots; ++i) {
        const pc::DosResult written = dos.Write(*held_.handle, zeros.data(), static_cast<uint16_t>(zeros.size()));
        if (!written.ok || written.value != zeros.size()) {
            GiveUp();
            return false;
        }
    }
    if (!body) {
        GiveUp();
        return false;
    }
    kept_ = true;
    sequence_ = 0;
    return Update(record);
}

void RunJournal::Resume(calibration::HeldJournal held, uint32_t sequence) {
    if (held_.handle) calibration::CloseJournalFile(machine_.Dos(), held_);
    held_ = std::move(held);
    sequence_ = sequence;
    kept_ = held_.handle.has_value();
}

bool RunJournal::Update(const RunJournalRecord& record) {
    if (!held_.handle || !kept_) return false;
    const std::optional<std::string> body = FormatRunJournal(record);
    if (!body) {
        GiveUp();
        return false;
    }
    const uint32_t sequence = sequence_ + 1;
    const std::string slot = EncodeRunJournalSlot(*body, sequence);
    pc::DosServices& dos = machine_.Dos();
    const auto at = static_cast<int32_t>((sequence % kRunJournalSlots) * kRunJournalSlotBytes);
    const pc::DosResult sought = dos.Seek(*held_.handle, at, pc::SeekOrigin::Start);
    const pc::DosResult written =
        sought.ok ? dos.Write(*held_.handle, slot.data(), static_cast<uint16_t>(slot.size())) : pc::DosResult{};
    // On the disk before the screen shows the change (the foreground hands
    // the frame over at its next idle); keys are stamped meanwhile all the same.
    if (!written.ok || written.value != slot.size() || !dos.Commit(*held_.handle).ok) {
        // The other slot still holds the state before this change, which
        // is no longer this run's: nothing is better.
        GiveUp();
        return false;
    }
    sequence_ = sequence;
    return true;
}

void RunJournal::GiveUp() {
    kept_ = false;
    if (!held_.handle) return;
    pc::DosServices& dos = machine_.Dos();
    // The mark, and nothing after it, tells the next start that this run's
    // journal was not kept (its bytes are already on the disk: no room needed).
    if (!dos.Seek(*held_.handle, 0, pc::SeekOrigin::Start).ok) return;
    const pc::DosResult marked =
        dos.Write(*held_.handle, kRunJournalNotKept.data(), static_cast<uint16_t>(kRunJournalNotKept.size()));
    if (marked.ok) (void)dos.Write(*held_.handle, nullptr, 0);
}

void RunJournal::Remove() {
    kept_ = false;
    calibration::RemoveJournalFile(machine_.Dos(), held_);
}

// ---- At start-up ----

std::string DescribedRun(const RunJournalRecord& record, const core::Separators& separators) {
    const records::StampTexts stamp =
        records::MakeStamp(record.start, record.startMoment, record.fractionDigits, separators);
    std::string text = record.kind == RunKind::Up || record.kind == RunKind::HighPrecision ? "An " : "A ";
    text += RunKindName(record.kind);
    text += " timing at ";
    text += kLevelName[static_cast<int>(record.level)];
    text += " started ";
    text += stamp.date.c_str();
    text += ' ';
    std::string time = stamp.time.c_str();
    // The High level starts on a signal, named by the RTC's second only.
    if (record.kind == RunKind::HighPrecision) time = time.substr(0, time.find('.'));
    // "hh:mm:ss." with no fraction shown ends at the seconds.
    if (!time.empty() && time.back() == '.') time.pop_back();
    text += time;
    return text;
}

namespace {

// Discard chosen for a journal: a lap or split run's record not filed is
// filed first if the user says so. False when the user escaped the
// question: the journal is kept.
bool DiscardJournal(const context::ScreenContext& context, const RunJournalRecord* record,
                    calibration::HeldJournal& held) {
    if (record != nullptr && !record->record.empty() && record->Figure("FILED") == 0 &&
        (record->kind == RunKind::Lap || record->kind == RunKind::Split)) {
        const bool lap = record->kind == RunKind::Lap;
        const std::string first = lap ? "Its laps were not filed. File them in HX16.LAP before"
                                      : "Its segments were not filed. File them in HX16.SWH before";
        const char* lines[] = {first.c_str(), "the journal is discarded?"};
        switch (screen::ChooseInJournalBox(context.input, kBox, lines, screen::kYesOrNo)) {
        case screen::JournalChoice::First:
            // Not filed, the journal is all that holds them: it stays.
            if (!FileKeptRecord(context, *record)) return false;
            break;
        case screen::JournalChoice::Second: break;
        case screen::JournalChoice::Escape: return false;
        }
    }
    calibration::RemoveJournalFile(context.machine.Dos(), held);
    return true;
}

// A journal that cannot be continued: Discard (after its question) or Keep.
void CannotContinue(const context::ScreenContext& context, calibration::HeldJournal& held,
                    const RunJournalRecord* record, const std::string& first, const std::string& second) {
    const char* lines[] = {first.c_str(), second.c_str()};
    const screen::JournalChoice choice = screen::ChooseInJournalBox(context.input, kBox, lines, screen::kDiscardOrKeep);
    if (choice == screen::JournalChoice::First && DiscardJournal(context, record, held)) return;
    calibration::CloseJournalFile(context.machine.Dos(), held);
}

// One journal found at start-up: offered, or told why not. The run to
// continue, its journal held, or nothing.
std::optional<ContinuedRun> OfferFound(const context::ScreenContext& context, const std::string& path) {
    pc::Machine& machine = context.machine;
    pc::DosServices& dos = machine.Dos();
    screen::Input& input = context.input;
    const std::string name(calibration::JournalFileName(path));
    calibration::FoundJournal found = calibration::OpenFoundJournal(dos, path);
    if (found.found == calibration::JournalFound::Refused) {
        const std::string first = "A timing's journal, " + name + ", cannot be opened:";
        const std::string second = calibration::RefusalText(found.error) + ".";
        const char* lines[] = {first.c_str(), second.c_str(), "It is left as it is."};
        screen::SayInJournalBox(input, kBox, lines);
        return std::nullopt;
    }
    // None, or one that a run in another program holds. Held from here on,
    // so that a copy started at the same moment does not offer it too.
    if (found.found != calibration::JournalFound::Opened) return std::nullopt;
    calibration::HeldJournal& held = found.held;
    std::string bytes(kRunJournalBytes, '\0');
    const pc::DosResult read = dos.Read(*held.handle, bytes.data(), static_cast<uint16_t>(bytes.size()));
    bytes.resize(read.ok ? read.value : 0);
    const DecodedRunJournal journal = DecodeRunJournal(bytes);

    const std::string unknown = "A timing that was running when the program ended cannot be";
    if (journal.state == RunJournalState::NotKept) {
        CannotContinue(context, held, nullptr, unknown,
                       "continued: its journal could not be kept (no room on the disk?).");
        return std::nullopt;
    }
    if (bytes.empty()) {
        // Made, and not one byte kept: a full disk, or a file cut.
        CannotContinue(context, held, nullptr, unknown,
                       "continued: its journal " + name + " is empty (no room, or damaged).");
        return std::nullopt;
    }
    if (journal.state == RunJournalState::Unreadable || !read.ok) {
        CannotContinue(context, held, nullptr, unknown, "continued: its journal " + name + " is damaged.");
        return std::nullopt;
    }
    const RunJournalRecord& record = journal.record;
    const std::string described = DescribedRun(record, context.separators);
    const std::string bootId = machine.BootId();
    const char* why = nullptr;
    if (bootId.empty() || record.bootId != bootId || machine.RawClock() < record.startRaw) {
        why = "cannot be continued: the computer was restarted.";
    } else if (machine.SleptSinceBoot() - record.slept > kSleepTolerance) {
        // Asleep, the tick source stood still: the time cannot be known.
        why = "cannot be continued: the computer slept since.";
    }
    if (why != nullptr) {
        CannotContinue(context, held, &record, described, why);
        return std::nullopt;
    }
    const screen::JournalChoice choice = AskContinue(input, record, described, journal.older);
    if (choice == screen::JournalChoice::First) return ContinuedRun{record, journal.sequence, std::move(held)};
    if (choice == screen::JournalChoice::Second && DiscardJournal(context, &record, held)) return std::nullopt;
    calibration::CloseJournalFile(dos, held);
    return std::nullopt;
}

}  // namespace

std::optional<ContinuedRun> OfferRunJournal(const context::ScreenContext& context) {
    const char* base = context.paths.runJournal;
    if (base == nullptr || base[0] == '\0') return std::nullopt;
    for (int n = 0; n <= calibration::kJournalNames; ++n) {
        std::optional<ContinuedRun> run = OfferFound(context, calibration::JournalPath(base, n));
        if (run) return run;
    }
    return std::nullopt;
}

}  // namespace timers
