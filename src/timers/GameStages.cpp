#include "timers/GameStages.h"

#include <algorithm>

#include "pc/Keys.h"
#include "timers/RunSkeleton.h"
#include "timers/TimerShared.h"

namespace timers {

using timebase::PostedKey;

GameStages::GameStages(GameTimer& timer, timebase::CountingPhase& phase, HiddenPointer& hiddenPointer, GameAt at)
    : timer_(timer),
      phase_(phase),
      hiddenPointer_(hiddenPointer),
      tb_(phase.Base()),
      at_(at == GameAt::Stopped ? GameAt::Running : at) {
    if (at_ == GameAt::Between) EnterBetween();
}

void GameStages::EnterBetween() {
    timer_.screen_.ShowPointer();
    panel_.emplace(timer_.context_.input, timer_.bars_);
}

void GameStages::LeaveBetween() {
    timer_.screen_.HidePointer();
    panel_.reset();
}

PostedKey GameStages::NextKey() {
    if (at_ == GameAt::Between) {
        // The wait itself is the Idle stage's: nothing shown moves.
        const screen::InputEvent event = timer_.context_.input.WaitInput(screen::WaitMode::NoWait);
        if (!event.IsMouse() && event.key == 0) return {};
        const int fired = panel_->Handle(event);
        if (fired == kGameEscape) return {timebase::kMailEscape, tb_.state.runningClock.load(), 0};
        // A key's own moment, stamped as the BIOS stored it.
        if (fired == kGameStart) {
            return {kChangeStart, event.IsMouse() ? tb_.state.runningClock.load() : tb_.LastKeyMoment(), 0};
        }
        return {};
    }
    pc::Machine& machine = timer_.context_.machine;
    while (machine.KeyWaiting()) {
        const uint16_t key = machine.ReadKey();
        const TimeValue moment = tb_.LastKeyMoment();
        if (pc::keys::ScanOf(key) == pc::scan::kScanEsc) return {timebase::kMailEscape, moment, 0};
        const bool stopped = timer_.clock_.timeout.load();
        if (at_ != GameAt::Running) {
            if (LetterKey(key, pc::scan::kScanS)) return {kChangeStart, moment, 0};
        } else if (LetterKey(key, pc::scan::kScanT) && !stopped) {
            return {kChangeTimeout, moment, 0};
        } else if (LetterKey(key, pc::scan::kScanR) && stopped) {
            return {kChangeRestart, moment, 0};
        }
    }
    timer_.ServeClock();
    return {};
}

void GameStages::Started(const PostedKey& key) {
    phase_.MarkTimingStart();
    timer_.BeginJournal(key.moment);
    StartQuarter(key.moment);
}

void GameStages::StartQuarter(TimeValue moment) {
    timer_.StartQuarter(tb_, moment);
    at_ = GameAt::Running;
    timer_.JournalChange(kChangeStart, moment, timer_.runFromRemaining_);
}

bool GameStages::Refresh() {
    timer_.beep_.Step();
    if (at_ != GameAt::Running) return false;
    GameClock& clock = timer_.clock_;
    if (clock.reachedZero.load()) {
        if (timer_.EndQuarter(tb_, timer_.ZeroMoment(tb_.LowIncrement()))) {
            at_ = GameAt::Between;
            EnterBetween();
        } else {
            at_ = GameAt::Over;
        }
        return true;
    }
    // The warning is acted on as soon as it is seen, before the remaining
    // time it was raised at is drawn.
    if (clock.warningRaised.load() && !timer_.warningHandled_) {
        timer_.WarningStop(tb_, tb_.state.runningClock.load());
        return true;
    }
    if (clock.refresh.exchange(false)) {
        const TimeValue remaining = clock.remaining.load(std::memory_order_acquire);
        if (!clock.reachedZero.load()) timer_.ShowRemaining(remaining);
    }
    return false;
}

void GameStages::Key(const PostedKey& key) {
    GameClock& clock = timer_.clock_;
    if (key.key == kChangeStart) {
        // Between quarters: the next one.
        LeaveBetween();
        StartQuarter(key.moment);
    } else if (key.key == kChangeTimeout) {
        timer_.ShowTimeout(true);
        timer_.StopClockAt(tb_, key.moment);
        timer_.JournalChange(kChangeTimeout, key.moment, clock.remaining.load());
    } else if (key.key == kChangeRestart) {
        // The clock runs again from the key's moment: the ticks since count
        // too (no tick subtracts while it is stopped).
        const TimeValue since = tb_.state.runningClock.load() - key.moment;
        const TimeValue remaining = clock.remaining.load();
        timer_.runFrom_ = key.moment;
        timer_.runFromRemaining_ = remaining;
        clock.remaining.store(remaining - std::min(since, remaining));
        timer_.ShowTimeout(false);
        timer_.JournalChange(kChangeRestart, key.moment, remaining);
    }
}

void GameStages::Idle() {
    // The quarter's zero and the warning show at their ticks, and a beep's
    // tones keep theirs; nothing shown moves while the clock stands, between
    // quarters too.
    IdleForClock(
        timer_.context_.machine, tb_, at_ == GameAt::Running && !timer_.clock_.timeout.load(),
        std::min(at_ == GameAt::Running ? timer_.clock_.NextChangeRaw(tb_) : INT64_MAX, timer_.beep_.NeedAt()));
}

void GameStages::Discarding() {
    timer_.clock_.timeout.store(true);
    timer_.beep_.Stop();
    if (at_ == GameAt::Between) LeaveBetween();
}

void GameStages::Discarded() { hiddenPointer_.Restore(); }

void GameStages::Ended() {
    // The game is over.
    timer_.beep_.Finish();
    hiddenPointer_.Restore();
    timer_.GameOver();
    ShowSuspendNotice(timer_.context_.input, phase_.AsleepSinceStart(), timer_.context_.separators);
}

const RunJournalRecord& GameStages::JournalState() const { return timer_.journalRecord_; }

}  // namespace timers
