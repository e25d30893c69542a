#include "timers/RunJournal.h"

#include <array>
#include <charconv>
#include <cstring>

#include "calibration/CalibrationJournal.h"
#include "core/LittleEndian.h"
#include "dates/DateArithmetic.h"
#include "pc/Keys.h"
#include "screen/Dialogs.h"
#include "timers/HangUpRescue.h"
#include "timers/LapTimer.h"
#include "timers/SplitTimer.h"

namespace timers {

namespace {

constexpr std::string_view kHeading = "HX16 RUN JOURNAL 1";
constexpr char kSlotTag[8] = {'H', 'X', '1', '6', 'R', 'U', 'N', '1'};
constexpr size_t kSequenceAt = 8, kLengthAt = 12, kChecksumAt = 16;
// The boot and monotonic clocks are read one after the other.
constexpr int64_t kSleepTolerance = 1'000'000;

constexpr std::string_view kKindNames[kRunKinds] = {"Up Timer",   "Race Timer", "Up Timer", "Down Timer",
                                                    "Game Timer", "Lap Timer",  "Split Timer"};
constexpr const char* kLevelName[3] = {"Low", "Medium", "High"};

// The boxes: rows 7..16, columns 4..75, the dialog colours.
constexpr calibration::JournalBoxLayout kBox{.top = 7, .left = 4, .bottom = 16, .right = 75, .textColumn = 3,
                                             .firstRow = 2, .barRow = 6, .continueColumn = 20,
                                             .discardColumn = 42, .okColumn = 33};

// CRC-32 (the IEEE polynomial, reflected).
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

uint32_t Crc32(std::string_view bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) c = kCrcTable[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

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
        const std::string_view word = i + 1 < count ? text.substr(0, blank) : text;
        if (i + 1 < count && blank == std::string_view::npos) return false;
        if (!ParseNumber(word, values[i])) return false;
        if (i + 1 < count) text.remove_prefix(blank + 1);
    }
    return true;
}

uint32_t SlotWord(std::string_view slot, size_t at) {
    return static_cast<uint32_t>(
        core::GetLittleEndian(std::span(reinterpret_cast<const uint8_t*>(slot.data()), slot.size()), at, 4));
}

bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

void SayCannotContinue(screen::Input& input, const std::string& first, const std::string& second) {
    const char* lines[] = {first.c_str(), second.c_str()};
    calibration::SayInJournalBox(input, kBox, lines);
}

// Continue (true) or Discard (false); Escape discards, Enter continues.
bool AskContinue(screen::Input& input, const std::string& first) {
    const char* lines[] = {first.c_str(), "is still counting. Keys pressed while no program ran",
                           "cannot be known: only the keys before it ended count."};
    return calibration::AskInJournalBox(input, kBox, lines);
}

// A lap or split run that cannot go on keeps its laps and segments, as at a
// hang-up, unless its results were filed already (figure FILED).
void FileKeptRecord(const calibration::ScreenContext& context, const RunJournalRecord& record) {
    if (record.record.empty() || record.Figure("FILED") != 0) return;
    const StampTexts stamp = MakeStamp(record.start, record.startMoment, record.fractionDigits, context.separators);
    // The record's own start texts name the run in the note.
    const std::string date(stamp.date.c_str()), time(stamp.time.c_str());
    if (record.kind == RunKind::Lap) {
        FileRescuedRecord(context, LapFileSpec(context), record.record, SavedRun{"lap timing", date, time});
    } else if (record.kind == RunKind::Split) {
        FileRescuedRecord(context, SplitFileSpec(context), record.record, SavedRun{"split timing", date, time});
    }
}

}  // namespace

std::string_view RunKindName(RunKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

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
    const uint64_t index = record.Figure("KEYS");
    const std::string n = std::to_string(index);
    record.figures["K" + n] = key.key;
    record.figures["M" + n] = key.moment;
    record.figures["S" + n] = key.snapshot;
    record.figures["KEYS"] = index + 1;
}

timebase::PostedKey JournalKeyAt(const RunJournalRecord& record, uint64_t index) {
    const std::string n = std::to_string(index);
    return {static_cast<uint8_t>(record.Figure("K" + n)), record.Figure("M" + n), record.Figure("S" + n)};
}

