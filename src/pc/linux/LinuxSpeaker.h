// The speaker on Linux. The tones are synthesized as a square wave and
// played through SDL2 audio (PipeWire, PulseAudio or ALSA), on a device
// opened by a background thread the first time a tone sounds; SDL2 itself
// is loaded then, not at start-up. Where no audio
// device opens, a tone is the terminal bell, rung at the start of a tone and
// at most once in a short while, so a melody is one ring rather than a
// burst. Nothing here blocks the program for longer than a short wait for
// the device on the very first tone.
#pragma once

#include <functional>
#include <memory>

#include "pc/BasicMachine.h"

namespace pc::linux_machine {

class LinuxSpeaker : public Speaker {
public:
    enum class Output : uint8_t {
        Audio,     // the audio device where one opens, else the bell
        BellOnly,  // the bell alone
    };

    // ring writes the bell to the terminal; now reads the monotonic clock.
    LinuxSpeaker(std::function<void()> ring, std::function<Nanos()> now, Output output = Output::Audio);
    ~LinuxSpeaker() override;
    LinuxSpeaker(const LinuxSpeaker&) = delete;
    LinuxSpeaker& operator=(const LinuxSpeaker&) = delete;

    void ToneOn(uint32_t frequencyHz) override;
    void ToneOff() override;

    static constexpr Nanos kBellGap = 250'000'000;
    // The first tone waits at most this long for the audio device to open
    // (well within the tick that the tone lasts).
    static constexpr Nanos kFirstOpenWait = 30'000'000;

    // Whether SDL2 loads on this machine (loading it the first time).
    static bool AudioLibraryLoads();
    // Starts opening the audio device and waits up to timeout for it; true
    // when tones now play through it (the bell otherwise).
    bool WaitForAudio(Nanos timeout);

    struct Audio;

private:
    // True when the tone went to the audio device.
    bool AudioTone(uint32_t frequencyHz);
    void Ring();

    std::function<void()> ring_;
    std::function<Nanos()> now_;
    Output output_;
    std::shared_ptr<Audio> audio_;
    bool waitedForOpen_ = false;
    bool on_ = false;
    bool rang_ = false;
    Nanos lastRing_ = 0;
};

}  // namespace pc::linux_machine
