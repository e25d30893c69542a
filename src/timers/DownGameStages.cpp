/*
 * Runs the foreground side of one game-clock run. BIOS keys become start, timeout and restart
 * events, and the flags that the tick action sets in the interrupt become the redrawn time, the
 * journal's zero entry and the closing display. Both sides meet in the game clock's atomics, while
 * the started flag decides which keys count and whether anything is refreshed.
 */
#include "timers/DownGameStages.h"

#include <algorithm>

#include "pc/Keys.h"
#include "timers/RunSkeleton.h"
#include "timers/TimerShared.h"

namespace timers {

using timebase::PostedKey;

// With zeroHeard true, Refresh keeps returning false at zero and Ended starts no second beep.
DownGameStages::DownGameStages(DownTimer& timer, timebase::CountingPhase& phase, bool started, bool zeroHeard)
    : timer_(timer), phase_(phase), tb_(phase.Base()), started_(started), zeroHeard_(zeroHeard), zeroSeen_(zeroHeard) {}

// A key that does not fit the present state, such as T while stopped, is read and dropped; an
// empty result means no usable key was waiting.
PostedKey DownGameStages::NextKey() {
    pc::Machine& machine = timer_.context_.machine;
    while (machine.KeyWaiting()) {
        const uint16_t key = machine.ReadKey();
        const TimeValue now = tb_.state.runningClock.load();
        if (pc::keys::ScanOf(key) == pc::scan::kScanEsc) return {timebase::kMailEscape, now, 0};
        const bool stopped = timer_.game_.timeout.load();
        if (!started_) {
            if (LetterKey(key, pc::scan::kScanS)) return {timebase::kMailS, now, 0};
        } else if (LetterKey(key, pc::scan::kScanT) && !stopped) {
            return {timebase::kMailT, now, 0};
        } else if (LetterKey(key, pc::scan::kScanR) && stopped) {
            return {kMailR, now, 0};
        }
    }
    return {};
}

void DownGameStages::Started(const PostedKey&) {
    started_ = true;
    phase_.MarkTimingStart();
    const TimeValue now = tb_.state.runningClock.load();
    timer_.GameStart(now);
    timer_.JournalGame(timebase::kMailS, now, true);
}

bool DownGameStages::Refresh() {
    if (!started_) return false;
    GameClock& game = timer_.game_;
    // Clearing and testing in one step keeps a tick that lands during the redraw: it sets the flag
    // again for the next pass.
    if (game.refresh.exchange(false)) {
        const TimeValue remaining = game.remaining.load(std::memory_order_acquire);
        // The flag is read after the time because a borrow sets it before storing the wrapped
        // difference: 3 units less 10 would show as 2^64 - 7.
        if (!game.reachedZero.load()) timer_.ShowRemaining(0, timer_.UntilZero(remaining));
    }
    if (!game.reachedZero.load()) return false;
    zeroSeen_ = true;
    if (zeroHeard_) return false;
    timer_.JournalEvent(kZeroEvent[0], 0);
    return true;
}

void DownGameStages::Key(const PostedKey& key) {
    if (key.key == timebase::kMailT) {
        timer_.GameTimeout();
        // The stopped clock holds the time left.
        timer_.JournalGame(timebase::kMailT, timer_.game_.remaining.load(), false);
    } else if (key.key == kMailR) {
        timer_.GameRestart();
        timer_.JournalGame(kMailR, tb_.state.runningClock.load(), false);
    }
}

void DownGameStages::Idle() {
    // The zero shows at its tick, and a beep's tones keep theirs; while the
    // clock stands nothing shown moves.
    IdleForClock(timer_.context_.machine, tb_, started_ && !timer_.game_.timeout.load(),
                 std::min(started_ ? timer_.game_.NextChangeRaw(tb_) : INT64_MAX, timer_.beep_.NeedAt()));
}

void DownGameStages::Discarding() { timer_.game_.timeout.store(true); }

// The phase has ended; a beep still sounding finishes.
void DownGameStages::Discarded() { timer_.beep_.Finish(); }

// The tick action goes on subtracting past zero until the timeout flag is set.
void DownGameStages::Ended() {
    // Zero.
    timer_.game_.timeout.store(true);
    timer_.view_.running1.store(false);
    timer_.ShowZero(0);
    if (!zeroHeard_) timer_.beep_.Start();
    timer_.beep_.Finish();
    timer_.SetBar(kDownStart2, false);
    timer_.SetBar(kDownInfo, true);
    timer_.SetBar(kDownDoAgain, true);
    ShowSuspendNotice(timer_.context_.input, phase_.AsleepSinceStart(), timer_.context_.separators);
}

const RunJournalRecord& DownGameStages::JournalState() const { return timer_.journalRecord_; }

}  // namespace timers