RunJournalRecord NewRunJournal(const calibration::ScreenContext& context, RunKind kind, timebase::Precision level,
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
    const ClockStart& start = record.start;
    timeBase.ContinueClock(record.startRaw, record.level == timebase::Precision::Low ? 128 : 4'096, start.day,
                           static_cast<uint16_t>(start.hours), static_cast<uint16_t>(start.minutes),
                           static_cast<uint16_t>(start.seconds));
}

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
    text += "\r\nRECORD " + std::to_string(r.record.size()) + "\r\n";
    text.append(reinterpret_cast<const char*>(r.record.data()), r.record.size());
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
    r.start = ClockStart{start[0], start[1], start[2], start[3]};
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

std::string EncodeRunJournalSlot(std::string_view body, uint32_t sequence) {
    std::string slot(kRunJournalSlotHeader, '\0');
    std::memcpy(slot.data(), kSlotTag, sizeof kSlotTag);
    const auto header = std::span(reinterpret_cast<uint8_t*>(slot.data()), slot.size());
    core::PutLittleEndian(header, kSequenceAt, sequence, 4);
    core::PutLittleEndian(header, kLengthAt, body.size(), 4);
    // The checksum covers the sequence, the length and the body.
    const uint32_t sum = Crc32(std::string_view(slot).substr(kSequenceAt, 8)) ^ Crc32(body);
    core::PutLittleEndian(header, kChecksumAt, sum, 4);
    slot += body;
    return slot;
}

DecodedRunJournal DecodeRunJournal(std::string_view file) {
    DecodedRunJournal found;
    bool tagged = false, any = false;
    for (size_t i = 0; i < kRunJournalSlots; ++i) {
        const size_t from = i * kRunJournalSlotBytes;
        if (file.size() < from + kRunJournalSlotHeader) continue;
        const std::string_view slot = file.substr(from, std::min(kRunJournalSlotBytes, file.size() - from));
        if (std::memcmp(slot.data(), kSlotTag, sizeof kSlotTag) != 0) continue;
        tagged = true;
        const uint32_t sequence = SlotWord(slot, kSequenceAt), length = SlotWord(slot, kLengthAt);
        if (length > slot.size() - kRunJournalSlotHeader) continue;
        const std::string_view body = slot.substr(kRunJournalSlotHeader, length);
        if ((Crc32(slot.substr(kSequenceAt, 8)) ^ Crc32(body)) != SlotWord(slot, kChecksumAt)) continue;
        std::optional<RunJournalRecord> record = ParseRunJournal(body);
        if (!record) continue;
        if (!any || Later(sequence, found.sequence)) {
            found.record = std::move(*record);
            found.sequence = sequence;
        }
        any = true;
    }
    if (any) {
        found.state = RunJournalState::Found;
    } else {
        // A file that never held a whole first state (made, then cut at its
        // start or refused room) was not kept; one whose slots were written
        // and are all damaged cannot be read.
        found.state = tagged && file.size() >= kRunJournalBytes ? RunJournalState::Unreadable
                                                                 : RunJournalState::NotKept;
    }
    return found;
}

// ---- The running copy's journal ----

RunJournal::~RunJournal() {
    if (handle_) machine_.Dos().Close(*handle_);
}

