// The plain file calls of `hx16 --export`: read a whole file without
// changing it, tell whether two paths are one file, and write a result to
// a path or to standard output. Failures come back as a reason text
// (strerror), never as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::linux_machine {

// The largest file the export reads: 1,024 records of the larger kind (the
// split record's 8,937 bytes), far more than any timing files.
constexpr size_t kLargestExportInput = 1'024 * 8'937;

// Reads the whole file, opened read-only without blocking. False with the
// reason ("No such file or directory", "Is a directory", ...) for what
// cannot be read, for anything but a regular file and for a file larger
// than `largest` bytes (of which at most one byte more is read).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason,
                   size_t largest = kLargestExportInput);

// True when both paths exist and name the same file (device and inode),
// through any link. An empty path b stands for standard output.
bool SameFile(const std::string& a, const std::string& b);

// Writes text to path (created or replaced) or, with an empty path, to
// standard output. False with the reason when any byte is not written.
bool WriteExportText(const std::string& path, std::string_view text, std::string& reason);

}  // namespace pc::linux_machine
