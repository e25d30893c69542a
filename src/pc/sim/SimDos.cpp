#include "pc/sim/SimDos.h"

#include <algorithm>
#include <cstring>

#include "pc/BasicMachine.h"

namespace pc::sim {

std::string SimDos::FileBytes(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second.bytes;
}

DosResult SimDos::Fail(uint16_t code, uint8_t errorClass, uint8_t action, uint8_t locus) {
    lastError_ = DosError{code, errorClass, action, locus};
    return DosResult{false, code};
}

DosResult SimDos::Open(const char* path, uint8_t /*access*/) {
    if (files_.count(path) == 0) return Fail(2, 8, 3, 2);
    const uint16_t handle = nextHandle_++;
    handles_[handle] = Handle{path, 0};
    return DosResult{true, handle};
}

DosResult SimDos::CreateNew(const char* path, uint16_t /*attributes*/) {
    if (files_.count(path) != 0) return Fail(80, 12, 3, 2);
    files_[path] = File{};
    const uint16_t handle = nextHandle_++;
    handles_[handle] = Handle{path, 0};
    return DosResult{true, handle};
}

DosResult SimDos::Read(uint16_t handle, void* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return Fail(6, 7, 4, 1);
    const std::string& bytes = files_[it->second.path].bytes;
    const uint32_t position = it->second.position;
    const uint32_t available = position < bytes.size() ? static_cast<uint32_t>(bytes.size()) - position : 0;
    const uint32_t n = std::min<uint32_t>(count, available);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    it->second.position += n;
    return DosResult{true, n};
}

DosResult SimDos::Write(uint16_t handle, const void* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return Fail(6, 7, 4, 1);
    std::string& bytes = files_[it->second.path].bytes;
    const uint32_t position = it->second.position;
    if (count == 0) {
        bytes.resize(position);
        return DosResult{true, 0};
    }
    const uint32_t n = std::min<uint32_t>(count, freeSpace_);
    if (bytes.size() < position + n) bytes.resize(position + n);
    std::memcpy(bytes.data() + position, buffer, n);
    freeSpace_ -= n;
    it->second.position += n;
    return DosResult{true, n};
}

DosResult SimDos::Seek(uint16_t handle, int32_t offset, SeekOrigin origin) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return Fail(6, 7, 4, 1);
    const auto size = static_cast<int64_t>(files_[it->second.path].bytes.size());
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = it->second.position;
    if (origin == SeekOrigin::End) base = size;
    const int64_t target = base + offset;
    if (target < 0) return Fail(25, 1, 4, 1);
    it->second.position = static_cast<uint32_t>(target);
    return DosResult{true, static_cast<uint32_t>(target)};
}

DosResult SimDos::Close(uint16_t handle) {
    if (handles_.erase(handle) == 0) return Fail(6, 7, 4, 1);
    return DosResult{true, 0};
}

DosResult SimDos::Delete(const char* path) {
    if (files_.erase(path) == 0) return Fail(2, 8, 3, 2);
    return DosResult{true, 0};
}

DosResult SimDos::SetDirectory(const char* /*path*/) { return DosResult{true, 0}; }

DosResult SimDos::FreeDiskSpace() { return DosResult{true, freeSpace_}; }

}  // namespace pc::sim
