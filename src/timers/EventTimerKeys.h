// The Event Timers' shared state and their interrupt-side actions: the tick
// action that advances the elapsed sums, and the key actions of the Up
// Timer's and the Race Timer's stages, which stamp starts and stops inside
// the keyboard interrupt and post them for the foreground.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/WideArithmetic.h"
#include "pc/Keys.h"
#include "timebase/TickSources.h"

namespace timers {

// The timers' 1 and 2 keys: the main keyboard's or the numeric keypad's.
constexpr bool IsTimerKey1(uint8_t scan) { return scan == pc::scan::kScan1 || scan == pc::scan::kScanKeypad1; }
constexpr bool IsTimerKey2(uint8_t scan) { return scan == pc::scan::kScan2 || scan == pc::scan::kScanKeypad2; }
// A BIOS key word that is the letter with scan code scan (not its Ctrl or
// Alt form): the game clocks' S, T and R.
constexpr bool LetterKey(uint16_t key, uint8_t scan) {
    return pc::keys::ScanOf(key) == scan && pc::keys::CharOf(key) > 0x40;
}

// Foreground view of an Event Timer's progress in one run.
enum class TimerPhase : uint8_t { NotStarted = 0, Started = 1, Stopped = 2 };

// Items shared between the handlers and the foreground. Sums are in units of
// 10^-10 s and wrap silently at 2^64.
struct EventTimerState {
    // Elapsed sums of Event Timers 1 and 2, and the lap sum (advanced with
    // timer 2's sum); writer: the tick action.
    std::atomic<core::TimeValue> sum1{0};
    std::atomic<core::TimeValue> sum2{0};
    std::atomic<core::TimeValue> lapSum{0};
    // Counting flags; writer: the key actions.
    std::atomic<bool> counting1{false};
    std::atomic<bool> counting2{false};
    // "The start moment" (timer 1's in the Up Timer's running stage) and
    // Event Timer 2's own start moment; writer: the key actions.
    std::atomic<core::TimeValue> startMoment{0};
    std::atomic<core::TimeValue> startMoment2{0};
    // Elapsed snapshots taken at stop keys; writer: the key actions.
    std::atomic<core::TimeValue> snapshot1{0};
    std::atomic<core::TimeValue> snapshot2{0};
    // Set by the tick action on a tick in which a timer counted; cleared by
    // the foreground when it redraws (TakeRefresh).
    std::atomic<bool> refresh{false};
    // Foreground view of each Event Timer; writer: the foreground.
    std::atomic<bool> running1{false};
    std::atomic<bool> running2{false};
    std::atomic<TimerPhase> phase1{TimerPhase::NotStarted};
    std::atomic<TimerPhase> phase2{TimerPhase::NotStarted};

    // Both timers not running, not counting, not started; the sums zero.
    // Call while no handler runs.
    void Reset();
    // Clears the refresh flag; true when it was set.
    bool TakeRefresh() { return refresh.exchange(false); }
};

// The stages of a run, each with its own key action.
enum class EventKeyStage : uint8_t {
    Start,        // Up Timer before the first start: 1, 2, B start; Esc
    UpRunning,    // Up Timer after the first start: 1, 2 stop with a snapshot; Esc
    RaceWaiting,  // Race Timer before the start: S starts timer 1; Esc
    RaceRunning,  // Race Timer while running: T takes a finish snapshot, S stops; Esc
};
constexpr size_t kEventKeyStages = 4;

// The hooks to hand to a counting phase. Construct once per screen; the
// hooks live as long as this object.
class EventTimerKeys {
public:
    EventTimerKeys(timebase::TimeBase& timeBase, EventTimerState& state);
    EventTimerKeys(const EventTimerKeys&) = delete;
    EventTimerKeys& operator=(const EventTimerKeys&) = delete;

    const timebase::KeyHook& Hook(EventKeyStage stage) const { return hooks_[static_cast<size_t>(stage)]; }
    const timebase::TickHook* Tick() const { return &tick_; }

private:
    static void TickAction(void* context, core::TimeValue increment);
    static void StartKeys(void* context, uint8_t scan);
    static void UpRunningKeys(void* context, uint8_t scan);
    static void RaceWaitingKeys(void* context, uint8_t scan);
    static void RaceRunningKeys(void* context, uint8_t scan);

    timebase::TimeBase& timeBase_;
    EventTimerState& state_;
    std::array<timebase::KeyHook, kEventKeyStages> hooks_;
    timebase::TickHook tick_;
};

}  // namespace timers
