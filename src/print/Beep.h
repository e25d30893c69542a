// The three-tone beep used as the hourly chime and as an alert.
#pragma once

#include <array>
#include <cstdint>

#include "pc/Machine.h"
#include "screen/Services.h"

namespace print {

// 1,175 Hz, 1,397 Hz, 1,175 Hz.
constexpr std::array<uint32_t, 3> kBeepTones = {1'175, 1'397, 1'175};

// Sounds the three tones on the speaker. Each starts at the next timer tick
// and lasts one tick (timed by the general tick counter, which the timer-tick
// handler advances); the machine idles meanwhile. The system timer line is
// unmasked for the duration when a timing run has masked it.
void Beep(pc::Machine& machine, screen::SharedFlags& flags);

// The same beep played from a polling loop, so that the loop goes on between
// the tones: Start begins it (unmasking the system timer line if a timing run
// has masked it), each Step advances it on the general tick counter, and it
// ends by itself after the third tone (the line masked again, unless the
// masks have been changed meanwhile). A Start while a beep plays queues one
// more beep.
class BeepPlayer {
public:
    BeepPlayer(pc::Machine& machine, screen::SharedFlags& flags) : machine_(machine), flags_(flags) {}
    ~BeepPlayer() { Stop(); }
    BeepPlayer(const BeepPlayer&) = delete;
    BeepPlayer& operator=(const BeepPlayer&) = delete;

    void Start();
    void Step();
    bool Playing() const { return step_ >= 0; }
    // The raw-clock moment the next step needs the ticks up to (the system
    // timer's next tick), for the wait of a loop that steps the beep;
    // INT64_MAX when it is not playing.
    int64_t NeedAt();
    // Idles until every queued beep has played.
    void Finish();
    // Silences the speaker at once and drops the queue.
    void Stop();

private:
    void Begin();

    pc::Machine& machine_;
    screen::SharedFlags& flags_;
    int step_ = -1;  // even: waiting to sound tone step/2; odd: sounding it
    int queued_ = 0;
    uint8_t master_ = 0, slave_ = 0;
    bool unmasked_ = false;
};

}  // namespace print
