#include "core/access/request_refusals.h"

#include "core/model/host_context.h"
#include "platform/text.h"

namespace kestrune {

std::optional<std::string> SoftwareBrief::refuse(std::string_view prompt, const HostContext& context) {
    const auto request = Text::lower(prompt);
    const auto bundle = Text::lower(context.bundleID);
    // The editor ships under its own identifier and under the identifier of the tool that packages
    // it, and a request may name it while another application is in front.
    const bool cursor = bundle.find("cursor") != std::string::npos || bundle.find("todesktop") != std::string::npos ||
                        Text::lower(context.appName) == "cursor" || request.find("cursor") != std::string::npos;
    if (cursor && (request.find("agent") != std::string::npos || request.find("audit") != std::string::npos))
        return "Cursor doesn't expose that to Kestrune.";
    return std::nullopt;
}

}  // namespace kestrune
