/*
 * Turns BIOS keys into the switches, counts and halt of a split run. The skeleton polls NextKey,
 * hands each key to Key, and calls Refresh when none waits. Meanwhile the timer's tick handler
 * adds to the active event's time and raises refresh_. Once over_ is set, the skeleton ends the
 * phase and then calls Ended.
 */
#include "timers/SplitStages.h"

#include "pc/Keys.h"

namespace timers {

namespace {

constexpr uint8_t kEscChar = 0x1B;

// A key's character, a small letter as its capital.
char Upper(uint16_t key) {
    const auto c = static_cast<char>(pc::keys::CharOf(key));
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

SplitStages::SplitStages(SplitTimer& timer, timebase::CountingPhase& phase, HiddenPointer& hiddenPointer, bool started,
                         bool over)
    : timer_(timer), phase_(phase), hiddenPointer_(hiddenPointer), started_(started), over_(over) {}

timebase::PostedKey SplitStages::NextKey() {
    uint16_t key = 0;
    TimeValue moment = 0;
    // Keys without a use are dropped here, so one poll drains them all; an empty return means no
    // key waits.
    while (timer_.PollKey(key, moment)) {
        if (pc::keys::CharOf(key) == kEscChar) return {timebase::kMailEscape, moment, 0};
        const char c = Upper(key);
        if (c == 'S' || (started_ && (c == 'C' || c == 'H'))) return {static_cast<uint8_t>(c), moment, 0};
    }
    return {};
}

void SplitStages::Started(const timebase::PostedKey& key) {
    started_ = true;
    timer_.Start(key.moment);
}

void SplitStages::Refresh() {
    // The flag is cleared before the time is read: a tick landing in between raises it again, and
    // the next pass redraws.
    if (!timer_.refresh_.exchange(false)) return;
    const int event = timer_.activeEvent_.load();
    timer_.ShowEventTime(event, event == 1 ? timer_.event1Time_.load() : timer_.event2Time_.load());
}

void SplitStages::Key(const timebase::PostedKey& key) {
    if (key.key == 'S') {
        const int ended = timer_.activeEvent_.load();
        // The continued segment has ended: from here the ticks count.
        timer_.continuedEvent_.store(0);
        timer_.activeEvent_.store(ended == 1 ? 2 : 1);
        timer_.RecordSwitch(key.moment);
        // The ended event's time as it stands at the switch.
        timer_.ShowEventTime(ended, ended == 1 ? timer_.event1Time_.load() : timer_.event2Time_.load());
        // The entry just written is the last that fits, and it serves as the stop moment.
        if (timer_.record_.nextEntryIndex == records::kSwitchTableEntries) {
            timer_.running_.store(false);
            timer_.ShowCounter(false);
            timer_.halted_ = true;
            over_ = true;
        }
    } else if (key.key == 'C') {
        if (timer_.activeEvent_.load() == 2) {
            ++timer_.counter_;
            // The journal ends a running segment at this moment. The counter starts each segment
            // at 1, so two presses make it 3.
            timer_.lastChange_ = key.moment;
            timer_.ShowCounter(true);
        }
    } else if (key.key == 'H') {
        timer_.running_.store(false);
        timer_.RecordSwitch(key.moment);
        timer_.ShowCounter(false);
        // Set before the skeleton's last journal update, which would otherwise end one more
        // segment.
        timer_.halted_ = true;
        over_ = true;
    }
}

// Cleared while the phase still runs, so a hang-up from here on files nothing of the dropped run.
void SplitStages::Discarding() { timer_.unfiled_ = false; }

void SplitStages::Discarded() { hiddenPointer_.Restore(); }

void SplitStages::Ended() {
    timer_.ShowFinishedBars();
    hiddenPointer_.Restore();
    timer_.FinishStop();
    // The split timing starts with the phase's clock start.
    ShowSuspendNotice(timer_.context_.input, phase_.AsleepSinceStart(), timer_.context_.separators);
}

RunJournalRecord SplitStages::JournalState() const { return timer_.JournalState(); }

}  // namespace timers
