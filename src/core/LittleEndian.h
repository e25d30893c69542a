// The record files' byte order: unsigned fields of 1 to 8 bytes stored
// least significant byte first, and fixed-width code page 437 texts, at
// byte offsets of a record's file form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace core {

inline void PutLittleEndian(std::span<uint8_t> bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLittleEndian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    return value;
}

template <size_t N>
void PutText(std::span<uint8_t> bytes, size_t offset, const std::array<char, N>& text) {
    std::memcpy(bytes.data() + offset, text.data(), N);
}

template <size_t N>
void GetText(std::span<const uint8_t> bytes, size_t offset, std::array<char, N>& text) {
    std::memcpy(text.data(), bytes.data() + offset, N);
}

}  // namespace core
