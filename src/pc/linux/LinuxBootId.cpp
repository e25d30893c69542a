// The id of the running boot, which tells a journal written before a reboot
// from one of this boot.
#include <fstream>
#include <string>

#include "pc/linux/LinuxMachine.h"

namespace pc::linux_machine {

std::string LinuxMachine::BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(file, id)) return {};
    return id;
}

}  // namespace pc::linux_machine
