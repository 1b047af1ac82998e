#pragma once

#include <cstdint>
#include <string>

// The first bytes of image files as their formats lay them out, for code that reads an image's
// size from its header: enough to be recognised and measured, no pixel data.
namespace kestrune::ImageBytes {

inline std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

inline std::string littleEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// The PNG signature and its IHDR chunk (8-bit RGB; the checksum is not looked at by readers of the size).
inline std::string png(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(width, 4) + bigEndian(height, 4) +
           std::string("\x08\x02\x00\x00\x00", 5) + std::string(4, '\0') + bigEndian(0, 4) + "IEND" + std::string("\xAE\x42\x60\x82", 4);
}

}  // namespace kestrune::ImageBytes
