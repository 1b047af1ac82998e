#include "platform/url.h"

#include <memory>

#include <curl/curl.h>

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

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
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
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Every byte but the unreserved characters and `keptMarks` as "%" and two upper-case hex digits.
std::string percentEncoded(std::string_view text, std::string_view keptMarks) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved || keptMarks.find(c) != std::string_view::npos) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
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

}  // namespace kestrune
