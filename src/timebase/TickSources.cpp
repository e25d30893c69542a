// The tick sources, their handlers and the keyboard hooks.
#include "timebase/TickSources.h"

#include "dates/DateArithmetic.h"
#include "pc/Bcd.h"

namespace timebase {

namespace {

constexpr uint8_t kRtcRegisterA = 0x0A;
constexpr uint8_t kRtcRegisterB = 0x0B;
constexpr uint8_t kRtcRegisterC = 0x0C;
constexpr uint8_t kPeriodicEnable = 0x40;
constexpr uint8_t kInterruptEnables = 0x70;  // periodic, alarm, update-ended

}  // namespace

StopLine ChooseStopLine(const pc::MouseInfo& mouse) {
    if (mouse.present && mouse.irq == pc::kIrq4) {
        return StopLine{pc::kIrq3, pc::kVecIrq3, 0xF5, '3'};
    }
    return StopLine{pc::kIrq4, pc::kVecIrq4, 0xED, '4'};
}

std::array<char, kStopLineHelpLength + 1> StopLineHelpLine(const StopLine& line) {
    std::array<char, kStopLineHelpLength + 1> text{};
    for (std::size_t i = 0; i < kStopLineHelpLength; ++i) text[i] = kStopLineHelpText[i];
    // The blank after "IRQ" takes the digit.
    for (std::size_t i = 0; i + 3 < kStopLineHelpLength; ++i) {
        if (text[i] == 'I' && text[i + 1] == 'R' && text[i + 2] == 'Q' && text[i + 3] == ' ') {
            text[i + 3] = line.digit;
            break;
        }
    }
    return text;
}

TimeBase::TimeBase(pc::Machine& machine) : machine_(machine) { SaveStartupState(); }

TimeBase::TimeBase(pc::Machine& machine, TimeValue lowSecondsPerTick, TimeValue mediumSecondsPerTick)
    : TimeBase(machine) {
    SetTickIncrements(lowSecondsPerTick, mediumSecondsPerTick);
}

void TimeBase::SetTickIncrements(TimeValue lowSecondsPerTick, TimeValue mediumSecondsPerTick) {
    lowIncrement_.store(lowSecondsPerTick);
    mediumIncrement_.store(mediumSecondsPerTick);
}

void TimeBase::SaveStartupState() {
    const pc::InterruptHandler keyboard = machine_.GetVector(pc::kVecKeyboard);
    if (!(keyboard == OwnKeyboardHandler())) startupKeyboard_ = keyboard;
    savedMaster_ = machine_.ReadMasterMask();
    savedSlave_ = machine_.ReadSlaveMask();
    savedRtcA_ = machine_.ReadRtcRegister(kRtcRegisterA);
    savedRtcB_ = machine_.ReadRtcRegister(kRtcRegisterB);
}

void TimeBase::RestoreStartupRtc() {
    machine_.WriteRtcRegister(kRtcRegisterA, savedRtcA_);
    machine_.WriteRtcRegister(kRtcRegisterB, savedRtcB_);
}

// ---- Masks ----

void TimeBase::MaskForLevel(Precision level) {
    if (level == Precision::High) {
        machine_.WriteMasks(kHighCalibrationMasterMask, kAllSlaveLinesMasked);
    } else {
        machine_.WriteMasks(kRtcPhaseMasterMask, kRtcPhaseSlaveMask);
    }
}

void TimeBase::MaskForHighPrecisionTiming() { machine_.WriteMasks(stopLine_.masterMask, kAllSlaveLinesMasked); }

void TimeBase::RestoreMasks() { machine_.WriteMasks(savedMaster_, savedSlave_); }

// ---- RTC ticks ----

void TimeBase::InstallRtc(uint8_t rateSelect, pc::InterruptHandler handler) {
    const uint8_t a = machine_.ReadRtcRegister(kRtcRegisterA);
    machine_.WriteRtcRegister(kRtcRegisterA, static_cast<uint8_t>((a & 0xF0) | (rateSelect & 0x0F)));
    const pc::InterruptHandler current = machine_.GetVector(pc::kVecRtc);
    if (rtcInstalled_.fn == nullptr) {
        savedRtc_ = current;
        machine_.SetVector(pc::kVecRtc, handler);
    } else if (current == rtcInstalled_) {
        // A second start without a stop: the saved vector stays the first.
        machine_.SetVector(pc::kVecRtc, handler);
    }
    rtcInstalled_ = handler;
    const uint8_t b = machine_.ReadRtcRegister(kRtcRegisterB);
    machine_.WriteRtcRegister(kRtcRegisterB,
                              static_cast<uint8_t>((b & static_cast<uint8_t>(~kInterruptEnables)) | kPeriodicEnable));
}

void TimeBase::StartRtcTicks(Precision level) {
    rtcLevel_.store(level);
    rtcTiming_.store(true);
    if (level == Precision::Low) {
        fractionDigits_ = 2;
        InstallRtc(kLowRateSelect, {&TimeBase::LowTimerTick, this});
    } else {
        fractionDigits_ = 4;
        InstallRtc(kMediumRateSelect, {&TimeBase::MediumTimerTick, this});
    }
}

void TimeBase::StartCalibrationTicks(Precision level) {
    rtcLevel_.store(level);
    rtcTiming_.store(false);
    if (level == Precision::Low) {
        InstallRtc(kLowRateSelect, {&TimeBase::LowCalibrationTick, this});
    } else {
        InstallRtc(kMediumRateSelect, {&TimeBase::MediumCalibrationTick, this});
    }
}

void TimeBase::StartRtcTicks(uint8_t rateSelect, pc::InterruptHandler handler) {
    rtcTiming_.store(false);
    InstallRtc(rateSelect, handler);
}

void TimeBase::StopRtcTicks() {
    RestoreMasks();
    const uint8_t b = machine_.ReadRtcRegister(kRtcRegisterB);
    machine_.WriteRtcRegister(kRtcRegisterB, static_cast<uint8_t>(b & static_cast<uint8_t>(~kInterruptEnables)));
    if (rtcInstalled_.fn != nullptr && machine_.GetVector(pc::kVecRtc) == rtcInstalled_) {
        machine_.SetVector(pc::kVecRtc, savedRtc_);
    }
    rtcInstalled_ = pc::InterruptHandler{};
    syncArmed_.store(0);
}

bool TimeBase::BeginRtcTick() {
    machine_.ReadRtcRegister(kRtcRegisterC);
    // The tick that serves the clock start is counted by it.
    return !ServeClockStart();
}

bool TimeBase::ServeClockStart() {
    const uint32_t armed = syncArmed_.load();
    if (armed == 0 || armed == syncServed_.load()) return false;
    const pc::RtcSecondMark mark = machine_.LastRtcSecond();
    // The counts stand as if they had run from the boundary: one for each
    // periodic tick since it, the tick at the boundary adding nothing.
    state.lowCount.store(mark.ticks);
    state.mediumCount.store(mark.ticks);
    const TimeValue increment = rtcLevel_.load() == Precision::Low ? lowIncrement_.load() : mediumIncrement_.load();
    state.runningClock.store(rtcTiming_.load() ? static_cast<TimeValue>(mark.ticks) * increment : 0);
    startMark_ = mark;
    startRaw_.store(mark.raw);
    syncServed_.store(armed);
    return true;
}

void TimeBase::TimerTick(TimeValue increment) {
    if (!BeginRtcTick()) return;
    const uint32_t continuing = continueArmed_.load();
    if (continuing != 0 && continuing != continueServed_.load()) {
        // The old run's clock at this tick; products wrap as its sums did.
        const TickCount ticks = ScheduleTicksBetween(continueFrom_.load(), machine_.RawClock(), continueRate_.load());
        state.runningClock.store(static_cast<TimeValue>(ticks) * increment);
        startRaw_.store(continueFrom_.load());
        continueServed_.store(continuing);
    } else {
        // One writer for the running clock: a load and a store are enough
        // (a release store: readers need only see it whole and in order).
        state.runningClock.store(state.runningClock.load(std::memory_order_relaxed) + increment,
                                 std::memory_order_release);
    }
    const TickHook* hook = tickHook_.load();
    if (hook != nullptr && hook->action != nullptr) hook->action(hook->context, increment);
}

void TimeBase::LowTimerTick(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    self->TimerTick(self->lowIncrement_.load());
}

void TimeBase::MediumTimerTick(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    self->TimerTick(self->mediumIncrement_.load());
}

void TimeBase::LowCalibrationTick(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    if (!self->BeginRtcTick()) return;
    self->state.lowCount.store(self->state.lowCount.load() + 1);
}

void TimeBase::MediumCalibrationTick(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    if (!self->BeginRtcTick()) return;
    self->state.mediumCount.store(self->state.mediumCount.load() + 1);
}

// ---- Keyboard ----

void TimeBase::HookKeyboardIntercept() {
    if (path_.load() != KeyboardPath::Intercept || interceptHooked_) return;
    // Saved before ours can be reached: read by the intercept once unhooked.
    savedIntercept_ = machine_.GetKeyIntercept();
    interceptHooked_ = true;
    interceptActive_.store(true);
    machine_.SetKeyIntercept(OwnIntercept());
}

void TimeBase::HookKeyboard(KeyboardHook hook) {
    if (hook == KeyboardHook::Stop) state.stopSignal.store(0);
    hook_.store(hook);
    // Changing hooks within a phase changes only what the installed hook
    // does: the saved vector stays the one found before the phase, and a
    // program that has taken the vector since keeps it.
    if (keyboardHooked_) return;
    // The saved vector is read by the hook (intercept path and after an
    // unhook); it is written before the hook can be reached.
    savedKeyboard_ = machine_.GetVector(pc::kVecKeyboard);
    keyboardHooked_ = true;
    machine_.SetVector(pc::kVecKeyboard, OwnKeyboardHandler());
}

void TimeBase::HookKeyboard(const KeyHook& hook) {
    keyHook_.store(&hook);
    HookKeyboard(KeyboardHook::Custom);
}

void TimeBase::UnhookKeyboard() {
    hook_.store(KeyboardHook::None);
    if (interceptHooked_) {
        interceptActive_.store(false);
        if (machine_.GetKeyIntercept() == OwnIntercept()) machine_.SetKeyIntercept(savedIntercept_);
        interceptHooked_ = false;
    }
    if (keyboardHooked_) {
        if (machine_.GetVector(pc::kVecKeyboard) == OwnKeyboardHandler()) {
            machine_.SetVector(pc::kVecKeyboard, savedKeyboard_);
        }
        keyboardHooked_ = false;
    }
}

bool TimeBase::KeyIntercept(void* context, uint8_t scanCode) {
    auto* self = static_cast<TimeBase*>(context);
    if (!self->interceptActive_.load()) {
        // Unhooked while another intercept that took over still chains
        // here: behave as if this one were gone (and keep the key when the
        // chain leads back here).
        const pc::KeyInterceptHandler saved = self->savedIntercept_;
        if (saved.fn == nullptr || self->interceptDepth_ > 0) return true;
        ++self->interceptDepth_;
        const bool keep = saved.fn(saved.context, scanCode);
        --self->interceptDepth_;
        return keep;
    }
    self->state.scanCodeCell.store(scanCode);
    self->state.scanCodeSerial.store(self->state.scanCodeSerial.load() + 1);
    return false;  // carry clear: the BIOS discards the key
}

void TimeBase::KeyboardInterrupt(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    if (self->keyboardDepth_ > 0) {
        // Reached again through a program that took the vector and chains
        // back here: the key goes to the handler found at start-up.
        self->startupKeyboard_();
        return;
    }
    ++self->keyboardDepth_;
    self->KeyboardInterruptBody();
    --self->keyboardDepth_;
}

void TimeBase::KeyboardInterruptBody() {
    const KeyboardHook hook = hook_.load();
    if (hook == KeyboardHook::None) {
        // Unhooked while another program that took the vector still chains
        // here: pass the key on as if this hook were not there.
        savedKeyboard_();
        return;
    }
    const bool intercept = path_.load() == KeyboardPath::Intercept;
    uint8_t scan = 0;
    bool have = true;
    if (intercept) {
        // The BIOS handler reads and acknowledges the key and calls the
        // intercept, which delivers the scan code and discards the key.
        const uint32_t before = state.scanCodeSerial.load();
        savedKeyboard_();
        have = state.scanCodeSerial.load() != before;
        scan = state.scanCodeCell.load();
    } else {
        scan = machine_.ReadKeyboardPort();
    }
    if (have) {
        // A key before the first tick after the clock start: the start is
        // served first, so the key sees the running clock since it.
        ServeClockStart();
        ActOnScanCode(hook, scan);
    }
    if (!intercept) machine_.AcknowledgeKeyboard();
}

void TimeBase::ActOnScanCode(KeyboardHook hook, uint8_t scan) {
    if (hook == KeyboardHook::Custom) {
        // Every key action posts what it did, so a key pressed while the
        // mailbox is full is dropped whole before any action sees it: no
        // timer's state runs ahead of what the foreground was told.
        if (!IsKeyRelease(scan) && !MailboxHasRoom()) return;
        const KeyHook* custom = keyHook_.load();
        if (custom != nullptr && custom->action != nullptr) custom->action(custom->context, scan);
        return;
    }
    if (hook == KeyboardHook::Stop && scan == kScanS) SignalStop();
}

// ---- Mailbox ----

bool TimeBase::MailboxHasRoom() const {
    return mailHead_.load(std::memory_order_relaxed) - mailTail_.load(std::memory_order_acquire) < kMailboxSlots;
}

bool TimeBase::Post(uint8_t key, TimeValue moment, TimeValue snapshot) {
    const uint32_t head = mailHead_.load(std::memory_order_relaxed);
    if (head - mailTail_.load(std::memory_order_acquire) >= kMailboxSlots) return false;
    mail_[head % kMailboxSlots] = PostedKey{key, moment, snapshot};
    mailHead_.store(head + 1, std::memory_order_release);
    return true;
}

bool TimeBase::KeyPosted() const {
    return mailHead_.load(std::memory_order_acquire) != mailTail_.load(std::memory_order_relaxed);
}

PostedKey TimeBase::TakeKey() {
    const uint32_t tail = mailTail_.load(std::memory_order_relaxed);
    if (mailHead_.load(std::memory_order_acquire) == tail) return PostedKey{};
    const PostedKey key = mail_[tail % kMailboxSlots];
    mailTail_.store(tail + 1, std::memory_order_release);
    return key;
}

// ---- Stop line ----

void TimeBase::HardwareStop(void* context) { static_cast<TimeBase*>(context)->SignalStop(); }

void TimeBase::SignalStop() {
    const uint32_t serial = state.stopSerial.load();
    if (serial - state.stopKeepFrom.load() < state.stopCounters.size()) {
        state.stopCounters[serial % state.stopCounters.size()].store(machine_.HighCounter());
    } else {
        state.stopCountsDropped.store(state.stopCountsDropped.load() + 1);
    }
    state.stopSerial.store(serial + 1);
    state.stopSignal.store(1);
}

void TimeBase::HookStopLine() {
    const uint8_t vector = stopLine_.vector;
    const pc::InterruptHandler current = machine_.GetVector(vector);
    if (!(stopLineHooked_ && stopLineVector_ == vector && current == OwnStopHandler())) savedStopLine_ = current;
    stopLineHooked_ = true;
    stopLineVector_ = vector;
    machine_.SetVector(vector, OwnStopHandler());
}

void TimeBase::UnhookStopLine() {
    if (!stopLineHooked_) return;
    if (machine_.GetVector(stopLineVector_) == OwnStopHandler()) machine_.SetVector(stopLineVector_, savedStopLine_);
    stopLineHooked_ = false;
}

// ---- Run state, clock start and the counting loop ----

TickCount ScheduleTicksBetween(int64_t from, int64_t to, uint64_t perSecond) {
    if (to <= from) return 0;
    // Deadline k is at or before to while floor(k x 10^9 / rate) <= to - from,
    // that is k < (to - from + 1) x rate / 10^9.
    const unsigned __int128 limit = static_cast<unsigned __int128>(to - from + 1) * perSecond;
    const unsigned __int128 second = 1'000'000'000;
    return static_cast<TickCount>((limit + second - 1) / second - 1);
}

void TimeBase::ResetTimerState() {
    mailTail_.store(mailHead_.load(std::memory_order_acquire), std::memory_order_release);
    state.runningClock.store(0);
}

void TimeBase::StampBiosKeys() { machine_.SetKeyStamper(pc::KeyStamper{&TimeBase::StampKey, this}); }

void TimeBase::StopKeyStamps() { machine_.SetKeyStamper(pc::KeyStamper{}); }

uint64_t TimeBase::StampKey(void* context) {
    auto* self = static_cast<TimeBase*>(context);
    // A key before the first tick after the clock start sees the running
    // clock since it, as with the keyboard hooks.
    self->ServeClockStart();
    return self->state.runningClock.load();
}

TimeValue TimeBase::LastKeyMoment() {
    uint64_t stamp = 0;
    return machine_.LastKeyStamp(stamp) ? stamp : state.runningClock.load();
}

void TimeBase::EndPhase() {
    StopKeyStamps();
    UnhookKeyboard();
    UnhookStopLine();
    tickHook_.store(nullptr);
    keyHook_.store(nullptr);
    if (RtcTicksRunning()) {
        StopRtcTicks();
    } else {
        RestoreMasks();
    }
}

void TimeBase::SynchroniseStart() {
    uint32_t serial = ++syncSerial_;
    if (serial == 0) serial = ++syncSerial_;
    if (rtcInstalled_.fn != nullptr) {
        // The RTC interrupt serves the start at its next tick, or the
        // keyboard hook at a key before it, whichever comes first: both run
        // in the one interrupt context, where the counts are written.
        syncArmed_.store(serial);
        const int64_t armedAt = machine_.RawClock();
        while (syncServed_.load() != serial) {
            // A handler that never serves the request (one that does not
            // begin with BeginRtcTick) still has a start: the counts are
            // then this program's to set, from the second just passed.
            if (machine_.RawClock() - armedAt > kUnservedStartNanos) break;
            // Served at the RTC's next tick: that tick is what this waits for.
            machine_.IdleUntil(std::min(machine_.NextTickAt(pc::kIrqRtc), armedAt + kUnservedStartNanos + 1));
        }
        syncArmed_.store(0);
    }
    if (syncServed_.load() != serial) {
        // No periodic interrupt of ours counts: the start is the second
        // just passed, with nothing counted since.
        const pc::RtcSecondMark mark = machine_.LastRtcSecond();
        state.lowCount.store(0);
        state.mediumCount.store(0);
        state.runningClock.store(0);
        startMark_ = mark;
        startRaw_.store(mark.raw);
        syncServed_.store(serial);
    }
    const pc::RtcSecondMark& mark = startMark_;
    using pc::FromBcd;
    startHours_ = static_cast<uint16_t>(FromBcd(mark.time.hours));
    startMinutes_ = static_cast<uint16_t>(FromBcd(mark.time.minutes));
    startSeconds_ = static_cast<uint16_t>(FromBcd(mark.time.seconds));
    startDay_ = dates::JulianDayOf(FromBcd(mark.date.day), FromBcd(mark.date.month),
                                   FromBcd(mark.date.century) * 100u + FromBcd(mark.date.year));
}

void TimeBase::IdleStill() { machine_.IdleForInput(); }

TimeValue TimeBase::RunningIncrement() const {
    if (!rtcTiming_.load() || rtcInstalled_.fn == nullptr) return 0;
    return rtcLevel_.load() == Precision::Low ? lowIncrement_.load() : mediumIncrement_.load();
}

int64_t TimeBase::RawWhenClockReaches(TimeValue clock) const {
    const TimeValue increment = RunningIncrement();
    if (increment == 0) return INT64_MAX;
    // Counted on the RTC's own grid from its next tick, which adds one
    // increment: a continued run's old clock start need not lie on this
    // machine's grid, so a deadline reckoned from it could fall just
    // before the tick that brings the value, and a wait paced on it would
    // find that tick not yet come.
    for (;;) {
        const int64_t next = machine_.NextTickAt(pc::kIrqRtc);
        const TimeValue now = state.runningClock.load();
        if (machine_.NextTickAt(pc::kIrqRtc) != next) continue;  // a tick came between the two reads
        if (next == INT64_MAX) return INT64_MAX;
        if (clock <= now) return next;  // reached already: nothing later to wait for
        const uint64_t ticks = (clock - now) / increment + ((clock - now) % increment != 0 ? 1 : 0);
        return machine_.TickAt(pc::kIrqRtc, ticks - 1);
    }
}

void TimeBase::ContinueClock(int64_t oldStartRaw, uint64_t ticksPerSecond, uint32_t startDay, uint16_t startHours,
                             uint16_t startMinutes, uint16_t startSeconds) {
    continueFrom_.store(oldStartRaw);
    continueRate_.store(ticksPerSecond);
    uint32_t serial = continueServed_.load() + 1;
    if (serial == 0) serial = 1;
    continueArmed_.store(serial);
    // Served at the RTC's next tick.
    while (continueServed_.load() != serial) machine_.IdleForTick(pc::kIrqRtc);
    continueArmed_.store(0);
    startDay_ = startDay;
    startHours_ = startHours;
    startMinutes_ = startMinutes;
    startSeconds_ = startSeconds;
}

void TimeBase::WaitForStop() {
    while (state.stopSignal.load() == 0) IdleStill();
}

uint32_t TimeBase::ArmStopSignals() {
    const uint32_t armed = state.stopSerial.load();
    state.stopKeepFrom.store(armed);
    return armed;
}

TickCount TimeBase::CountUntilStop(TickCount start) {
    const uint32_t armed = ArmStopSignals();
    const uint64_t from = machine_.HighCounter();
    state.stopSignal.store(0);
    WaitForSignalAfter(armed);
    return start + (state.stopCounters[armed % state.stopCounters.size()].load() - from);
}

TickCount TimeBase::CountBetweenSignals(uint32_t armed, TickCount start) {
    while (state.stopSerial.load() - armed < 2) IdleStill();
    const size_t slots = state.stopCounters.size();
    return start + (state.stopCounters[(armed + 1) % slots].load() - state.stopCounters[armed % slots].load());
}

void TimeBase::WaitForSignalAfter(uint32_t armed) {
    while (state.stopSerial.load() == armed) IdleStill();
}

TickCount TimeBase::CalibrationStartCount() {
    return machine_.Facts().cpuType == 3 ? kCalibrationStart386 : kCalibrationStartOther;
}

}  // namespace timebase
