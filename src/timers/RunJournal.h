// The journal of a timing run: one small file in the data directory that
// holds what a run needs to go on after the program ended without the
// user's choice (a window closed, a lost connection, a kill). Each run has
// its own, HX16.R01 to HX16.R99, created exclusively (calibration/
// JournalFiles.h); HX16.RUN, the one name of earlier versions, is read.
//
// Like the calibration's journal it holds the clock start (the boot's id,
// the raw-clock moment of the start tick, the RTC's start, the time the boot
// had slept, the High counter), and besides the timer's own state as named
// figures and texts, and a lap or split run's record so far.
//
// The file is two slots of fixed size, written in turn; each holds one whole
// state with a sequence number and a checksum. An update writes the slot the
// last state is not in, so a write cut short at any byte leaves the other
// slot whole: a reader finds the previous state or the new one, never a
// torn one. The file is made at full size before the first state goes in, so
// an update never needs room on the disk; when the disk has none the file is
// left empty, which the next start reports as a journal that could not be
// kept. The running copy holds the file open, locked, so another copy on the
// same directory leaves it alone; a copy deletes no journal but its own and
// those the user chose Discard for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/JournalFiles.h"
#include "context/ScreenContext.h"
#include "core/WideArithmetic.h"
#include "pc/Machine.h"
#include "timebase/TickSources.h"
#include "timers/TimerShared.h"

namespace timers {

// The timers a journal can belong to.
enum class RunKind : uint8_t { Up = 0, Race, HighPrecision, Down, Game, Lap, Split };
constexpr uint8_t kRunKinds = 7;

// "Up Timer", "Race Timer", ...: the name the boxes give a timing.
std::string_view RunKindName(RunKind kind);

inline bool operator==(const records::ClockStart& a, const records::ClockStart& b) {
    return a.day == b.day && a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
}

struct RunJournalRecord {
    RunKind kind = RunKind::Up;
    timebase::Precision level = timebase::Precision::Low;
    std::string bootId;               // the boot it was written in
    int64_t startRaw = 0;             // the raw clock at the clock start's tick
    int64_t slept = 0;                // Machine::SleptSinceBoot at the clock start
    records::ClockStart start{};      // the RTC's day and time at the clock start
    uint64_t startCounter = 0;        // High: the High counter at the clock start
    core::TimeValue increment = 0;    // Low, Medium: the tick increment counted with
    core::TimeValue startMoment = 0;  // the timing's start key on the running clock
    uint8_t fractionDigits = 2;       // of the start the boxes show
    // The timer's own state. Names are capital letters, digits and '_'.
    std::map<std::string, uint64_t, std::less<>> figures;
    std::map<std::string, std::string, std::less<>> texts;
    // A lap or split run's record as it would be filed now (empty: none).
    std::vector<uint8_t> record;

