#include "service/cloud_server.h"

#include "service/http_reply.h"

namespace kestrune {

std::string CloudServer::handle(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                                const std::optional<std::string>& token, bool admin, const nlohmann::json& json) const {
    const auto reply = route(method, path, query, token, admin, json);
    // Only the site and not-found routes take HEAD; either way the GET reply's status line and
    // headers (its length included) go out without the body.
    return method == "HEAD" ? HttpReply::headersOnly(reply) : reply;
}

// The routes in the order they are tested; the first that matches answers. Methods and paths are
// compared exactly: nothing is normalized.
std::string CloudServer::route(const std::string& method, [[maybe_unused]] const std::string& path,
                               [[maybe_unused]] const std::map<std::string, std::string>& query,
                               [[maybe_unused]] const std::optional<std::string>& token, [[maybe_unused]] bool admin,
                               [[maybe_unused]] const nlohmann::json& json) const {
    try {
        if (method == "OPTIONS") return HttpReply::httpBytes(204, "text/plain", "");
        // GET and HEAD of any other path are the site's files; a path the site does not hold
        // falls through to not-found.
        return HttpReply::http(404, {{"error", "Kestrune doesn't know that request."}});
    } catch (...) {
        return HttpReply::failure(std::current_exception());
    }
}

}  // namespace kestrune
