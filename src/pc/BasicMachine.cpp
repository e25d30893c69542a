// BIOS-level state and the interrupt dispatcher shared by both machines.
#include "pc/BasicMachine.h"

#include <climits>

#include "pc/Bcd.h"

namespace pc {

namespace {


constexpr int64_t kNanosPerDay = 86'400LL * kNanosPerSecond;

// C++ division truncates toward zero; this rounds down instead, so a - FloorDiv(a, b) * b stays in
// [0, b) for a positive b even when a is negative. FloorDiv(-1, 400) gives -1 where -1 / 400 gives
// 0, which keeps times before 1970 within their proper day and second.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// Requires a nonzero denominator. The timer tick, whose numerator is 65,536 * 10^9, passes the
// 64-bit limit after k = 281,474, a little over four hours of ticks, so the wide path below is
// ordinary running for it. The test for numerator 0 keeps the limit itself from dividing by zero.
Nanos PeriodicSource::Deadline(uint64_t k) const {
    // 64-bit arithmetic while the product fits (for 1 s periods, the first
    // 584 years of ticks): a 128-bit division costs several times more, on
    // every tick delivered.
    if (numerator == 0 || k <= UINT64_MAX / numerator) return phase + static_cast<Nanos>(k * numerator / denominator);
    const unsigned __int128 offset = static_cast<unsigned __int128>(k) * numerator / denominator;
    return phase + static_cast<Nanos>(offset);
}

// A disabled source leaves at_ at INT64_MAX, so the comparison in DeliverUntil picks the other
// source without a separate test.
DeadlineSteps::DeadlineSteps(const PeriodicSource& source) : phase_(source.phase) {
    if (!source.enabled || source.denominator == 0) return;
    denominator_ = source.denominator;
    // The one wide division of a run: the product of next and numerator can exceed 64 bits, while
    // Step afterwards needs additions only.
    const unsigned __int128 product = static_cast<unsigned __int128>(source.next) * source.numerator;
    quotient_ = static_cast<uint64_t>(product / denominator_);
    remainder_ = static_cast<uint64_t>(product % denominator_);
    // For the timer tick these are 54,925,401 and 184,018. The remainders add up to 1,288,126 at k
    // = 7, which passes the denominator 1,193,182, so Step carries one extra nanosecond there,
    // just as the floor in Deadline(7) does.
    stepQuotient_ = source.numerator / denominator_;
    stepRemainder_ = source.numerator % denominator_;
    intoCycle_ = source.next % denominator_;
    at_ = phase_ + static_cast<Nanos>(quotient_);
}

// The deadline chosen lies strictly after now; one that falls exactly on now counts as past. Set
// phase, numerator and denominator first, and numerator must not be 0.
void PeriodicSource::StartAfter(Nanos now) {
    enabled = true;
    if (now < phase) {
        next = 0;
        return;
    }
    const unsigned __int128 elapsed = static_cast<unsigned __int128>(now - phase);
    // The estimate can fall short because deadlines are floored, and the loop corrects it. At
    // 1,024 Hz with phase 0 and now 976,562, it yields 0; deadlines 0 and 976,562 are both not
    // after now, so next ends at 2.
    next = static_cast<uint64_t>(elapsed * denominator / numerator);
    while (Deadline(next) <= now) ++next;
}

// Each component takes two bits of the index, a strong one worth 42 and a weak one worth 21. Index
// 20 (010100 binary) has bits 4 and 2 set and gives red 42, green 21, blue 0. Bits above the sixth
// are ignored, so the 256 entries repeat every 64.
Rgb6 DefaultDac(uint8_t index) {
    const unsigned i = index & 0x3Fu;
    auto component = [i](unsigned high, unsigned low) {
        return static_cast<uint8_t>(((i >> high) & 1u) * 42u + ((i >> low) & 1u) * 21u);
    };
    return Rgb6{component(2, 5), component(1, 4), component(0, 3)};
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so the leap day comes last in the year and cannot shift the
    // days of the months before it.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // The term with 153 gives the days before a month counted from March: 0 for March, 31 for
    // April, 306 for January.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146,097 is the number of days in 400 years, and 719,468 moves day 0 to 1 January 1970. That
    // date becomes year 1969 here: era 4, day 135,080 of the era, and 584,388 + 135,080 - 719,468
    // = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil step by step, with the same March-based year. For days = 0: era 4, doe
// 135,080, yoe 369, doy 306, mp 10, which gives day 1, month 1 and, after the January correction,
// year 1970.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Removes the leap days from the day count before dividing by 365; a plain division would run
    // into the next year too early near the end of a year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

BasicMachine::BasicMachine() {
    for (int i = 0; i < 256; ++i) dac_[i] = DefaultDac(static_cast<uint8_t>(i));
    // CanAcceptKey compares this vector with the same function and context pair to tell whether
    // the BIOS handler is still installed, so keep the two in step.
    vectors_[kVecKeyboard] = InterruptHandler{&BasicMachine::BiosKeyboardHandler, this};
    vectors_[kVecTimerTick] = InterruptHandler{&BasicMachine::BiosTimerHandler, this};
    // IRQ 0 at 1,193,182 / 65,536 Hz.
    timerTick_.numerator = 65'536ULL * kNanosPerSecond;
    timerTick_.denominator = 1'193'182ULL;
    // Phase and next are both 0, so the first tick is due at time 0 unless StartTimerTickAfter
    // moves it. The RTC source stays off: register 0Bh starts as 02h, without the periodic enable
    // bit 40h.
    timerTick_.enabled = true;
}

void BasicMachine::SetVideoMode(uint8_t mode) {
    std::lock_guard lock(stateMutex_);
    videoMode_ = mode;
    video_.fill(Cell{' ', 0x07});
}

Rgb6 BasicMachine::ReadDac(uint8_t index) {
    std::lock_guard lock(stateMutex_);
    return dac_[index];
}

void BasicMachine::WriteDac(uint8_t index, Rgb6 value) {
    std::lock_guard lock(stateMutex_);
    // DAC components hold six bits; higher bits are dropped, so 40h is stored as 0.
    dac_[index] = Rgb6{static_cast<uint8_t>(value.r & 0x3F), static_cast<uint8_t>(value.g & 0x3F),
                       static_cast<uint8_t>(value.b & 0x3F)};
}

void BasicMachine::SetCursorPosition(uint8_t row, uint8_t column) {
    std::lock_guard lock(stateMutex_);
    cursorRow_ = row;
    cursorColumn_ = column;
}

void BasicMachine::GetCursorPosition(uint8_t& row, uint8_t& column) {
    std::lock_guard lock(stateMutex_);
    row = cursorRow_;
    column = cursorColumn_;
}

void BasicMachine::SetCursorShape(uint8_t startLine, uint8_t endLine) {
    std::lock_guard lock(stateMutex_);
    cursorStart_ = startLine;
    cursorEnd_ = endLine;
}

void BasicMachine::GetCursorShape(uint8_t& startLine, uint8_t& endLine) {
    std::lock_guard lock(stateMutex_);
    startLine = cursorStart_;
    endLine = cursorEnd_;
}

bool BasicMachine::KeyWaiting() {
    std::lock_guard lock(stateMutex_);
    return keyCount_ > 0;
}

// Does not wait: an empty buffer returns 0 and leaves the stamp of the previous key in place.
uint16_t BasicMachine::ReadKey() {
    std::lock_guard lock(stateMutex_);
    if (keyCount_ == 0) return 0;
    const uint16_t key = keyBuffer_[keyHead_];
    // Taken under the same lock as the key, before the slot is released for a new one, so
    // LastKeyStamp refers to the key just returned.
    lastKeyStamp_ = keyStamps_[static_cast<size_t>(keyHead_)];
    keyHead_ = (keyHead_ + 1) % kKeyBufferSize;
    --keyCount_;
    return key;
}

void BasicMachine::SetKeyStamper(KeyStamper stamper) {
    std::lock_guard lock(stateMutex_);
    keyStamper_ = stamper;
}

// Stamp is written in either case; only the return value tells whether a stamper supplied it.
bool BasicMachine::LastKeyStamp(uint64_t& stamp) {
    std::lock_guard lock(stateMutex_);
    stamp = lastKeyStamp_.value;
    return lastKeyStamp_.stamped;
}

uint8_t BasicMachine::ShiftState() {
    std::lock_guard lock(stateMutex_);
    return shiftState_;
}

void BasicMachine::SetShiftState(uint8_t state) {
    std::lock_guard lock(stateMutex_);
    shiftState_ = state;
}

bool BasicMachine::KeyboardPaused() {
    std::lock_guard lock(stateMutex_);
    return paused_;
}

void BasicMachine::ClearKeyboardPause() { SetKeyboardPaused(false); }

void BasicMachine::SetKeyboardPaused(bool paused) {
    std::lock_guard lock(stateMutex_);
    paused_ = paused;
}

KeyInterceptHandler BasicMachine::GetKeyIntercept() {
    std::lock_guard lock(stateMutex_);
    return keyIntercept_;
}

void BasicMachine::SetKeyIntercept(KeyInterceptHandler handler) {
    std::lock_guard lock(stateMutex_);
    keyIntercept_ = handler;
}

MouseInfo BasicMachine::ResetMouse() {
    // Asked before the lock is taken: this is a virtual call, and an override that used a locking
    // method of this class would deadlock on the non-recursive stateMutex_.
    const MouseInfo info = MouseFacts();
    std::lock_guard lock(stateMutex_);
    // Position and held buttons are kept, so a button held across the reset is not counted as a
    // new press by the next DeliverMouse.
    pointerShowCount_ = -1;
    mouseHandler_ = MouseEventHandler{};
    mouseEventMask_ = 0;
    screenMask_ = 0xFFFF;
    cursorMask_ = 0x7700;
    presses_ = MouseButtonReport{};
    releases_ = MouseButtonReport{};
    return info;
}

void BasicMachine::ShowPointer() {
    std::lock_guard lock(stateMutex_);
    // The count stops at 0, while hides accumulate: after two hides from 0 it is -2, and one show
    // still leaves the pointer hidden.
    if (pointerShowCount_ < 0) ++pointerShowCount_;
}

void BasicMachine::HidePointer() {
    std::lock_guard lock(stateMutex_);
    --pointerShowCount_;
}

void BasicMachine::SetPointerMasks(uint16_t screenMask, uint16_t cursorMask) {
    std::lock_guard lock(stateMutex_);
    screenMask_ = screenMask;
    cursorMask_ = cursorMask;
}

// Raises no event itself. The next DeliverMouse compares its position with this one to decide
// whether the mouse moved.
void BasicMachine::SetPointerPosition(uint16_t x, uint16_t y) {
    std::lock_guard lock(stateMutex_);
    pointerX_ = x;
    pointerY_ = y;
}

MouseButtonReport BasicMachine::LeftPresses() {
    std::lock_guard lock(stateMutex_);
    MouseButtonReport report = presses_;
    // Only the count is cleared, so a later call with no new press still reports where the last
    // one happened.
    presses_.count = 0;
    return report;
}

MouseButtonReport BasicMachine::LeftReleases() {
    std::lock_guard lock(stateMutex_);
    MouseButtonReport report = releases_;
    releases_.count = 0;
    return report;
}

MouseState BasicMachine::ButtonState() {
    std::lock_guard lock(stateMutex_);
    return MouseState{buttons_, pointerX_, pointerY_};
}

void BasicMachine::SetMouseEventHandler(uint16_t eventMask, MouseEventHandler handler) {
    std::lock_guard lock(stateMutex_);
    mouseEventMask_ = eventMask;
    mouseHandler_ = handler;
}

InterruptHandler BasicMachine::GetVector(uint8_t vector) {
    std::lock_guard lock(stateMutex_);
    return vectors_[vector];
}

void BasicMachine::SetVector(uint8_t vector, InterruptHandler handler) {
    std::lock_guard lock(stateMutex_);
    vectors_[vector] = handler;
    // Ends a run of ticks in progress, which holds its own copy of the handlers; otherwise it
    // would go on calling the old one.
    NoteTickChange();
}

void BasicMachine::SetCriticalErrorHandler(CriticalErrorHandler handler) {
    std::lock_guard lock(stateMutex_);
    criticalHandler_ = handler;
}

uint8_t BasicMachine::ReadMasterMask() {
    std::lock_guard lock(stateMutex_);
    return masterMask_;
}

uint8_t BasicMachine::ReadSlaveMask() {
    std::lock_guard lock(stateMutex_);
    return slaveMask_;
}

void BasicMachine::WriteMasks(uint8_t master, uint8_t slave) {
    std::lock_guard lock(stateMutex_);
    masterMask_ = master;
    slaveMask_ = slave;
    // A set bit closes a line. A run in progress has already sampled the masks and must read them
    // again before its next tick.
    NoteTickChange();
}

int64_t BasicMachine::RtcNanos() { return RtcWallNanos() + rtcOffsetNanos_.load(); }

namespace {

// Rounding down keeps times before 1970 within a day: one second before the epoch is day -1,
// second 86,399, thus 23:59:59.
RtcTimeBcd RtcTimeAt(int64_t rtc) {
    const int64_t secondOfDay = (rtc - FloorDiv(rtc, kNanosPerDay) * kNanosPerDay) / kNanosPerSecond;
    return RtcTimeBcd{ToBcd(static_cast<unsigned>(secondOfDay / 3600)),
                      ToBcd(static_cast<unsigned>(secondOfDay / 60 % 60)),
                      ToBcd(static_cast<unsigned>(secondOfDay % 60))};
}

RtcDateBcd RtcDateAt(int64_t rtc) {
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(FloorDiv(rtc, kNanosPerDay), year, month, day);
    return RtcDateBcd{ToBcd(static_cast<unsigned>(year / 100 % 100)), ToBcd(static_cast<unsigned>(year % 100)),
                      ToBcd(month), ToBcd(day)};
}

}  // namespace

// A failed read leaves the output untouched. Time and date are separate readings, so midnight can
// fall between them; LastRtcSecond takes both from one second.
bool BasicMachine::ReadRtcTime(RtcTimeBcd& time) {
    if (RtcReadFails()) return false;
    time = RtcTimeAt(RtcNanos());
    return true;
}

bool BasicMachine::ReadRtcDate(RtcDateBcd& date) {
    if (RtcReadFails()) return false;
    date = RtcDateAt(RtcNanos());
    return true;
}

void BasicMachine::SetRtcTime(const RtcTimeBcd& time) {
    const int64_t now = RtcNanos();
    const int64_t dayStart = FloorDiv(now, kNanosPerDay) * kNanosPerDay;
    const int64_t target =
        dayStart +
        (FromBcd(time.hours) * 3600LL + FromBcd(time.minutes) * 60LL + FromBcd(time.seconds)) * kNanosPerSecond;
    // Only the offset moves, by the difference between the wanted and the present reading; the
    // wall clock itself is not set.
    rtcOffsetNanos_.fetch_add(target - now);
    // The new time starts on a whole second, so the RTC's second boundaries move and the periodic
    // deadlines must be aligned to them again.
    UpdateRtcSource(Now());
}

void BasicMachine::SetRtcDate(const RtcDateBcd& date) {
    const int64_t now = RtcNanos();
    const int64_t timeOfDay = now - FloorDiv(now, kNanosPerDay) * kNanosPerDay;
    const int64_t year = FromBcd(date.century) * 100LL + FromBcd(date.year);
    const int64_t target = DaysFromCivil(year, FromBcd(date.month), FromBcd(date.day)) * kNanosPerDay + timeOfDay;
    // The time of day is kept to the nanosecond, so the offset changes by whole days. Second
    // boundaries stay where they were, and the periodic source needs no restart.
    rtcOffsetNanos_.fetch_add(target - now);
}

uint8_t BasicMachine::ReadRtcRegister(uint8_t index) {
    if (index == 0x0C) {
        // IRQF and PF for any tick since the last read, UF for an update;
        // reading acknowledges them.
        const uint64_t ticks = rtcTicksFlagged_.load(std::memory_order_acquire);
        const uint64_t acknowledged = rtcTicksAcknowledged_.load(std::memory_order_relaxed);
        uint8_t flags = ticks != acknowledged ? 0xC0 : 0x00;
        if (rtcUpdateTick_.load(std::memory_order_acquire) > acknowledged) flags |= 0x10;
        // Stores the count loaded above, not a fresh one, so a tick that arrives in between stays
        // unacknowledged for the next read. With 10 acknowledged, 13 flagged and the update on
        // tick 12, this read returns D0h.
        rtcTicksAcknowledged_.store(ticks, std::memory_order_release);
        return flags;
    }
    std::lock_guard lock(stateMutex_);
    if (index < 0x0A || index > 0x0D) return 0;
    return rtcRegisters_[index - 0x0A];
}

void BasicMachine::WriteRtcRegister(uint8_t index, uint8_t value) {
    {
        // The lock must be released before UpdateRtcSource, which takes the same non-recursive
        // mutex. Writes to registers other than 0Ah and 0Bh are ignored.
        std::lock_guard lock(stateMutex_);
        if (index != 0x0A && index != 0x0B) return;
        rtcRegisters_[index - 0x0A] = value;
    }
    UpdateRtcSource(Now());
}

void BasicMachine::UpdateRtcSource(Nanos now) {
    // The periodic interrupt divides the same 32,768 Hz chain that counts
    // the seconds, so its deadlines are aligned to the RTC's second boundaries.
    const int64_t rtc = RtcNanos();
    const Nanos intoSecond = rtc - FloorDiv(rtc, kNanosPerSecond) * kNanosPerSecond;
    std::lock_guard lock(stateMutex_);
    const uint8_t rateSelect = rtcRegisters_[0] & 0x0F;
    const bool enabled = (rtcRegisters_[1] & 0x40) != 0 && rateSelect != 0;
    // Tells FlushTicks that a run in progress holds an outdated index, which must not overwrite
    // the one chosen here.
    ++rtcStarts_;
    NoteTickChange();
    if (!enabled) {
        rtcPeriodic_.enabled = false;
        return;
    }
    uint64_t rateHz = 0;
    if (rateSelect <= 2) {
        // Selects 1 and 2 do not follow the shift formula below, which would give 32,768 and
        // 16,384 Hz.
        rateHz = rateSelect == 1 ? 256 : 128;
    } else {
        // Select 6 gives 32,768 >> 5 = 1,024 Hz, and 15 gives 2 Hz.
        rateHz = 32'768ULL >> (rateSelect - 1);
    }
    rtcPeriodic_.numerator = kNanosPerSecond;
    rtcPeriodic_.denominator = rateHz;
    // With the phase at the start of the present second, every deadline whose index is a multiple
    // of rateHz lands on a second boundary; DeliverUntil and LastRtcSecond depend on that. At
    // 1,024 Hz and 250 ms into the second, the first index is 257.
    rtcPeriodic_.phase = now - intoSecond;
    rtcPeriodic_.StartAfter(now);
}

bool BasicMachine::LineEnabled(uint8_t irq) {
    if (irq < 8) return (masterMask_ & (1u << irq)) == 0;
    return (masterMask_ & (1u << kIrqCascade)) == 0 && (slaveMask_ & (1u << (irq - 8))) == 0;
}

namespace {
// The event a handler on this thread is serving: its machine and stamp.
// Handlers run on the interrupt thread (Linux) or inside the foreground's
// Idle (simulation), one at a time; a handler may chain to another.
thread_local const BasicMachine* t_servingMachine = nullptr;
// Kept per thread, so a call from another thread while a handler runs still reads the live clock.
thread_local Nanos t_servingAt = 0;
}  // namespace

void BasicMachine::Invoke(uint8_t vector, Nanos at) {
    InterruptHandler handler;
    {
        std::lock_guard lock(stateMutex_);
        // Copied out so that the handler runs without stateMutex_ and may itself call the locking
        // methods of this class.
        handler = vectors_[vector];
    }
    Invoke(handler, at);
}

void BasicMachine::Invoke(const InterruptHandler& handler, Nanos at) {
    if (handler.fn == nullptr) return;
    // Handlers can nest, when one idles and delivers further events, so the outer event's stamp is
    // put back once the inner handler returns.
    const BasicMachine* outerMachine = t_servingMachine;
    const Nanos outerAt = t_servingAt;
    t_servingMachine = this;
    t_servingAt = at;
    handler();
    t_servingMachine = outerMachine;
    t_servingAt = outerAt;
    handlerRan_.store(true, std::memory_order_release);
}

uint64_t BasicMachine::HighCounter() {
    // The raw clock stands still while the computer sleeps: the time asleep
    // is counted in, so a High timing across a suspend counts real time.
    const Nanos t = t_servingMachine == this ? t_servingAt : Now();
    return HighCounterAt(t + asleep_.load());
}

void BasicMachine::NoteSuspend(Nanos asleep) {
    if (asleep <= 0) return;
    {
        std::lock_guard lock(stateMutex_);
        // Only the phase moves; the index of the next tick stays, so none is skipped. After one
        // second asleep, about 18 timer ticks become due. The start counts are left alone because
        // a run in progress still holds a valid index.
        timerTick_.phase -= asleep;
        rtcPeriodic_.phase -= asleep;
        NoteTickChange();
    }
    asleep_.fetch_add(asleep);
}

bool BasicMachine::PeriodicLineOpen() {
    std::lock_guard lock(stateMutex_);
    return (timerTick_.enabled && LineEnabled(kIrqTimer)) || (rtcPeriodic_.enabled && LineEnabled(kIrqRtc));
}

bool BasicMachine::RtcPeriodicRunning() {
    std::lock_guard lock(stateMutex_);
    return rtcPeriodic_.enabled;
}

Nanos BasicMachine::UntilNextRtcSecond() {
    const int64_t rtc = RtcNanos();
    return kNanosPerSecond - (rtc - FloorDiv(rtc, kNanosPerSecond) * kNanosPerSecond);
}

RtcSecondMark BasicMachine::LastRtcSecond() {
    const Nanos now = Now();
    // Within a handler the second wanted is the one before its event, which may lie earlier than
    // the present one if the handler runs late.
    const Nanos at = t_servingMachine == this ? t_servingAt : now;
    const int64_t rtcNow = RtcNanos();
    RtcSecondMark mark;
    Nanos boundary = 0;
    bool periodic = false;
    {
        std::lock_guard lock(stateMutex_);
        // A handler's stamp can lie before the phase of a source restarted since; the unsigned
        // elapsed time below would then wrap.
        if (rtcPeriodic_.enabled && rtcPeriodic_.phase <= at) {
            // The periodic deadlines are aligned to the RTC's seconds: the
            // last one at or before the moment, and the boundary before it.
            const PeriodicSource& source = rtcPeriodic_;
            const unsigned __int128 elapsed = static_cast<unsigned __int128>(at - source.phase);
            auto k = static_cast<uint64_t>(elapsed * source.denominator / source.numerator);
            while (source.Deadline(k + 1) <= at) ++k;
            while (k > 0 && source.Deadline(k) > at) --k;
            // Ticks since the last second boundary. At 1,024 Hz, 2.5 s after the phase, k is 2,560
            // and since is 512, so the boundary is deadline 2,048, exactly 2 s after the phase.
            const uint64_t since = k % source.denominator;
            mark.ticks = static_cast<uint32_t>(since);
            boundary = source.Deadline(k - since);
            periodic = true;
        }
    }
    if (!periodic) {
        // Carries the RTC's present reading back by the event's age, to find the second in which
        // the event fell.
        const int64_t rtcAt = rtcNow - (now - at);
        boundary = at - (rtcAt - FloorDiv(rtcAt, kNanosPerSecond) * kNanosPerSecond);
    }
    // The RTC's reading at the boundary, to the nearest second (the raw and
    // the wall clock may have drifted apart by a hair since the alignment).
    const int64_t rtcAtBoundary = rtcNow - (now - boundary);
    // Adding half a second before rounding down picks the nearest second: a reading of 11.9999999
    // s counts as 12, where rounding down alone would name the second before.
    const int64_t second = FloorDiv(rtcAtBoundary + kNanosPerSecond / 2, kNanosPerSecond) * kNanosPerSecond;
    mark.raw = boundary;
    mark.highCounter = HighCounterAt(boundary + asleep_.load());
    mark.time = RtcTimeAt(second);
    mark.date = RtcDateAt(second);
    return mark;
}

// Unlike HighCounter, this leaves out the time spent asleep.
int64_t BasicMachine::RawClock() { return t_servingMachine == this ? t_servingAt : Now(); }

int64_t BasicMachine::TickAt(uint8_t irq, uint64_t later) {
    const auto next = [irq, later](const PeriodicSource& timer, const PeriodicSource& rtc) {
        const PeriodicSource& source = irq == kIrqRtc ? rtc : timer;
        return source.enabled ? source.Deadline(source.next + later) : INT64_MAX;
    };
    if (irq != kIrqTimer && irq != kIrqRtc) return INT64_MAX;
    // The thread test comes first because activeRun_ may be read only under deliveryMutex_, which
    // a thread serving a handler holds. The run's copies are ahead of the shared sources until it
    // is flushed.
    if (t_servingMachine == this && activeRun_ != nullptr && !activeRun_->flushed) {
        return next(activeRun_->timer, activeRun_->rtc);
    }
    std::lock_guard lock(stateMutex_);
    return next(timerTick_, rtcPeriodic_);
}

Nanos BasicMachine::NextDeadline() {
    const auto earliest = [](const PeriodicSource& timer, const PeriodicSource& rtc) {
        Nanos next = INT64_MAX;
        if (timer.enabled) next = std::min(next, timer.NextDeadline());
        if (rtc.enabled) next = std::min(next, rtc.NextDeadline());
        return next;
    };
    // In a handler (this thread holds the delivery lock): the run being
    // delivered knows how far it has come. Elsewhere the sources may lag a
    // run in progress, by ticks that are then due at once.
    if (t_servingMachine == this && activeRun_ != nullptr && !activeRun_->flushed) {
        return earliest(activeRun_->timer, activeRun_->rtc);
    }
    std::lock_guard lock(stateMutex_);
    return earliest(timerTick_, rtcPeriodic_);
}

void BasicMachine::FlushTicks(TickRun& run) {
    std::lock_guard lock(stateMutex_);
    // The ticks delivered, unless the source was started afresh meanwhile
    // (its next deadline is then the new one).
    if (timerStarts_ == run.timerStarts) timerTick_.next = run.timer.next;
    if (rtcStarts_ == run.rtcStarts) rtcPeriodic_.next = run.rtc.next;
    run.flushed = true;
}

void BasicMachine::DeliverUntil(Nanos t) {
    std::lock_guard delivery(deliveryMutex_);
    // A handler that delivers in its turn (it idles): the run it interrupts
    // hands over what it delivered, and reads the sources afresh afterwards.
    TickRun* const outer = activeRun_;
    if (outer != nullptr && !outer->flushed) FlushTicks(*outer);
    for (;;) {
        // One lock for a run of ticks: the sources, their lines and vectors
        // as they stand. Anything that changes them (a handler, or another
        // thread) counts a change, which ends the run before the next tick;
        // the next run reads them afresh, so each tick still sees the state
        // as it stood at that tick.
        TickRun run;
        InterruptHandler timerHandler, rtcHandler;
        bool timerLine = false, rtcLine = false;
        uint64_t changes = 0;
        {
            std::lock_guard lock(stateMutex_);
            run.timer = timerTick_;
            run.rtc = rtcPeriodic_;
            run.timerStarts = timerStarts_;
            run.rtcStarts = rtcStarts_;
            timerLine = LineEnabled(kIrqTimer);
            rtcLine = LineEnabled(kIrqRtc);
            timerHandler = vectors_[kVecTimerTick];
            rtcHandler = vectors_[kVecRtc];
            // Read under the same lock as the copies, so a later change shows up as a different
            // count.
            changes = tickChanges_.load(std::memory_order_relaxed);
        }
        // Whatever ends the run (a handler that throws too), what it
        // delivered is kept.
        struct Active {
            BasicMachine& machine;
            TickRun& run;
            TickRun* outer;
            ~Active() {
                // The flush takes stateMutex_, so the run must not hold it when this object is
                // destroyed.
                if (!run.flushed) machine.FlushTicks(run);
                machine.activeRun_ = outer;
            }
        } active{*this, run, outer};
        activeRun_ = &run;
        PeriodicSource& timer = run.timer;
        PeriodicSource& rtc = run.rtc;
        DeadlineSteps timerSteps(timer), rtcSteps(rtc);
        bool changed = false;
        while (timerSteps.At() <= t || rtcSteps.At() <= t) {
            // When both are due at the same nanosecond, the timer goes first.
            if (timerSteps.At() <= rtcSteps.At()) {
                const Nanos at = timerSteps.At();
                // Advanced before the handler runs: a nested delivery flushes this index and would
                // otherwise deliver the same tick again, and TickAt and NextDeadline then name the
                // tick after this one.
                ++timer.next;
                timerSteps.Step();
                // A tick on a closed line is used up without being counted or kept for when the
                // line opens.
                if (timerLine) {
                    timerTicks_.store(timerTicks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                    Invoke(timerHandler, at);
                }
            } else {
                // IRQF and PF; UF too on the tick at a second boundary (the
                // deadlines are aligned to the RTC's seconds), where the
                // update cycle that advances the seconds ends.
                const Nanos at = rtcSteps.At();
                // Must be read before Step, which moves on to the next deadline.
                const bool secondBoundary = rtcSteps.OnMultiple();
                ++rtc.next;
                rtcSteps.Step();
                const uint64_t flagged = rtcTicksFlagged_.load(std::memory_order_relaxed) + 1;
                // Flagged even when the line is closed, so a program can poll register 0Ch without
                // taking the interrupt.
                rtcTicksFlagged_.store(flagged, std::memory_order_release);
                if (secondBoundary) rtcUpdateTick_.store(flagged, std::memory_order_release);
                if (rtcLine) {
                    rtcTicks_.store(rtcTicks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                    Invoke(rtcHandler, at);
                }
            }
            // A nested delivery has flushed this run and moved the sources on; continuing with the
            // copies would repeat its ticks.
            if (run.flushed || tickChanges_.load() != changes) {
                changed = true;
                break;
            }
        }
        if (!changed) return;
    }
}

// One stroke raises the keyboard interrupt twice, for the press and for the release. With the line
// closed, the key is dropped, not held back.
void BasicMachine::DeliverKey(KeyStroke key, Nanos t) {
    DeliverUntil(t);
    std::lock_guard delivery(deliveryMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!LineEnabled(kIrqKeyboard)) return;
        keyboardPort_ = key.scanCode;
        pendingKeyWord_ = key.keyWord;
    }
    Invoke(kVecKeyboard, t);
    {
        std::lock_guard lock(stateMutex_);
        // The release code is the press code with the top bit set: 1Eh becomes 9Eh. The key word
        // is cleared so that it cannot be buffered a second time.
        keyboardPort_ = static_cast<uint8_t>(key.scanCode | 0x80);
        pendingKeyWord_ = 0;
    }
    Invoke(kVecKeyboard, t);
}

void BasicMachine::DeliverPrintScreen(Nanos t) {
    DeliverUntil(t);
    std::lock_guard delivery(deliveryMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (!LineEnabled(kIrqKeyboard)) return;
    }
    Invoke(kVecPrintScreen, t);
}

void BasicMachine::DeliverMouse(uint16_t x, uint16_t y, uint16_t buttons, Nanos t) {
    DeliverUntil(t);
    std::lock_guard delivery(deliveryMutex_);
    MouseEventHandler handler;
    uint16_t events = 0;
    {
        std::lock_guard lock(stateMutex_);
        // With the line closed nothing is recorded, so the next report that gets through is
        // compared with the older position and buttons.
        if (!LineEnabled(kIrqMouse)) return;
        // Compared before the new position is stored below.
        if (x != pointerX_ || y != pointerY_) events |= kMouseEventMove;
        const bool leftWas = (buttons_ & 1u) != 0, leftNow = (buttons & 1u) != 0;
        const bool rightWas = (buttons_ & 2u) != 0, rightNow = (buttons & 2u) != 0;
        pointerX_ = x;
        pointerY_ = y;
        if (leftNow && !leftWas) {
            ++presses_.count;
            presses_.x = x;
            presses_.y = y;
        }
        if (!leftNow && leftWas) {
            ++releases_.count;
            releases_.x = x;
            releases_.y = y;
        }
        if (rightNow && !rightWas) events |= kMouseEventRightPress;
        buttons_ = buttons;
        // The mask limits only what the handler is told; the counts of left presses and releases
        // are kept regardless.
        events &= mouseEventMask_;
        handler = mouseHandler_;
    }
    if (events != 0 && handler.fn != nullptr) {
        handler.fn(handler.context, events, x, y);
    }
    handlerRan_.store(true);
}

void BasicMachine::DeliverStopLine(Nanos t) {
    DeliverUntil(t);
    std::lock_guard delivery(deliveryMutex_);
    bool irq3 = false, irq4 = false;
    {
        std::lock_guard lock(stateMutex_);
        // Both lines are sampled before either handler runs, so a mask change made by the first
        // does not affect the second.
        irq3 = LineEnabled(kIrq3);
        irq4 = LineEnabled(kIrq4);
    }
    if (irq3) Invoke(kVecIrq3, t);
    if (irq4) Invoke(kVecIrq4, t);
}

bool BasicMachine::CanAcceptKey() {
    std::lock_guard lock(stateMutex_);
    const bool biosStores = vectors_[kVecKeyboard] == InterruptHandler{&BasicMachine::BiosKeyboardHandler, this};
    // A full buffer matters only while the BIOS handler is on the vector; with another handler
    // installed, the key does not go straight into this buffer.
    return !biosStores || keyCount_ < kKeyBufferSize;
}

void BasicMachine::CaptureFrame(FrameState& frame) {
    std::lock_guard lock(stateMutex_);
    frame.cells = video_;
    frame.dac = dac_;
    frame.cursorRow = cursorRow_;
    frame.cursorColumn = cursorColumn_;
    frame.cursorStart = cursorStart_;
    frame.cursorEnd = cursorEnd_;
    frame.pointerVisible = pointerShowCount_ >= 0;
    frame.pointerX = pointerX_;
    frame.pointerY = pointerY_;
    frame.screenMask = screenMask_;
    frame.cursorMask = cursorMask_;
    frame.blinking = blinking_;
}

CriticalAction BasicMachine::RaiseCriticalError(const CriticalErrorInfo& info) {
    CriticalErrorHandler handler;
    {
        std::lock_guard lock(stateMutex_);
        // Copied out so that the handler runs without stateMutex_ and may call back into the
        // machine.
        handler = criticalHandler_;
    }
    if (handler.fn == nullptr) return CriticalAction::Fail;
    return handler.fn(handler.context, info);
}

void BasicMachine::BiosKeyboardHandler(void* context) {
    auto* self = static_cast<BasicMachine*>(context);
    const uint8_t scan = self->ReadKeyboardPort();
    if (self->OffersKeyIntercept()) {
        const KeyInterceptHandler intercept = self->GetKeyIntercept();
        // The intercept sees press and release codes alike; when it returns false, the key goes no
        // further.
        if (intercept.fn != nullptr && !intercept.fn(intercept.context, scan)) return;
    }
    if ((scan & 0x80) != 0) return;
    KeyStamper stamper;
    {
        std::lock_guard lock(self->stateMutex_);
        stamper = self->keyStamper_;
    }
    // The stamper runs outside the lock: it may read the machine.
    KeyStamp stamp;
    if (stamper.fn != nullptr) stamp = KeyStamp{true, stamper.fn(stamper.context)};
    std::lock_guard lock(self->stateMutex_);
    const uint16_t word = self->pendingKeyWord_;
    if (word == 0) return;
    // The low byte must be 0, so keypad 0 typed as a digit, which shares scan code 52h, does not
    // toggle. This comes before the full-buffer test, so Insert changes even if the key is
    // dropped.
    if (scan == 0x52 && (word & 0xFF) == 0) self->shiftState_ ^= 0x80;  // Ins toggles Insert
    if (self->keyCount_ >= kKeyBufferSize) return;                      // the BIOS beeps and drops it
    // The first free slot after the waiting keys: with head 13 and 4 keys waiting, (13 + 4) % 15 =
    // 2. The stamp goes into the same slot, where ReadKey looks for it.
    const auto slot = static_cast<size_t>((self->keyHead_ + self->keyCount_) % kKeyBufferSize);
    self->keyBuffer_[slot] = word;
    self->keyStamps_[slot] = stamp;
    ++self->keyCount_;
}

// Empty, yet not null: Invoke still runs it and sets handlerRan_, so TakeHandlerRan reports the
// tick.
void BasicMachine::BiosTimerHandler(void* /*context*/) {}

}  // namespace pc