    uint64_t Figure(std::string_view name, uint64_t otherwise = 0) const;
    std::string Text(std::string_view name) const;
    bool operator==(const RunJournalRecord&) const = default;
};

// A timing key in the journal: its key word, moment and snapshot, after the
// keys already there (the Snapshot form of timers/RunEvents.h).
void AppendJournalKey(RunJournalRecord& record, const timebase::PostedKey& key);
// The key of that index, as it was taken.
timebase::PostedKey JournalKeyAt(const RunJournalRecord& record, uint64_t index);

// The journal of a Low or Medium run that starts now: its kind and level,
// this boot, the clock start (its raw moment and RTC time), the increment the
// time base counts with, the time slept at the start, the timing's start
// moment, and the start's fraction digits of the level.
RunJournalRecord NewRunJournal(const context::ScreenContext& context, RunKind kind, timebase::Precision level,
                               int64_t slept, core::TimeValue startMoment);

// A continued run's clock goes on from its old start: the running clock
// becomes the ticks of the level's schedule since then (TimeBase::ContinueClock).
void ContinueClockOf(timebase::TimeBase& timeBase, const RunJournalRecord& record);

// ---- The file's form (pure) ----

constexpr size_t kRunJournalSlotBytes = 16'384;
constexpr size_t kRunJournalSlots = 2;
constexpr size_t kRunJournalBytes = kRunJournalSlotBytes * kRunJournalSlots;
constexpr size_t kRunJournalSlotHeader = 20;  // tag, sequence, body length, checksum

// The state's text form (a slot's body); nothing when it does not fit a slot.
std::optional<std::string> FormatRunJournal(const RunJournalRecord& record);
// Nothing when the body is not a whole state of this form.
std::optional<RunJournalRecord> ParseRunJournal(std::string_view body);
// One slot's bytes: the header and the body.
std::string EncodeRunJournalSlot(std::string_view body, uint32_t sequence);

// What a run that could keep no journal leaves in its file.
extern const std::string_view kRunJournalNotKept;

enum class RunJournalState : uint8_t {
    NotKept,     // the run could keep none (the disk had no room): the file says so
    Unreadable,  // damaged: no slot holds a whole state of this form that could be
    Found,
};
struct DecodedRunJournal {
    RunJournalState state = RunJournalState::Unreadable;
    RunJournalRecord record;
    uint32_t sequence = 0;  // of the slot read
    // Found, but the other slot is damaged (or cut off) where it should
    // hold the state after this one, or a later one: the run's newest state
    // may be lost.
    bool older = false;
};
// The newest whole slot of a journal file's bytes.
DecodedRunJournal DecodeRunJournal(std::string_view file);
// Whether a well-formed state could be a run's: its laps or segments
// within their tables, no moment before its start.
bool PossibleRun(const RunJournalRecord& record);

// ---- The running copy's journal ----

// Written without a screen: a run holds the keyboard, where nobody could
// answer one, and a journal not kept only means the run cannot be continued.
class RunJournal {
public:
    // base: the journal's name of earlier versions ("C:\\HX16\\HX16.RUN"), whose
    // numbered names the runs use.
    RunJournal(pc::Machine& machine, const char* base) : machine_(machine), base_(base) {}
    // Leaves the file as it stands (a run the program did not end): the
    // handle is closed, the lock goes with it.
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Makes a file of its own at its full size, held, and writes the first
    // state; a journal of the last run that is still held goes first (its
    // run is over). Journals left by other runs are not touched. False when
    // the journal could not be kept (then none or an empty one is there).
    bool Begin(const RunJournalRecord& record);
    // Goes on with a journal found at start-up, held, whose newest state
    // had sequence.
    void Resume(calibration::HeldJournal held, uint32_t sequence);
    // Writes the new state into the other slot. A write that fails empties
    // the file and keeps nothing more for this run. False when not kept.
    bool Update(const RunJournalRecord& record);
    // The run ended as the user chose: the file goes.
    void Remove();
    bool Held() const { return held_.handle.has_value(); }
    bool Kept() const { return kept_; }
    // The file of this run's journal (empty: none).
    const std::string& Path() const { return held_.path; }

private:
    void GiveUp();

    pc::Machine& machine_;
    const char* base_;
    calibration::HeldJournal held_;
    uint32_t sequence_ = 0;  // of the newest slot written
    bool kept_ = false;
};

// ---- At start-up ----

// A journal to continue with: its newest state, held open and locked.
struct ContinuedRun {
    RunJournalRecord record;
    uint32_t sequence = 0;
    calibration::HeldJournal held;
};

// At start-up: every journal found (HX16.RUN, HX16.R01 to HX16.R99) that no
// running copy holds is offered in turn. One of this boot, written since the
// last sleep, is offered ("An Up Timer timing at Medium started 25 DEC 2026
// 14:03:05.2311 is still counting.", Continue / Discard); otherwise a box
// says why it cannot be continued (Discard / Keep). Only Discard removes a
// journal; for a lap or split run whose record was not filed (figure FILED)
// it first asks whether to file it. Escape and Keep leave the journal for
// the next start. The first run continued ends the offers (the others wait
// for the next start, or for another copy started meanwhile); the run to
// continue, or nothing.
std::optional<ContinuedRun> OfferRunJournal(const context::ScreenContext& context);

// The first line of the boxes: "An Up Timer timing at Medium started 25
// DEC 2026 14:03:05.2311".
std::string DescribedRun(const RunJournalRecord& record, const core::Separators& separators);

}  // namespace timers
