// The speaker on Linux. For now a tone is the terminal bell, rung at the
// start of a tone and at most once in a short while, so a melody is one
// ring rather than a burst.
#pragma once

#include <functional>

#include "pc/BasicMachine.h"

namespace pc::linux_machine {

class LinuxSpeaker : public Speaker {
public:
    // ring writes the bell to the terminal; now reads the monotonic clock.
    LinuxSpeaker(std::function<void()> ring, std::function<Nanos()> now)
        : ring_(std::move(ring)), now_(std::move(now)) {}

    // FIXME: tones through SDL2 audio, with the bell kept for a machine
    // where no audio device opens.
    void ToneOn(uint32_t frequencyHz) override;
    void ToneOff() override { on_ = false; }

    static constexpr Nanos kBellGap = 250'000'000;

private:
    std::function<void()> ring_;
    std::function<Nanos()> now_;
    bool on_ = false;
    bool rang_ = false;
    Nanos lastRing_ = 0;
};

}  // namespace pc::linux_machine
