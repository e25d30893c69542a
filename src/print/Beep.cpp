// The three-tone beep.
#include "print/Beep.h"

namespace print {

namespace {

constexpr uint8_t kTimerLineMask = 0x01;  // IRQ 0 in the master mask

}  // namespace

void BeepPlayer::Start() {
    if (Playing()) {
        ++queued_;
        return;
    }
    master_ = machine_.ReadMasterMask();
    slave_ = machine_.ReadSlaveMask();
    unmasked_ = (master_ & kTimerLineMask) != 0;
    if (unmasked_) machine_.WriteMasks(static_cast<uint8_t>(master_ & ~kTimerLineMask), slave_);
    Begin();
}

void BeepPlayer::Begin() {
    step_ = 0;
    flags_.generalTickCount.store(0);
}

void BeepPlayer::Step() {
    if (!Playing() || flags_.generalTickCount.load() == 0) return;
    flags_.generalTickCount.store(0);
    if (step_ % 2 == 0) {
        machine_.Sound().ToneOn(kBeepTones[static_cast<size_t>(step_ / 2)]);
        ++step_;
        return;
    }
    machine_.Sound().ToneOff();
    if (++step_ < static_cast<int>(2 * kBeepTones.size())) return;
    if (queued_ > 0) {
        --queued_;
        Begin();
        return;
    }
    Stop();
}

int64_t BeepPlayer::NeedAt() {
    // Each step waits for the system timer's next tick.
    return Playing() ? machine_.NextTickAt(pc::kIrqTimer) : INT64_MAX;
}

void BeepPlayer::Finish() {
    while (Playing()) {
        machine_.IdleForTick(pc::kIrqTimer);
        Step();
    }
}

void BeepPlayer::Stop() {
    if (!Playing()) return;
    machine_.Sound().ToneOff();
    step_ = -1;
    queued_ = 0;
    // Masked again only where the line is still as this beep left it: a run
    // that ended meanwhile has put its own masks back.
    if (unmasked_ && machine_.ReadMasterMask() == static_cast<uint8_t>(master_ & ~kTimerLineMask) &&
        machine_.ReadSlaveMask() == slave_) {
        machine_.WriteMasks(master_, slave_);
    }
    unmasked_ = false;
}

void Beep(pc::Machine& machine, screen::SharedFlags& flags) {
    BeepPlayer player(machine, flags);
    player.Start();
    player.Finish();
}

}  // namespace print
