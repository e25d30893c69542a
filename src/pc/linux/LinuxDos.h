// DOS file services on POSIX.
#pragma once

#include "pc/Machine.h"

namespace pc {
class BasicMachine;
}

namespace pc::linux_machine {

// FIXME: a full mapping of the DOS file calls onto POSIX replaces this stub.
class LinuxDos : public DosServices {
public:
    LinuxDos(BasicMachine& machine, std::string dataDirectory) : machine_(machine), dataDirectory_(std::move(dataDirectory)) {}
    DosResult Open(const char*, uint8_t) override { return Unsupported(); }
    DosResult CreateNew(const char*, uint16_t) override { return Unsupported(); }
    DosResult Read(uint16_t, void*, uint16_t) override { return Unsupported(); }
    DosResult Write(uint16_t, const void*, uint16_t) override { return Unsupported(); }
    DosResult Seek(uint16_t, int32_t, SeekOrigin) override { return Unsupported(); }
    DosResult Close(uint16_t) override { return Unsupported(); }
    DosResult Delete(const char*) override { return Unsupported(); }
    DosResult SetDirectory(const char*) override { return Unsupported(); }
    DosResult FreeDiskSpace() override { return DosResult{true, 0x7FFFFFFF}; }
    DosError ExtendedError() override { return DosError{1, 7, 4, 1}; }

private:
    DosResult Unsupported() { return DosResult{false, 1}; }
    BasicMachine& machine_;
    std::string dataDirectory_;
};

}  // namespace pc::linux_machine
