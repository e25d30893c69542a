// One timing run, as every timer runs it: the wait for the start key, the
// mailbox loop while the timing runs, the end of the run; and the run's
// journal, made at the start key, updated at every key the run takes and
// removed when Escape drops the run. The timer supplies its stages; the
// counting phase (its level, ticks, masks and hooks) is the timer's own.
//
// The stages, members of a class the timer passes:
//   bool IsStartKey(const timebase::PostedKey&)  the key that starts the timing
//   void Started(const timebase::PostedKey&)      the start key taken
//   void Refresh()                                no key waiting: redraw what counts
//                                                 (or bool: true when the run changed
//                                                 without a key, as a count-down's zero,
//                                                 and its journal is written)
//   void Key(const timebase::PostedKey&)          a key while the timing runs
//   bool Over()                                   the timing has ended
//   void Idle()                                   (optional) the running wait, when it
//                                                 must wake for more than the next frame
//   void Discarding()                             (optional) Escape drops the run, before
//                                                 the phase ends
//   void Discarded()                              Escape dropped the run (the phase has ended)
//   void Ended()                                  the run's end (the phase has ended)
//   RunJournalRecord JournalState()               the run as its journal keeps it
//   timebase::PostedKey NextKey()                 (optional) the next key, for a timer whose
//                                                 keys come through the BIOS: kMailNone when
//                                                 none waits, kMailEscape for Escape, the key's
//                                                 moment its stamp; otherwise the mailbox's
//
// A run continued from a journal is put back by the timer first (its keys
// or laps taken again) and skips the start wait.
#pragma once

#include <type_traits>

#include "pc/Machine.h"
#include "timebase/CountingPhase.h"
#include "timebase/TickSources.h"
#include "timers/RunJournal.h"

namespace timers {

// The running wait of a run whose display moves only while its clock runs:
// at the display's pace then, still otherwise; either way it wakes at
// changeAt for the change the ticks bring then (a zero, the two-minute
// warning, a beep's next step; INT64_MAX: none).
inline void IdleForClock(pc::Machine& machine, timebase::TimeBase& tb, bool running, int64_t changeAt) {
    if (running) {
        machine.IdleForDisplay(changeAt);
    } else if (changeAt != INT64_MAX) {
        machine.IdleUntil(changeAt);
    } else {
        tb.IdleStill();
    }
}

enum class RunOutcome : uint8_t { Discarded, Ended };
enum class RunStart : uint8_t { StartKey, Continued };

// The hooks a run's clock starts with.
struct RunHooks {
    const timebase::TickHook* tick = nullptr;  // none: the phase keeps its own
    const timebase::KeyHook* key = nullptr;    // the keyboard's, for a run that starts now
    bool biosKeys = false;                     // keys read through the BIOS keep their moments
};

// The clock of a run: one that starts now (fresh's hooks in place before
// the clock start, so no start key is lost to it), or one continued from
// its journal (goingOn's tick action, the clock going on from the old
// start, the timing begun). The time the boot had slept at the clock start.
inline int64_t StartRunClock(timebase::CountingPhase& phase, pc::Machine& machine, const RunJournalRecord* continued,
                             const RunHooks& fresh, const RunHooks& goingOn) {
    timebase::TimeBase& tb = phase.Base();
    const RunHooks& hooks = continued == nullptr ? fresh : goingOn;
    if (hooks.tick != nullptr) phase.SetTickAction(hooks.tick);
    if (hooks.biosKeys) tb.StampBiosKeys();
    if (continued == nullptr) {
        if (hooks.key != nullptr) phase.SetKeyAction(hooks.key);
        phase.SynchroniseStart();
        return machine.SleptSinceBoot();
    }
    ContinueClockOf(tb, *continued);
    phase.MarkTimingStart();
    return continued->slept;
}

template <class Stages>
RunOutcome TimeRunSkeleton(timebase::CountingPhase& phase, pc::Machine& machine, RunJournal& journal, Stages& stages,
                           RunStart start) {
    timebase::TimeBase& tb = phase.Base();
    const auto next = [&] {
        if constexpr (requires { stages.NextKey(); }) {
            return stages.NextKey();
        } else {
            return tb.TakeKey();
        }
    };
    const auto discard = [&] {
        if constexpr (requires { stages.Discarding(); }) stages.Discarding();
        phase.End();
        journal.Remove();
        stages.Discarded();
        return RunOutcome::Discarded;
    };
    timebase::PostedKey key;
    if (start == RunStart::StartKey) {
        for (;;) {
            key = next();
            if (key.key == timebase::kMailEscape) return discard();
            if (stages.IsStartKey(key)) break;
            tb.IdleStill();  // nothing shown moves before the start
        }
        stages.Started(key);
        // A journal that cannot be kept leaves the run as it is.
        (void)journal.Begin(stages.JournalState());
    }
    // The journal is written (and flushed) once the keys that wait have all
    // been taken, before the wait that shows what they changed: a burst of
    // keys costs one write, and a slow disk never leaves the keys behind it
    // waiting in the mailbox.
    bool changed = false;
    while (!stages.Over()) {
        key = next();
        if (key.key == timebase::kMailNone) {
            if constexpr (std::is_same_v<decltype(stages.Refresh()), bool>) {
                if (stages.Refresh()) changed = true;
            } else {
                stages.Refresh();
            }
            if (changed) {
                (void)journal.Update(stages.JournalState());
                changed = false;
            }
            if (stages.Over()) continue;
            if constexpr (requires { stages.Idle(); }) {
                stages.Idle();
            } else {
                machine.IdleForDisplay();
            }
            continue;
        }
        if (key.key == timebase::kMailEscape) return discard();
        stages.Key(key);
        changed = true;
    }
    if (changed) (void)journal.Update(stages.JournalState());
    phase.End();
    stages.Ended();
    return RunOutcome::Ended;
}

}  // namespace timers
