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

}  // namespace print
