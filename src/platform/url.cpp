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
    return parts;
}

}  // namespace kestrune
