// Tones through SDL2 audio, with the terminal bell where no device opens.
// SDL2 (and through it X11, Wayland, PulseAudio and ALSA) is loaded only
// when the first tone sounds, so a program that never beeps never loads it
// and a machine without it runs with the bell alone.
#include "pc/linux/LinuxSpeaker.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define HX_SDL2_HEADERS 1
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

using Audio = LinuxSpeaker::Audio;

// The few SDL2 declarations the speaker uses (SDL.h, SDL_audio.h,
// SDL_hints.h), fixed by the SDL2 ABI, so the program builds without SDL's
// headers and runs without its library.
using SdlAudioCallback = void (*)(void* userdata, uint8_t* stream, int length);
struct SdlAudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    SdlAudioCallback callback;
    void* userdata;
};
using SdlAudioDeviceId = uint32_t;
constexpr uint32_t kSdlInitAudio = 0x10;
constexpr uint16_t kSdlAudioS16Sys = std::endian::native == std::endian::little ? 0x8010 : 0x9010;
constexpr int kSdlAllowFrequencyChange = 0x1;
constexpr const char* kSdlHintNoSignalHandlers = "SDL_NO_SIGNAL_HANDLERS";

#ifdef HX_SDL2_HEADERS
static_assert(sizeof(SdlAudioSpec) == sizeof(SDL_AudioSpec));
static_assert(offsetof(SdlAudioSpec, samples) == offsetof(SDL_AudioSpec, samples));
static_assert(offsetof(SdlAudioSpec, callback) == offsetof(SDL_AudioSpec, callback));
static_assert(offsetof(SdlAudioSpec, userdata) == offsetof(SDL_AudioSpec, userdata));
static_assert(kSdlInitAudio == SDL_INIT_AUDIO);
static_assert(kSdlAudioS16Sys == AUDIO_S16SYS);
static_assert(kSdlAllowFrequencyChange == SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
#endif

// The SDL2 functions, from the library as one opening thread loaded it;
// all null where it is not installed.
struct Sdl {
    void* library = nullptr;
    int (*SetHint)(const char*, const char*) = nullptr;
    int (*InitSubSystem)(uint32_t) = nullptr;
    void (*Quit)() = nullptr;
    SdlAudioDeviceId (*OpenAudioDevice)(const char*, int, const SdlAudioSpec*, SdlAudioSpec*, int) = nullptr;
    void (*PauseAudioDevice)(SdlAudioDeviceId, int) = nullptr;
    void (*CloseAudioDevice)(SdlAudioDeviceId) = nullptr;

    bool Loaded() const {
        return SetHint != nullptr && InitSubSystem != nullptr && Quit != nullptr && OpenAudioDevice != nullptr &&
               PauseAudioDevice != nullptr && CloseAudioDevice != nullptr;
    }
};

template <typename Function>
void Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

void Unload(Sdl& sdl) {
    if (sdl.library != nullptr) ::dlclose(sdl.library);
    sdl = Sdl{};
}

// Loads SDL2 (the loader counts each load, so every opening thread has its
// own and unloads it when no device opened).
Sdl LoadSdl() {
    Sdl loaded;
    loaded.library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (loaded.library == nullptr) return loaded;
    Bind(loaded.library, "SDL_SetHint", loaded.SetHint);
    Bind(loaded.library, "SDL_InitSubSystem", loaded.InitSubSystem);
    Bind(loaded.library, "SDL_Quit", loaded.Quit);
    Bind(loaded.library, "SDL_OpenAudioDevice", loaded.OpenAudioDevice);
    Bind(loaded.library, "SDL_PauseAudioDevice", loaded.PauseAudioDevice);
    Bind(loaded.library, "SDL_CloseAudioDevice", loaded.CloseAudioDevice);
    if (!loaded.Loaded()) Unload(loaded);
    return loaded;
}

constexpr int kSampleRate = 48'000;
constexpr uint16_t kBufferSamples = 512;  // about 11 ms
constexpr int16_t kAmplitude = 6'000;     // a quarter of full scale
constexpr auto kPauseAfterSilence = std::chrono::seconds(2);

// ALSA reports a machine without sound cards on standard error, which is
// the terminal the program draws on: its messages are dropped.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Returns the library, to unload with SDL where no device opened (kept
// loaded otherwise: SDL may use the same library).
void* SilenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto set = reinterpret_cast<SetHandler>(::dlsym(library, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&IgnoreAlsaError);
    return library;
}

// A square wave like the PC speaker's.
void FillAudio(void* userdata, uint8_t* stream, int length) {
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
// Where no device opens: SDL and the libraries it brought in (X11,
// Wayland, the sound servers', ALSA) are unloaded again, so a machine
// without sound keeps the memory of a program that never beeped.
void Fail(Audio& audio, Sdl& sdl, void* alsa) {
    Unload(sdl);
    if (alsa != nullptr) ::dlclose(alsa);
    Finish(audio, Audio::State::Failed);
}

// Whether any sound output may be there: SDL told which driver to use, a
// sound server's socket (PulseAudio, PipeWire), or a sound device (ALSA,
// OSS). Where none is, SDL is not loaded at all: its sound-server library
// stays in memory once loaded even where it finds no server.
bool SoundOutputMayExist() {
    if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        for (const char* socket : {"/pulse/native", "/pipewire-0"}) {
            if (::access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
        }
    }
    if (::access("/dev/dsp", F_OK) == 0) return true;
    DIR* devices = ::opendir("/dev/snd");
    if (devices == nullptr) return false;
    bool playback = false;
    while (const dirent* entry = ::readdir(devices)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with("pcmC") && name.ends_with("p")) playback = true;
    }
    ::closedir(devices);
    return playback;
}

void RunAudio(std::shared_ptr<Audio> audio) {
    if (!SoundOutputMayExist()) {
        Finish(*audio, Audio::State::Failed);
        return;
    }
    Sdl sdl = LoadSdl();
    if (!sdl.Loaded()) {
        Finish(*audio, Audio::State::Failed);
        return;
    }
    void* alsa = SilenceAlsa();
    sdl.SetHint(kSdlHintNoSignalHandlers, "1");
    if (sdl.InitSubSystem(kSdlInitAudio) != 0) {
        sdl.Quit();
        Fail(*audio, sdl, alsa);
        return;
    }
    SdlAudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = kSdlAudioS16Sys;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = &FillAudio;
    wanted.userdata = audio.get();
    SdlAudioSpec obtained{};
    const SdlAudioDeviceId device = sdl.OpenAudioDevice(nullptr, 0, &wanted, &obtained, kSdlAllowFrequencyChange);
    if (device == 0) {
        sdl.Quit();  // also frees the hints and error texts
        Fail(*audio, sdl, alsa);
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
            sdl.PauseAudioDevice(device, 0);
            paused = false;
        } else if (!sounding && !paused && now - lastSound >= kPauseAfterSilence) {
            sdl.PauseAudioDevice(device, 1);
            paused = true;
        }
        audio->changed.wait_for(lock, std::chrono::milliseconds(500));
    }
    lock.unlock();
    sdl.CloseAudioDevice(device);
    sdl.Quit();  // also frees the hints and error texts
}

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

bool LinuxSpeaker::AudioLibraryLoads() {
    Sdl sdl = LoadSdl();
    const bool loaded = sdl.Loaded();
    Unload(sdl);
    return loaded;
}

bool LinuxSpeaker::WaitForAudio(Nanos timeout) {
    if (output_ != Output::Audio) return false;
    if (!audio_) {
        audio_ = std::make_shared<Audio>();
        audio_->thread = std::thread(&RunAudio, audio_);
    }
    std::unique_lock<std::mutex> lock(audio_->mutex);
    audio_->changed.wait_for(lock, std::chrono::nanoseconds(timeout),
                             [&] { return audio_->state != Audio::State::Opening; });
    return audio_->state == Audio::State::Ready;
}

bool LinuxSpeaker::AudioTone(uint32_t frequencyHz) {
    if (output_ != Output::Audio) return false;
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
