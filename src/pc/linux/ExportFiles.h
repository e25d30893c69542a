// The plain file calls of `hx16 --export`: read a whole file without
// changing it, tell whether two paths are one file, and write a result to
// a path or to standard output. Failures come back as a reason text
// (strerror), never as an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::linux_machine {

// Reads the whole file, opened read-only. False with the reason ("No such
// file or directory", "Is a directory", ...).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

// True when both paths exist and name the same file (device and inode),
// through any link. An empty path b stands for standard output.
bool SameFile(const std::string& a, const std::string& b);

// Writes text to path (created or replaced) or, with an empty path, to
// standard output. False with the reason when any byte is not written.
bool WriteExportText(const std::string& path, std::string_view text, std::string& reason);

}  // namespace pc::linux_machine