bool RunJournal::Begin(const RunJournalRecord& record) {
    pc::DosServices& dos = machine_.Dos();
    if (handle_) dos.Close(*handle_);
    handle_.reset();
    kept_ = false;
    if (path_ == nullptr || path_[0] == '\0') return false;
    const std::optional<std::string> body = FormatRunJournal(record);
    pc::DosResult created = dos.CreateNew(path_, 0);
    if (!created.ok) {
        // One left behind is replaced; one that another program holds
        // cannot be deleted, and this run keeps none.
        if (!dos.Delete(path_).ok) return false;
        created = dos.CreateNew(path_, 0);
        if (!created.ok) return false;
    }
    const auto handle = static_cast<uint16_t>(created.value);
    dos.Close(handle);
    const pc::DosResult opened = dos.Open(path_, pc::kAccessReadWriteDenyAll);
    if (!opened.ok) return false;
    handle_ = static_cast<uint16_t>(opened.value);
    // The file at its full size first: updates then never need room.
    const std::string zeros(kRunJournalSlotBytes, '\0');
    for (size_t i = 0; i < kRunJournalSlots; ++i) {
        const pc::DosResult written = dos.Write(*handle_, zeros.data(), static_cast<uint16_t>(zeros.size()));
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

void RunJournal::Resume(uint16_t handle, uint32_t sequence) {
    if (handle_) machine_.Dos().Close(*handle_);
    handle_ = handle;
    sequence_ = sequence;
    kept_ = true;
}

bool RunJournal::Update(const RunJournalRecord& record) {
    if (!handle_ || !kept_) return false;
    const std::optional<std::string> body = FormatRunJournal(record);
    if (!body) {
        GiveUp();
        return false;
    }
    const uint32_t sequence = sequence_ + 1;
    const std::string slot = EncodeRunJournalSlot(*body, sequence);
    pc::DosServices& dos = machine_.Dos();
    const auto at = static_cast<int32_t>((sequence % kRunJournalSlots) * kRunJournalSlotBytes);
    const pc::DosResult sought = dos.Seek(*handle_, at, pc::SeekOrigin::Start);
    const pc::DosResult written =
        sought.ok ? dos.Write(*handle_, slot.data(), static_cast<uint16_t>(slot.size())) : pc::DosResult{};
    // On the disk before the screen shows the change (the foreground hands
    // the frame over at its next idle); keys are stamped meanwhile all the same.
    if (!written.ok || written.value != slot.size() || !dos.Commit(*handle_).ok) {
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
    if (!handle_) return;
    pc::DosServices& dos = machine_.Dos();
    // An empty file tells the next start that this run's journal was not kept.
    if (dos.Seek(*handle_, 0, pc::SeekOrigin::Start).ok) (void)dos.Write(*handle_, nullptr, 0);
}

void RunJournal::Remove() {
    pc::DosServices& dos = machine_.Dos();
    if (handle_) dos.Close(*handle_);
    handle_.reset();
    kept_ = false;
    dos.Delete(path_);
}

// ---- At start-up ----

std::string DescribedRun(const RunJournalRecord& record, const core::Separators& separators) {
    const StampTexts stamp = MakeStamp(record.start, record.startMoment, record.fractionDigits, separators);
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

std::optional<ContinuedRun> OfferRunJournal(const calibration::ScreenContext& context) {
    pc::Machine& machine = context.machine;
    pc::DosServices& dos = machine.Dos();
    const char* path = context.paths.runJournal;
    if (path == nullptr || path[0] == '\0') return std::nullopt;
    // None, or one that a run in another program holds. Held from here on,
    // so that a copy started at the same moment does not offer it too.
    const pc::DosResult opened = dos.Open(path, pc::kAccessReadWriteDenyAll);
    if (!opened.ok) return std::nullopt;
    const auto handle = static_cast<uint16_t>(opened.value);
    std::string bytes(kRunJournalBytes, '\0');
    const pc::DosResult read = dos.Read(handle, bytes.data(), static_cast<uint16_t>(bytes.size()));
    bytes.resize(read.ok ? read.value : 0);
    const DecodedRunJournal journal = DecodeRunJournal(bytes);

    const auto removed = [&] {
        dos.Close(handle);
        dos.Delete(path);
    };
    screen::Input& input = context.input;
    if (journal.state == RunJournalState::NotKept) {
        removed();
        SayCannotContinue(input, "A timing that was running when the program ended cannot be",
                          "continued: its journal could not be kept (no room on the disk?).");
        return std::nullopt;
    }
    if (journal.state == RunJournalState::Unreadable || !read.ok) {
        removed();
        SayCannotContinue(input, "A timing that was running when the program ended cannot be",
                          "continued: its journal cannot be read.");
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
    if (why == nullptr && record.kind != RunKind::Up && record.kind != RunKind::Race &&
        record.kind != RunKind::HighPrecision && record.kind != RunKind::Lap &&
        record.kind != RunKind::Down && record.kind != RunKind::Split && record.kind != RunKind::Game) {
        why = "cannot be continued by this timer.";
    }
    if (why != nullptr) {
        removed();
        SayCannotContinue(input, described, why);
        FileKeptRecord(context, record);
        return std::nullopt;
    }
    if (!AskContinue(input, described)) {
        removed();
        return std::nullopt;
    }
    return ContinuedRun{record, journal.sequence, handle};
}

}  // namespace timers
