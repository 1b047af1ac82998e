#include "platform/url.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text.h"

namespace kestrune {
namespace {

struct HandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The part's text, or the empty text when the URL has no such part.
std::string part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

// Whether "//" and at least one character of an authority follow the scheme. libcurl reads
// "https:///k" and "https:/k" as the host "k", but neither names a host: the first segment of
// their path is not one.
bool hasAuthority(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const auto rest = url.substr(colon + 1);
    return rest.size() > 2 && rest.starts_with("//") && std::string_view("/?#").find(rest[2]) == std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether the text is made only of what a URI reference may hold: unreserved and reserved
// characters, and "%" before two hexadecimal digits. libcurl would quietly escape anything else in
// a relative reference (a space in a query even becomes "+"), which would send another address
// than the one asked for; such a text forms no URL instead.
bool isReferenceText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
        if (c == '%') {
            if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
            i += 2;
            continue;
        }
        if (std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

void appendEscaped(std::string& out, char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

// Every byte but the unreserved characters and `keptMarks` as "%" and two upper-case hex digits.
std::string percentEncoded(std::string_view text, std::string_view keptMarks) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isUnreserved(c) || keptMarks.find(c) != std::string_view::npos) {
            out += c;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

}  // namespace

std::optional<Url::Parts> Url::parse(std::string_view text) {
    // A NUL would end the text early inside libcurl and let it judge a different address.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::unique_ptr<CURLU, HandleFree> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string url(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    Parts parts{part(handle.get(), CURLUPART_SCHEME), part(handle.get(), CURLUPART_HOST)};
    if (parts.scheme.empty()) return std::nullopt;
    if (!hasAuthority(url)) parts.host.clear();
    return parts;
}

bool Url::isLoopbackHost(std::string_view host) {
    constexpr std::string_view localhost = "localhost";
    if (host.size() == localhost.size()) {
        bool same = true;
        for (std::size_t i = 0; i < host.size(); ++i) {
            const char c = host[i];
            same = same && ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) == localhost[i];
        }
        if (same) return true;
    }
    if (host == "[::1]") return true;
    // Four decimal numbers of at most three digits and at most 255, the first 127.
    int parts = 0;
    for (std::size_t at = 0; at <= host.size(); ++parts) {
        const auto dot = std::min(host.find('.', at), host.size());
        const auto piece = host.substr(at, dot - at);
        if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != std::string_view::npos) return false;
        const int value = std::stoi(std::string(piece));
        if (value > 255 || (parts == 0 && value != 127)) return false;
        at = dot + 1;
    }
    return parts == 4;
}

std::optional<std::string> Url::resolve(std::string_view base, std::string_view reference) {
    if (!parse(base) || !isReferenceText(reference)) return std::nullopt;
    const std::unique_ptr<CURLU, HandleFree> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string absolute(base), relative(reference);
    if (curl_url_set(handle.get(), CURLUPART_URL, absolute.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    if (relative.empty() || relative.front() == '#') {
        // The empty reference is the base without its fragment, and "#f" the base with that one;
        // libcurl would drop the base's last path segment and query as well.
        const char* fragment = relative.empty() ? nullptr : relative.c_str() + 1;
        if (curl_url_set(handle.get(), CURLUPART_FRAGMENT, fragment, 0) != CURLUE_OK) return std::nullopt;
    } else if (curl_url_set(handle.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        // Setting a second URL on a handle that holds one resolves it against the first.
        return std::nullopt;
    }
    std::string resolved = part(handle.get(), CURLUPART_URL);
    if (resolved.empty()) return std::nullopt;
    return resolved;
}

std::string Url::pathSegment(std::string_view text) {
    return percentEncoded(text, "");
}

std::string Url::queryComponent(std::string_view text) {
    return percentEncoded(text, ":@/?");
}

std::string Url::formComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        const auto bytes = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        if (c >= 0x80 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            out += bytes;
        } else if (c >= 0 && c < 0x80 && isUnreserved(static_cast<char>(c))) {
            out += static_cast<char>(c);
        } else {
            // Everything else, ill-formed bytes included, is escaped byte by byte, so the result is
            // always plain address text.
            for (const char byte : bytes) appendEscaped(out, byte);
        }
    }
    return out;
}

std::optional<std::string> Url::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        const int high = at + 2 < text.size() ? hexValue(text[at + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[at + 2]) : -1;
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    if (!Text::isUtf8(out)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> Url::queryItems(std::string_view query) {
    if (!isReferenceText(query)) return std::nullopt;
    query = query.substr(0, query.find('#'));
    std::vector<std::pair<std::string, std::string>> items;
    if (query.empty()) return items;
    for (const auto& piece : Text::split(query, "&", true)) {
        const auto equals = piece.find('=');
        const std::string_view name = std::string_view(piece).substr(0, equals);
        const std::string_view value = equals == std::string::npos ? std::string_view() : std::string_view(piece).substr(equals + 1);
        items.emplace_back(percentDecoded(name).value_or(std::string()), percentDecoded(value).value_or(std::string()));
    }
    return items;
}

}  // namespace kestrune
