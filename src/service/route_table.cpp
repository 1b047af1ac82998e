#include "service/cloud_server.h"

#include "service/body_readers.h"
#include "service/http_reply.h"
#include "service/kestrune_api.h"
#include "service/launch_board_page.h"
#include "service/launch_store.h"
#include "service/request_reader.h"
#include "service/service_error.h"
#include "service/site_files.h"
#include "platform/decimal.h"
#include "platform/text.h"

#include <chrono>

namespace kestrune {

namespace {

// The reply of joining, signing in and opening the local account.
nlohmann::json authReply(const KestruneAPI::AuthResult& result) {
    return {{"token", result.token}, {"account", nlohmann::json(result.account)}};
}

// The front application of a resume, only when the body carries "context" as an object; without
// one the task keeps the application it had.
std::optional<HostContext> givenContext(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto found = body.find("context");
    if (found == body.end() || !found->is_object()) return std::nullopt;
    return BodyReaders::host(*found);
}

// The administrator's routes answer nothing else to anyone without the key.
void requireAdmin(bool admin) {
    if (!admin) throw ServiceError("Sign in to the launch board.", 401);
}

// The update check's query: "build" is a decimal integer, and anything else (missing, empty, 12a)
// asks about build 0; a missing channel is "internal".
UpdateNotice noticeFor(const LaunchStore& launch, const std::map<std::string, std::string>& query) {
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto found = query.find(key);
        return found == query.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto build = value("build");
    return launch.notice(value("version").value_or(""), build ? Decimal::parse(*build).value_or(0) : 0,
                         value("channel").value_or("internal"));
}

constexpr std::string_view tasksPrefix = "/v1/tasks/";
constexpr std::string_view finishSuffix = "/finish";
constexpr std::string_view downloadPrefix = "/api/download";

}  // namespace

// Beside the route table, so that the two read the same paths. A request this misjudges is still
// answered by its route, only on another pool.
CloudServer::Lane CloudServer::lane(std::string_view method, std::string_view path) {
    if (method == "POST") {
        if (path == "/v1/tasks" || (path.starts_with(tasksPrefix) && !path.ends_with(finishSuffix))) return Lane::model;
        if (path == "/v1/join" || path == "/v1/session") return Lane::keys;
        if (path == "/api/waitlist" || path == "/api/install" || path == "/api/admin/update" || path == "/v1/open" ||
            path == "/v1/session/end" || path.starts_with(tasksPrefix))
            return Lane::stores;
    }
    // The board's lists are copied under the store's lock, which a write holds while it saves.
    if (method == "GET" && (path == "/v1/account" || path == "/api/admin/board")) return Lane::stores;
    // The rest read no more than a snapshot or a small file: the update check, OPTIONS, the site,
    // the admin page, the download's head (the loop sends the image) and every not-found answer.
    return Lane::quick;
}

CloudServer::Reply CloudServer::handle(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& query, const std::optional<std::string>& token,
                                       bool admin, std::string_view body) const {
    auto reply = route(method, path, query, token, admin, body);
    // Only the site and not-found routes take HEAD; either way the GET reply's status line and
    // headers (its length included) go out without the body, and nothing is ever streamed.
    if (method == "HEAD") return HttpReply::headersOnly(reply.bytes);
    return reply;
}

// The routes in the order they are tested; the first that matches answers. Methods and paths are
// compared exactly: nothing is normalized.
CloudServer::Reply CloudServer::route(const std::string& method, const std::string& path,
                                      const std::map<std::string, std::string>& query, const std::optional<std::string>& token,
                                      bool admin, std::string_view body) const {
    // A request without a bearer token is answered as one with an empty token: no session.
    const std::string bearer = token.value_or("");
    // Read only by the routes that take a body: the others never pay for parsing what a client sent.
    const auto json = [&] { return RequestReader::bodyObject(body); };
    const auto now = std::chrono::system_clock::now();
    try {
        if (method == "OPTIONS") return HttpReply::httpBytes(204, "text/plain", "");
        if (method == "POST" && path == "/api/waitlist") {
            // The site's own sign-up form names no source.
            const auto fields = json();
            const auto joined = launch_.join(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "source", "site"), now);
            return HttpReply::http(200, {{"email", joined.entry.email}, {"already", joined.already}});
        }
        if (method == "GET" && path == "/v1/update") return HttpReply::http(200, HttpReply::object(noticeFor(launch_, query)));
        if (method == "POST" && path == "/api/install") {
            launch_.checkIn(json());
            return HttpReply::http(200, {{"ok", true}});
        }
        if (method == "GET" && (path == "/admin" || path == "/admin/"))
            return HttpReply::httpBytes(200, "text/html; charset=utf-8", LaunchBoardPage::html());
        if (method == "GET" && path == "/api/admin/board") {
            requireAdmin(admin);
            // Three copies, each under the store's lock of its own: the parts may come from different moments.
            const auto policy = launch_.policy();
            return HttpReply::http(200, {{"waitlist", nlohmann::json(launch_.waitlist())},
                                         {"installs", nlohmann::json(launch_.installList())},
                                         {"update", policy ? nlohmann::json(*policy) : nlohmann::json(nullptr)}});
        }
        if (method == "POST" && path == "/api/admin/update") {
            requireAdmin(admin);
            return HttpReply::http(200, HttpReply::object(launch_.publish(LaunchStore::policyFrom(json(), now))));
        }
        if (method == "POST" && path == "/v1/join") {
            const auto fields = json();
            return HttpReply::http(200, authReply(api_.join(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "password"))));
        }
        if (method == "POST" && path == "/v1/open") return HttpReply::http(200, authReply(api_.open()));
        if (method == "POST" && path == "/v1/session") {
            const auto fields = json();
            return HttpReply::http(200, authReply(api_.signIn(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "password"))));
        }
        if (method == "POST" && path == "/v1/session/end") {
            api_.signOut(bearer);
            return HttpReply::http(200, {{"ok", true}});
        }
        if (method == "GET" && path == "/v1/account") return HttpReply::http(200, {{"account", nlohmann::json(api_.account(bearer))}});
        if (method == "GET" && path.starts_with(downloadPrefix)) {
            auto download = SiteFiles::download(places_);
            return Reply(std::move(download.head), std::move(download.image));
        }
        if (method == "POST" && path == "/v1/tasks") {
            // A missing or mistyped context still gives one: "this application", its kind derived.
            const auto fields = json();
            const auto context = BodyReaders::host(BodyReaders::object(fields, "context"));
            const auto reply = api_.start(bearer, BodyReaders::text(fields, "prompt"), BodyReaders::text(fields, "note"),
                                          BodyReaders::text(fields, "page"), context, BodyReaders::text(fields, "model"),
                                          BodyReaders::text(fields, "vendor"), BodyReaders::boolean(fields, "strong"),
                                          BodyReaders::boolean(fields, "localOnly"), BodyReaders::text(fields, "chatgptToken"));
            return HttpReply::http(200, HttpReply::object(reply));
        }
        // The task id is the path with every "/v1/tasks/" (and, to finish, every "/finish") taken
        // out, so "/v1/tasks/abc/finish/x" resumes the task "abc/finish/x".
        if (method == "POST" && path.starts_with(tasksPrefix) && path.ends_with(finishSuffix)) {
            const auto id = Text::replaceAll(Text::replaceAll(path, tasksPrefix, ""), finishSuffix, "");
            return HttpReply::http(200, {{"account", nlohmann::json(api_.finish(bearer, id))}});
        }
        if (method == "POST" && path.starts_with(tasksPrefix)) {
            const auto fields = json();
            const auto reply =
                api_.resume(bearer, Text::replaceAll(path, tasksPrefix, ""), BodyReaders::results(fields), givenContext(fields));
            return HttpReply::http(200, HttpReply::object(reply));
        }
        // GET and HEAD of any other path are the site's files; a path the site does not hold
        // falls through to not-found. The site folder is looked for again each time, so one laid
        // down while the service runs is served at once.
        if (method == "GET" || method == "HEAD")
            if (auto file = SiteFiles::siteFile(SiteFiles::siteRoot(places_, siteOverride_), path)) return std::move(*file);
        return HttpReply::http(404, {{"error", "Kestrune doesn't know that request."}});
    } catch (...) {
        return HttpReply::failure(std::current_exception());
    }
}

}  // namespace kestrune
