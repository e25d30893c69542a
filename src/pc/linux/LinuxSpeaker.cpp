// The terminal bell standing in for the speaker.
#include "pc/linux/LinuxSpeaker.h"

namespace pc::linux_machine {

void LinuxSpeaker::ToneOn(uint32_t /*frequencyHz*/) {
    if (on_) return;
    on_ = true;
    const Nanos now = now_ ? now_() : 0;
    if (rang_ && now - lastRing_ < kBellGap) return;
    rang_ = true;
    lastRing_ = now;
    if (ring_) ring_();
}

}  // namespace pc::linux_machine
