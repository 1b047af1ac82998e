#include "core/client/chatgpt_oauth.h"

#include "platform/text.h"
#include "platform/url.h"

namespace kestrune {

bool ChatGPTOAuth::staysLocal(std::string_view address) {
    const auto parts = Url::parse(address);
    if (!parts || parts->host.empty()) return false;
    const std::string host = Text::lower(parts->host);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace kestrune
