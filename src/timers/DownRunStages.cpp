#include "timers/DownRunStages.h"

#include <algorithm>
#include <array>

#include "timers/TimerShared.h"

namespace timers {

using timebase::PostedKey;

DownRunStages::DownRunStages(DownTimer& timer, timebase::CountingPhase& phase, timebase::Precision level)
    : timer_(timer), phase_(phase), level_(level) {}

bool DownRunStages::IsStartKey(const PostedKey& key) const {
    const std::array<bool, 2> starts = timer_.StartsOf(key);
    return starts[0] || starts[1];
}

void DownRunStages::Started(const PostedKey& key) {
    timer_.StartKey(key, phase_);
    phase_.MarkTimingStart();
    timer_.BeginJournal(level_, key);
}

bool DownRunStages::Refresh() {
    timer_.beep_.Step();
    if (!timer_.ticks_.refresh.exchange(false)) return false;
    bool zero = false;
    for (int t = 0; t < 2; ++t) {
        std::atomic<bool>& running = t == 0 ? timer_.view_.running1 : timer_.view_.running2;
        if (!running.load()) continue;
        const CountDownSlot& slot = timer_.ticks_.slots[t];
        // The remaining time first: a borrow is flagged before the wrapped
        // value is stored, so a value read before a clear reached-zero is
        // never the wrapped one.
        const TimeValue remaining = slot.remaining.load(std::memory_order_acquire);
        if (slot.reachedZero.load()) {
            timer_.TimerAtZero(t, true);
            timer_.JournalEvent(kZeroEvent[t], 0);
            zero = true;
        } else {
            timer_.ShowRemaining(t, timer_.UntilZero(remaining));
        }
    }
    return zero;
}

void DownRunStages::Key(const PostedKey& key) {
    const std::array<bool, 2> starts = timer_.StartsOf(key);
    timer_.StartKey(key, phase_);
    if (starts[0] || starts[1]) timer_.JournalEvent(key.key, key.moment);
}

bool DownRunStages::Over() const { return !timer_.view_.running1.load() && !timer_.view_.running2.load(); }

void DownRunStages::Idle() {
    // A zero shows at its tick, and a beep's tones keep theirs.
    timer_.context_.machine.IdleForDisplay(
        std::min(timer_.ticks_.NextZeroRaw(timer_.context_.timeBase), timer_.beep_.NeedAt()));
}

void DownRunStages::Discarded() {
    timer_.beep_.Stop();
    timer_.beep_.Finish();
}

void DownRunStages::Ended() {
    // A beep still sounding finishes now that nothing else is shown.
    timer_.beep_.Finish();
    if (!timer_.ticks_.slots[0].reachedZero.load()) timer_.SetBar(kDownStart1, false);
    if (!timer_.ticks_.slots[1].reachedZero.load()) timer_.SetBar(kDownStart2, false);
    timer_.SetBar(kDownInfo, true);
    timer_.SetBar(kDownDoAgain, true);
    ShowSuspendNotice(timer_.context_.input, phase_.AsleepSinceStart(), timer_.context_.separators);
}

const RunJournalRecord& DownRunStages::JournalState() const { return timer_.journalRecord_; }

}  // namespace timers
