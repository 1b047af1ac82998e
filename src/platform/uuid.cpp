#include "platform/uuid.h"

#include <cstdio>

#include "platform/crypto.h"

namespace kestrune {

std::string Uuid::make() {
    std::string raw = Crypto::randomBytes(16);
    raw[6] = static_cast<char>((raw[6] & 0x0F) | 0x40);  // version 4
    raw[8] = static_cast<char>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto byte = static_cast<unsigned char>(raw[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace kestrune
