// The Split Timer: two alternating events at Low precision, typically a
// broadcast (Event No. 1) and its commercial breaks (Event No. 2). S
// starts Event No. 1, every S switches to the other event, C counts the
// items of an Event No. 2 segment, H halts; up to 1,024 segments. The
// keyboard stays the BIOS's: keys are polled, and a switch moment is the
// running clock when the key is read. After the halt the record can be
// printed (Report), appended to the split file (File), or the whole split
// file printed (Prt File). From the start key until the run ends as the
// user chose, the run keeps its journal (HX16.R01 ..): a run the program did
// not end goes on at the next start.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "context/ScreenContext.h"
#include "screen/Input.h"
#include "screen/Screen.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "records/RecordFile.h"
#include "records/SplitRecord.h"
#include "timers/RunJournal.h"
#include "timers/TextEntry.h"
#include "timers/TimerShared.h"

namespace timers {

constexpr uint16_t kSplitTimerHelpTopic = 32;

// The split file's description for the record-file operations.
records::RecordFileSpec SplitFileSpec(const context::ScreenContext& context);

// The Split Timer, from the calibration check to the Escape after the run
// (Do Again repeats the set-up). Called from the Game/Split menu.
void RunSplitTimer(const context::ScreenContext& context);
// The same for a run the program's last copy left running (or halted, in
// its results): the run goes on first, then the Do Again or Escape after it.
void ContinueSplitRun(const context::ScreenContext& context, const ContinuedRun& run);

// F8 on the Game/Split menu: prints every record of the split file into a
// record of its own.
void PrintSplitFile(const context::ScreenContext& context);

// How the last run ended.
enum class SplitRunEnd : uint8_t {
    None,           // no run yet
    NoCalibration,  // error 251 was shown
    Abandoned,      // Escape or Quit on the synchronization screen
    Discarded,      // Escape before the halt: the segments are lost
    Finished,       // Escape after the halt
};

// The Command Bars, in the order of their positions.
enum SplitBar : uint8_t {
    kSplitBarTop1 = 0,  // Start, then Count; Report after the halt
    kSplitBarTop2,      // Switch; File
    kSplitBarTop3,      // Halt; Prt File
    kSplitBarInfo,
    kSplitBarDoAgain,
    kSplitBarEscape,
    kSplitBars
};

class SplitTimer {
public:
    explicit SplitTimer(const context::ScreenContext& context);
    SplitTimer(const SplitTimer&) = delete;
    SplitTimer& operator=(const SplitTimer&) = delete;

    void Run();
    // A run a journal holds goes on: its clock from the old start, its
    // segments, counts and switches left as they were, the active event
    // counting from its own switch moment.
    void ContinueRun(const ContinuedRun& run);

    // A new run's screen and state, as the run's set-up leaves them before
    // its information entry.
    void SetUp();

    // ---- Read-back for the tests ----
    const records::SplitRecord& Record() const { return record_; }
    const timebase::TickHook& TickHook() const { return tickHook_; }  // the split handler's tick action
    SplitRunEnd LastRunEnd() const { return lastEnd_; }
    uint16_t SwitchesLeft() const { return switchesLeft_; }
    uint16_t Counter() const { return counter_; }

private:
    friend class SplitStages;  // the run's stages (SplitStages.h)

    // The split handler's part of each Low tick (interrupt context): clears
    // the keyboard pause bit; while running, adds the increment to the
    // active event's time and sets the refresh flag.
    static void Tick(void* self, TimeValue increment);

    void DrawTopBar();
    // The information fields of the record, as the entry edits them.
    std::array<TextField, 7> InfoFields();
    void InfoEntry();
    // The set-up, the runs and their results, from the first run (continued
    // when a journal is given).
    void RunsFrom(const RunJournalRecord* continued);
    // Ready and running; false when Escape discarded the run. A continued
    // run skips the wait for S.
    bool TimeRun(const RunJournalRecord* continued);
    // Puts back the run a journal holds and draws it; false when its
    // record is not whole.
    bool RestoreRun(const RunJournalRecord& continued);
    // The continued run's events: the ended segments' sums, and the active
    // event counting from its segment's start.
    void ResumeCounting();
    // The run as its journal keeps it: the record as a hang-up would file
    // it now (a running segment ended at the last change), the live
    // counter, segments and total count, halted and filed.
    RunJournalRecord JournalState() const;
    void Start(TimeValue moment);
    void RecordSwitch(TimeValue moment);
    // The halted run's bars, once the phase has ended.
    void ShowFinishedBars();
    // The halt's figures and stamps, after its bars.
    void FinishStop();
    // The terminal went away (signal: what ended it, 0 for the terminal
    // closed): the journal keeps the run as it stood; where no journal could
    // be kept, a running segment is halted and the run filed if it is not.
    void RescueRun(int signal);
    // Report, File, Prt File, Info, Do Again, Escape; true for Do Again.
    bool Finished();
    // Polls the BIOS keyboard, keeping the screen clock while none waits.
    // A key waiting in the BIOS buffer, with its moment (its stamp).
    bool PollKey(uint16_t& key, TimeValue& moment);

    void DrawLabels();
    void DrawInfoFields();
    void ShowEventTime(int event, TimeValue t);
    void ShowSwitchesLeft();
    void ShowCounter(bool shown);
    void ShowStamp(TimeValue moment, uint8_t dateRow, std::array<char, records::kSplitStampWidth>& date,
                   std::array<char, records::kSplitStampWidth>& time);
    records::RecordFile SplitFile();

    context::ScreenContext context_;
    screen::Screen& screen_;
    records::SplitRecord record_;
    SplitRunEnd lastEnd_ = SplitRunEnd::None;

    // Foreground only.
    uint16_t counter_ = 1;  // items of the Event No. 2 segment running
    uint16_t switchesLeft_ = records::kMaxSegments;
    TimeValue startMoment_ = 0;
    // From the start until filed, left, or replaced by Prt File.
    bool unfiled_ = false;
    // The run has halted (the record holds its halt).
    bool halted_ = false;
    // The moment of the last start, switch, count or halt: where the
    // journal's record ends a running segment.
    TimeValue lastChange_ = 0;
    // The run's journal, and the time slept at its clock start.
    RunJournal journal_;
    int64_t sleptAtStart_ = 0;

    // Shared with the tick action, one writer each.
    // Writer: the foreground.
    std::atomic<bool> running_{false};
    // 1 or 2; writer: the foreground.
    std::atomic<uint8_t> activeEvent_{1};
    // Accumulated times of the two events; writer: the tick action while
    // running (the foreground zeroes them only while not running).
    std::atomic<TimeValue> event1Time_{0};
    std::atomic<TimeValue> event2Time_{0};
    // Set on a tick while running; writers: the tick action (set) and the
    // foreground (exchange).
    std::atomic<bool> refresh_{false};
    // A continued run's first segment (its event, 0 for none): its time is
    // the ended segments' sum (base) plus the running clock since its
    // start (from), as the ticks would have counted it; writer: the
    // foreground (0 at the next switch, before the active event changes).
    std::atomic<uint8_t> continuedEvent_{0};
    std::atomic<TimeValue> continuedBase_{0};
    std::atomic<TimeValue> continuedFrom_{0};

    timebase::TickHook tickHook_;

    std::array<screen::CommandBar, kSplitBars> runBars_{};
    std::array<screen::CommandBar, kSplitBars> finishedBars_{};
    std::array<pc::Cell, kCommandBarAreaCells> barAreaSave_{};
};

}  // namespace timers
