// Tones through SDL2 audio, with the terminal bell where no device opens.
#include "pc/linux/LinuxSpeaker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef HX_HAVE_SDL2
#include <SDL.h>
#include <dlfcn.h>
#endif

namespace pc::linux_machine {

// The state shared by the program, the opening thread and SDL's audio
// callback. The thread owns every SDL call; the program only sets the
// frequency and wakes it.
struct LinuxSpeaker::Audio {
    enum class State : uint8_t { Opening, Ready, Failed };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Opening;  // under mutex
    bool quit = false;             // under mutex
    std::thread thread;

    // The tone now sounding, 0 for silence; each new tone starts its wave
    // afresh.
    std::atomic<uint32_t> frequency{0};
    std::atomic<uint32_t> toneNumber{0};
    std::atomic<int> sampleRate{48'000};

    // The callback's own.
    uint32_t phase = 0;
    uint32_t lastToneNumber = 0;

    void Wake() { changed.notify_all(); }
};

namespace {

#ifdef HX_HAVE_SDL2

using Audio = LinuxSpeaker::Audio;

constexpr int kSampleRate = 48'000;
constexpr Uint16 kBufferSamples = 512;  // about 11 ms
constexpr int16_t kAmplitude = 6'000;   // a quarter of full scale
constexpr auto kPauseAfterSilence = std::chrono::seconds(2);

// ALSA reports a machine without sound cards on standard error, which is
// the terminal the program draws on: its messages are dropped.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto set = reinterpret_cast<SetHandler>(::dlsym(library, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&IgnoreAlsaError);
    // Kept loaded: SDL may use the same library.
}

// A square wave like the PC speaker's.
void FillAudio(void* userdata, Uint8* stream, int length) {
    auto* audio = static_cast<Audio*>(userdata);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = length / static_cast<int>(sizeof(int16_t));
    const uint32_t frequency = audio->frequency.load();
    const uint32_t tone = audio->toneNumber.load();
    if (tone != audio->lastToneNumber) {
        audio->lastToneNumber = tone;
        audio->phase = 0;
    }
    if (frequency == 0) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    const auto step = static_cast<uint32_t>((static_cast<uint64_t>(frequency) << 32) /
                                            static_cast<uint64_t>(audio->sampleRate.load()));
    for (int i = 0; i < count; ++i) {
        samples[i] = (audio->phase & 0x8000'0000u) != 0 ? static_cast<int16_t>(-kAmplitude) : kAmplitude;
        audio->phase += step;
    }
}

void Finish(Audio& audio, Audio::State state) {
    {
        std::lock_guard<std::mutex> lock(audio.mutex);
        audio.state = state;
    }
    audio.Wake();
}

// The opening thread: opens the device, then pauses it while silent and
// resumes it for a tone, until the speaker goes away.
void RunAudio(std::shared_ptr<Audio> audio) {
    SilenceAlsa();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SDL_Quit();
        Finish(*audio, Audio::State::Failed);
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = &FillAudio;
    wanted.userdata = audio.get();
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_Quit();  // also frees the hints and error texts
        Finish(*audio, Audio::State::Failed);
        return;
    }
    audio->sampleRate.store(obtained.freq > 0 ? obtained.freq : kSampleRate);
    Finish(*audio, Audio::State::Ready);

    bool paused = true;
    auto lastSound = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(audio->mutex);
    while (!audio->quit) {
        const bool sounding = audio->frequency.load() != 0;
        const auto now = std::chrono::steady_clock::now();
        if (sounding) lastSound = now;
        if (sounding && paused) {
            SDL_PauseAudioDevice(device, 0);
            paused = false;
        } else if (!sounding && !paused && now - lastSound >= kPauseAfterSilence) {
            SDL_PauseAudioDevice(device, 1);
            paused = true;
        }
        audio->changed.wait_for(lock, std::chrono::milliseconds(500));
    }
    lock.unlock();
    SDL_CloseAudioDevice(device);
    SDL_Quit();  // also frees the hints and error texts
}

#endif  // HX_HAVE_SDL2

}  // namespace

LinuxSpeaker::LinuxSpeaker(std::function<void()> ring, std::function<Nanos()> now, Output output)
    : ring_(std::move(ring)), now_(std::move(now)), output_(output) {}

LinuxSpeaker::~LinuxSpeaker() {
    if (!audio_) return;
    bool opening = false;
    {
        std::lock_guard<std::mutex> lock(audio_->mutex);
        audio_->quit = true;
        opening = audio_->state == Audio::State::Opening;
    }
    audio_->frequency.store(0);
    audio_->Wake();
    if (!audio_->thread.joinable()) return;
    // A device still opening is left to finish on its own, so a slow audio
    // system never delays the end of the program.
    if (opening) {
        audio_->thread.detach();
    } else {
        audio_->thread.join();
    }
}

bool LinuxSpeaker::AudioBuiltIn() {
#ifdef HX_HAVE_SDL2
    return true;
#else
    return false;
#endif
}

bool LinuxSpeaker::WaitForAudio(Nanos timeout) {
    if (output_ != Output::Audio || !AudioBuiltIn()) return false;
#ifdef HX_HAVE_SDL2
    if (!audio_) {
        audio_ = std::make_shared<Audio>();
        audio_->thread = std::thread(&RunAudio, audio_);
    }
#endif
    std::unique_lock<std::mutex> lock(audio_->mutex);
    audio_->changed.wait_for(lock, std::chrono::nanoseconds(timeout),
                             [&] { return audio_->state != Audio::State::Opening; });
    return audio_->state == Audio::State::Ready;
}

bool LinuxSpeaker::AudioTone(uint32_t frequencyHz) {
    if (output_ != Output::Audio || !AudioBuiltIn()) return false;
    const Nanos wait = waitedForOpen_ ? 0 : kFirstOpenWait;
    waitedForOpen_ = true;
    if (!WaitForAudio(wait)) return false;
    if (!on_) audio_->toneNumber.fetch_add(1);
    audio_->frequency.store(frequencyHz);
    audio_->Wake();
    return true;
}

void LinuxSpeaker::ToneOn(uint32_t frequencyHz) {
    if (frequencyHz != 0 && AudioTone(frequencyHz)) {
        on_ = true;
        return;
    }
    if (on_) return;
    on_ = true;
    Ring();
}

void LinuxSpeaker::ToneOff() {
    on_ = false;
    if (audio_) audio_->frequency.store(0);
}

void LinuxSpeaker::Ring() {
    const Nanos now = now_ ? now_() : 0;
    if (rang_ && now - lastRing_ < kBellGap) return;
    rang_ = true;
    lastRing_ = now;
    if (ring_) ring_();
}

}  // namespace pc::linux_machine
