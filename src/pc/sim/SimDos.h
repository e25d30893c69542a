// An in-memory DOS file system for the simulated machine, with faults that a
// test can inject at a named call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace pc {
class BasicMachine;
}

namespace pc::sim {

class SimDos : public DosServices {
public:
    explicit SimDos(BasicMachine& machine) : machine_(machine) {}

    // ---- Test set-up and read-back ----
    void PutFile(const std::string& path, const std::string& bytes) { files_[path].bytes = bytes; }
    bool Exists(const std::string& path) const { return files_.count(path) != 0; }
    std::string FileBytes(const std::string& path) const;
    void RemoveFile(const std::string& path) { files_.erase(path); }
    void SetFreeSpace(uint32_t bytes) { freeSpace_ = bytes; }
    int OpenHandles() const { return static_cast<int>(handles_.size()); }

    // ---- DosServices ----
    DosResult Open(const char* path, uint8_t access) override;
    DosResult CreateNew(const char* path, uint16_t attributes) override;
    DosResult Read(uint16_t handle, void* buffer, uint16_t count) override;
    DosResult Write(uint16_t handle, const void* buffer, uint16_t count) override;
    DosResult Seek(uint16_t handle, int32_t offset, SeekOrigin origin) override;
    DosResult Close(uint16_t handle) override;
    DosResult Delete(const char* path) override;
    DosResult SetDirectory(const char* path) override;
    DosResult FreeDiskSpace() override;
    DosError ExtendedError() override { return lastError_; }

protected:
    struct File {
        std::string bytes;
    };
    struct Handle {
        std::string path;
        uint32_t position = 0;
    };
    DosResult Fail(uint16_t code, uint8_t errorClass, uint8_t action, uint8_t locus);

    BasicMachine& machine_;
    std::map<std::string, File> files_;
    std::map<uint16_t, Handle> handles_;
    uint16_t nextHandle_ = 5;
    uint32_t freeSpace_ = 10'000'000;
    DosError lastError_{};
};

}  // namespace pc::sim
