// The three-tone beep.
#include "print/Beep.h"

namespace print {

namespace {

constexpr uint8_t kTimerLineMask = 0x01;  // IRQ 0 in the master mask

// Sets the general tick counter to 0 and idles until the next tick.
void WaitForTick(pc::Machine& machine, screen::SharedFlags& flags) {
    flags.generalTickCount.store(0);
    while (flags.generalTickCount.load() == 0) machine.Idle();
}

// Puts the speaker and the interrupt masks back however the beep is left.
class BeepGuard {
public:
    BeepGuard(pc::Machine& machine) : machine_(machine) {
        master_ = machine.ReadMasterMask();
        slave_ = machine.ReadSlaveMask();
        if ((master_ & kTimerLineMask) != 0) {
            machine.WriteMasks(static_cast<uint8_t>(master_ & ~kTimerLineMask), slave_);
            unmasked_ = true;
        }
    }
    ~BeepGuard() {
        machine_.Sound().ToneOff();
        if (unmasked_) machine_.WriteMasks(master_, slave_);
    }
    BeepGuard(const BeepGuard&) = delete;
    BeepGuard& operator=(const BeepGuard&) = delete;

private:
    pc::Machine& machine_;
    uint8_t master_ = 0, slave_ = 0;
    bool unmasked_ = false;
};

}  // namespace

void Beep(pc::Machine& machine, screen::SharedFlags& flags) {
    BeepGuard guard(machine);
    pc::Speaker& speaker = machine.Sound();
    for (const uint32_t frequency : kBeepTones) {
        WaitForTick(machine, flags);
        speaker.ToneOn(frequency);
        WaitForTick(machine, flags);
        speaker.ToneOff();
    }
}

}  // namespace print
