// The Linux speaker through SDL2: the beep's three tones rendered by SDL's
// file-writing audio driver and measured in the samples, and the bell when
// no audio device opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "ScopedEnvironment.h"
#include "pc/linux/LinuxSpeaker.h"

namespace {

using pc::linux_machine::LinuxSpeaker;

constexpr pc::Nanos kOpenTimeout = 5'000'000'000;

using test_environment::ScopedEnvironment;

// Runs of sound between silences: for each, its length and how often the
// wave changed sign.
struct Segment {
    size_t samples = 0;
    size_t signChanges = 0;
};

std::vector<Segment> Segments(const std::vector<int16_t>& samples) {
    std::vector<Segment> segments;
    bool inSound = false;
    int previousSign = 0;
    for (const int16_t s : samples) {
        if (s == 0) {
            inSound = false;
            continue;
        }
        const int sign = s > 0 ? 1 : -1;
        if (!inSound) {
            segments.push_back({});
            inSound = true;
            previousSign = sign;
        }
        Segment& current = segments.back();
        ++current.samples;
        if (sign != previousSign) ++current.signChanges;
        previousSign = sign;
    }
    return segments;
}

TEST(LinuxSpeakerAudio, PlaysTheBeepTonesThroughSdl) {
    if (!LinuxSpeaker::AudioLibraryLoads()) GTEST_SKIP() << "SDL2 is not installed";
    const std::string file = ::testing::TempDir() + "hx16-speaker-" + std::to_string(::getpid()) + ".raw";
    int rings = 0;
    {
        ScopedEnvironment environment;
        environment.Set("SDL_AUDIODRIVER", "disk");
        environment.Set("SDL_DISKAUDIOFILE", file);
        LinuxSpeaker speaker([&] { ++rings; }, [] { return pc::Nanos{0}; });
        ASSERT_TRUE(speaker.WaitForAudio(kOpenTimeout));
        for (const uint32_t frequency : {1'175u, 1'397u, 1'175u}) {
            speaker.ToneOn(frequency);
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            speaker.ToneOff();
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    }  // closing the device finishes the file
    EXPECT_EQ(rings, 0);

    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

    const std::vector<Segment> segments = Segments(samples);
    ASSERT_EQ(segments.size(), 3u);
    const double expected[] = {1'175.0, 1'397.0, 1'175.0};
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GT(segments[i].samples, 1'000u);  // tens of milliseconds at 48,000 a second
        const double measured =
            static_cast<double>(segments[i].signChanges) / 2.0 * 48'000.0 / static_cast<double>(segments[i].samples);
        EXPECT_NEAR(measured, expected[i], expected[i] * 0.02);
    }
}

TEST(LinuxSpeakerAudio, RingsTheBellOncePerBeepWhereNoDeviceOpens) {
    if (!LinuxSpeaker::AudioLibraryLoads()) GTEST_SKIP() << "SDL2 is not installed";
    ScopedEnvironment environment;
    environment.Set("SDL_AUDIODRIVER", "hx16-no-such-driver");
    int rings = 0;
    pc::Nanos now = 0;
    LinuxSpeaker speaker([&] { ++rings; }, [&] { return now; });
    const auto began = std::chrono::steady_clock::now();
    for (const uint32_t frequency : {1'175u, 1'397u, 1'175u}) {
        speaker.ToneOn(frequency);
        now += 55'000'000;
        speaker.ToneOff();
        now += 55'000'000;
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(rings, 1);
    EXPECT_FALSE(speaker.WaitForAudio(kOpenTimeout));
    // The first tone waits for the device at most kFirstOpenWait: the margin
    // is for a loaded machine's scheduling, far below a stalled open.
    EXPECT_LT(took, std::chrono::nanoseconds(LinuxSpeaker::kFirstOpenWait) + std::chrono::milliseconds(300));
}

// Whether SDL2 is already loaded in this process (loading nothing).
bool SdlIsLoaded() {
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) ::dlclose(library);
    return library != nullptr;
}

// The program starts without SDL2 and its libraries: the speaker loads it
// when the first tone sounds (the bell alone never does), keeps it while a
// device is open, and unloads it again where none opens.
TEST(LinuxSpeakerAudio, LoadsSdlOnlyAtTheFirstToneAndUnloadsItWhereNoDeviceOpens) {
    if (SdlIsLoaded()) GTEST_SKIP() << "an earlier test in this process left SDL2 loaded";
    if (!LinuxSpeaker::AudioLibraryLoads()) GTEST_SKIP() << "SDL2 is not installed";
    ASSERT_FALSE(SdlIsLoaded());
    {
        LinuxSpeaker bellOnly([] {}, [] { return pc::Nanos{0}; }, LinuxSpeaker::Output::BellOnly);
        bellOnly.ToneOn(1'175);
        bellOnly.ToneOff();
        EXPECT_FALSE(SdlIsLoaded());
    }
    {
        ScopedEnvironment environment;
        environment.Set("SDL_AUDIODRIVER", "hx16-no-such-driver");
        LinuxSpeaker speaker([] {}, [] { return pc::Nanos{0}; });
        EXPECT_FALSE(SdlIsLoaded());
        speaker.ToneOn(1'175);
        speaker.ToneOff();
        EXPECT_FALSE(speaker.WaitForAudio(kOpenTimeout));
        EXPECT_FALSE(SdlIsLoaded());
    }
    {
        const std::string file = ::testing::TempDir() + "hx16-load-" + std::to_string(::getpid()) + ".raw";
        ScopedEnvironment environment;
        environment.Set("SDL_AUDIODRIVER", "disk");
        environment.Set("SDL_DISKAUDIOFILE", file);
        LinuxSpeaker speaker([] {}, [] { return pc::Nanos{0}; });
        EXPECT_FALSE(SdlIsLoaded());
        ASSERT_TRUE(speaker.WaitForAudio(kOpenTimeout));
        EXPECT_TRUE(SdlIsLoaded());
        std::remove(file.c_str());
    }
}

TEST(LinuxSpeakerAudio, BellOnlyNeverOpensTheDevice) {
    int rings = 0;
    LinuxSpeaker speaker([&] { ++rings; }, [] { return pc::Nanos{0}; }, LinuxSpeaker::Output::BellOnly);
    speaker.ToneOn(1'175);
    speaker.ToneOff();
    EXPECT_EQ(rings, 1);
    EXPECT_FALSE(speaker.WaitForAudio(0));
}

}  // namespace
