// The boot a process runs in: the kernel's boot id and the time this boot
// has slept, which tell a journal of this boot, written since the last
// sleep, from one that cannot go on.
#pragma once

#include <cstdint>
#include <string>

namespace pc::linux_machine {

std::string ReadBootId();
int64_t SleptSinceBootNanos();

}  // namespace pc::linux_machine
