#include "service/cloud_server.h"

#include "service/body_readers.h"
#include "service/http_reply.h"
#include "service/kestrune_api.h"
#include "platform/text.h"

namespace kestrune {

namespace {

// The reply of joining, signing in and opening the local account.
nlohmann::json authReply(const KestruneAPI::AuthResult& result) {
    return {{"token", result.token}, {"account", HttpReply::encoded(result.account)}};
}

// The front application of a resume, only when the body carries "context" as an object; without
// one the task keeps the application it had.
std::optional<HostContext> givenContext(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto found = body.find("context");
    if (found == body.end() || !found->is_object()) return std::nullopt;
    return BodyReaders::host(*found);
}

constexpr std::string_view tasksPrefix = "/v1/tasks/";
constexpr std::string_view finishSuffix = "/finish";

}  // namespace

std::string CloudServer::handle(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                                const std::optional<std::string>& token, bool admin, const nlohmann::json& json) const {
    const auto reply = route(method, path, query, token, admin, json);
    // Only the site and not-found routes take HEAD; either way the GET reply's status line and
    // headers (its length included) go out without the body.
    return method == "HEAD" ? HttpReply::headersOnly(reply) : reply;
}

// The routes in the order they are tested; the first that matches answers. Methods and paths are
// compared exactly: nothing is normalized.
std::string CloudServer::route(const std::string& method, const std::string& path,
                               [[maybe_unused]] const std::map<std::string, std::string>& query,
                               const std::optional<std::string>& token, [[maybe_unused]] bool admin,
                               const nlohmann::json& json) const {
    // A request without a bearer token is answered as one with an empty token: no session.
    const std::string bearer = token.value_or("");
    try {
        if (method == "OPTIONS") return HttpReply::httpBytes(204, "text/plain", "");
        if (method == "POST" && path == "/v1/join")
            return HttpReply::http(200, authReply(api_.join(BodyReaders::text(json, "email"), BodyReaders::text(json, "password"))));
        if (method == "POST" && path == "/v1/open") return HttpReply::http(200, authReply(api_.open()));
        if (method == "POST" && path == "/v1/session")
            return HttpReply::http(200, authReply(api_.signIn(BodyReaders::text(json, "email"), BodyReaders::text(json, "password"))));
        if (method == "POST" && path == "/v1/session/end") {
            api_.signOut(bearer);
            return HttpReply::http(200, {{"ok", true}});
        }
        if (method == "GET" && path == "/v1/account") return HttpReply::http(200, {{"account", HttpReply::encoded(api_.account(bearer))}});
        if (method == "POST" && path == "/v1/tasks") {
            // A missing or mistyped context still gives one: "this application", its kind derived.
            const auto context = BodyReaders::host(BodyReaders::object(json, "context"));
            const auto reply = api_.start(bearer, BodyReaders::text(json, "prompt"), BodyReaders::text(json, "note"),
                                          BodyReaders::text(json, "page"), context, BodyReaders::text(json, "model"),
                                          BodyReaders::text(json, "vendor"), BodyReaders::boolean(json, "strong"),
                                          BodyReaders::boolean(json, "localOnly"), BodyReaders::text(json, "chatgptToken"));
            return HttpReply::http(200, HttpReply::object(reply));
        }
        // The task id is the path with every "/v1/tasks/" (and, to finish, every "/finish") taken
        // out, so "/v1/tasks/abc/finish/x" resumes the task "abc/finish/x".
        if (method == "POST" && path.starts_with(tasksPrefix) && path.ends_with(finishSuffix)) {
            const auto id = Text::replaceAll(Text::replaceAll(path, tasksPrefix, ""), finishSuffix, "");
            return HttpReply::http(200, {{"account", HttpReply::encoded(api_.finish(bearer, id))}});
        }
        if (method == "POST" && path.starts_with(tasksPrefix)) {
            const auto reply =
                api_.resume(bearer, Text::replaceAll(path, tasksPrefix, ""), BodyReaders::results(json), givenContext(json));
            return HttpReply::http(200, HttpReply::object(reply));
        }
        // GET and HEAD of any other path are the site's files; a path the site does not hold
        // falls through to not-found.
        return HttpReply::http(404, {{"error", "Kestrune doesn't know that request."}});
    } catch (...) {
        return HttpReply::failure(std::current_exception());
    }
}

}  // namespace kestrune
