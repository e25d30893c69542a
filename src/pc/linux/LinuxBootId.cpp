// The id of the running boot, which tells a journal written before a reboot
// from one of this boot.
#include <ctime>
#include <fstream>
#include <string>

#include "pc/linux/BootClock.h"
#include "pc/linux/LinuxMachine.h"

namespace pc::linux_machine {

std::string ReadBootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(file, id)) return {};
    return id;
}

int64_t SleptSinceBootNanos() {
    // The boot clock runs on through a suspend, the monotonic clock does not.
    timespec boot{}, monotonic{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const int64_t slept = (boot.tv_sec - monotonic.tv_sec) * 1'000'000'000LL + (boot.tv_nsec - monotonic.tv_nsec);
    return slept > 0 ? slept : 0;
}

std::string LinuxMachine::BootId() { return ReadBootId(); }

int64_t LinuxMachine::SleptSinceBoot() { return SleptSinceBootNanos(); }

}  // namespace pc::linux_machine
