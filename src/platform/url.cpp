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

}  // namespace kestrune
