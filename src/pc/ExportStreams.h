// What an export of the record files reads and writes: the file being
// exported, read a record at a time at any offset, and the text it makes,
// written as it is made. The Linux machine opens real files behind them; a
// test reads bytes in memory and collects the text, so nothing above the
// machine holds a whole file or a whole export.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc {

class ExportInput {
public:
    virtual ~ExportInput() = default;
    // The file's size when it was opened: what the export reads, however
    // the file grows meanwhile.
    virtual uint64_t Size() const = 0;
    // Fills bytes from the offset; false with the reason when they cannot
    // all be read.
    virtual bool ReadAt(uint64_t offset, std::span<uint8_t> bytes, std::string& reason) = 0;
};

class ExportOutput {
public:
    virtual ~ExportOutput() = default;
    // Writes every byte of text; false with the reason when it cannot.
    virtual bool Write(std::string_view text, std::string& reason) = 0;
};

// An input of bytes already in memory.
class MemoryExportInput final : public ExportInput {
public:
    explicit MemoryExportInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, std::span<uint8_t> bytes, std::string& reason) override {
        if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
            reason = "the file ended early";
            return false;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

// An output that keeps the text in a string.
class StringExportOutput final : public ExportOutput {
public:
    bool Write(std::string_view text, std::string&) override {
        text_ += text;
        return true;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace pc
