/*
 * Tells failed replies from successful ones by their opening letters and strips that marker from
 * what is handed on.
 */
#include "core/access/script_reply.h"

#include <vector>

#include "platform/text.h"

namespace kestrune {

std::string ScriptReply::message(std::string_view reply) {
    const auto lines = Text::splitLineFeeds(reply);
    // An empty reply can give no lines, and stepping past the first would then leave the vector.
    if (lines.empty()) return {};
    return Text::join(std::vector<std::string>(lines.begin() + 1, lines.end()), " ");
}

std::optional<std::string> ScriptReply::errorMessage(std::string_view reply) {
    if (!reply.starts_with("ERR")) return std::nullopt;
    return message(reply);
}

std::string ScriptReply::data(std::string_view reply) {
    if (!reply.starts_with("OK")) return std::string(reply);
    return Text::trimCharacters(reply.substr(2), "\r\n\v\f\u0085\u2028\u2029");
}

}  // namespace kestrune
