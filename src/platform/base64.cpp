/*
 * Turns bytes into Base64 text and back, three bytes to four characters of six bits each. The
 * URL-safe pair only swaps characters and padding around the standard pair, so the bit work and
 * the strict checks live in one place. Both decoders report bad text as none.
 */
#include "platform/base64.h"

#include <array>

namespace kestrune {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time. Entries start at -1 because 0 is a real value, that of
// "A"; "=" stays at -1 too, so decode must handle it before the lookup.
constexpr std::array<int, 256> decodeTable() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

}  // namespace

std::string Base64::encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // becomes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes may remain, and the missing low bits count as zero: "M" alone gives 19 and
    // 16, so "TQ==".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64::decode(std::string_view text) {
    static constexpr auto table = decodeTable();
    // Empty text passes this check and decodes to an empty string, not to none.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding may only close the final quartet, as its last one or two characters.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                v[j] = 0;
                continue;
            }
            // Once a "=" was seen, only another may follow, so "TQ=u" is refused.
            if (padding) return std::nullopt;
            v[j] = table[static_cast<unsigned char>(c)];
            if (v[j] < 0) return std::nullopt;
        }
        // Each "=" added six zero bits and takes one byte off the output: "TQ==" has padding 2 and
        // yields just "M".
        const unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>(bits >> 16);
        if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::string Base64::encodeUrl(std::string_view bytes) {
    std::string out = encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::optional<std::string> Base64::decodeUrl(std::string_view text) {
    // Works on a copy because the padding has to be restored: "TQ" becomes "TQ==". Five characters
    // would gain three "=", the first as second character of its quartet, which decode refuses.
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard += '=';
    return decode(standard);
}

}  // namespace kestrune
