/*
 * Turns sixteen bytes, random or cut from a SHA-256, into UUID text through one shared formatter.
 */
#include "platform/uuid.h"

#include "platform/crypto.h"

namespace kestrune {
namespace {

// Sixteen bytes with the given version and the RFC 4122 variant, written 8-4-4-4-12.
std::string formatted(std::string raw, int version) {
    raw[6] = static_cast<char>((raw[6] & 0x0F) | (version << 4));
    // The top two bits become 10, so 0xFF turns into 0xBF.
    raw[8] = static_cast<char>((raw[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // Where char is signed, a byte from 0x80 up would shift to a negative index without this
        // cast.
        const auto byte = static_cast<unsigned char>(raw[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace

std::string Uuid::make() {
    return formatted(Crypto::randomBytes(16), 4);
}

std::string Uuid::named(std::string_view name) {
    return formatted(Crypto::sha256(name).substr(0, 16), 8);
}

}  // namespace kestrune
