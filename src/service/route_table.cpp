#include "service/cloud_server.h"

#include "service/body_readers.h"
#include "service/http_reply.h"
#include "service/kestrune_api.h"
#include "service/launch_board_page.h"
#include "service/launch_store.h"
#include "service/request_reader.h"
#include "service/service_error.h"
#include "service/site_files.h"
#include "platform/clock.h"
#include "platform/decimal.h"
#include "platform/text.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// The answer to every request no route takes.
std::string notFound() { return HttpReply::http(404, {{"error", "Kestrune doesn't know that request."}}); }

constexpr std::string_view tasksPrefix = "/v1/tasks/";
constexpr std::string_view finishSuffix = "/finish";

// What a route may read of one request, and the services it answers from.
struct Call {
    KestruneAPI& api;
    LaunchStore& launch;
    const SiteFiles::Places& places;
    const std::optional<std::filesystem::path>& siteOverride;
    const std::string& path;
    const std::map<std::string, std::string>& query;
    const std::string& bearer;  // empty without a token: no session
    bool admin;
    std::string_view body;
    std::chrono::system_clock::time_point now;

    // Called only by the routes that take a body: the others never pay for parsing what a client sent.
    nlohmann::json json() const { return RequestReader::bodyObject(body); }
};

// Plain text tests on the path without its query, letter case included: nothing is normalized,
// so "/v1/join/" is not "/v1/join".
struct PathTest {
    enum class Kind { exact, prefix, any };
    Kind kind;
    std::string_view text;    // the whole path, or how it begins
    std::string_view ending;  // for a prefix, how the path must also end (empty: any way)

    bool matches(std::string_view path) const {
        switch (kind) {
        case Kind::exact: return path == text;
        case Kind::prefix: return path.starts_with(text) && path.ends_with(ending);
        case Kind::any: return true;
        }
        return false;
    }
};

constexpr PathTest exactly(std::string_view path) { return {PathTest::Kind::exact, path, {}}; }
constexpr PathTest beginning(std::string_view text, std::string_view ending = {}) { return {PathTest::Kind::prefix, text, ending}; }
constexpr PathTest anyPath{PathTest::Kind::any, {}, {}};

using Lane = CloudServer::Lane;

// One row of the route table: the method (compared exactly, letter case included), the path, the
// pool that runs the handler, and the handler, which throws for a failure.
struct Route {
    std::string_view method;
    PathTest path;
    Lane lane;
    CloudServer::Reply (*answer)(const Call&);
};

CloudServer::Reply preflight(const Call&) { return HttpReply::httpBytes(204, "text/plain", ""); }

CloudServer::Reply launchBoardPage(const Call&) { return HttpReply::httpBytes(200, "text/html; charset=utf-8", LaunchBoardPage::html()); }

// The download's head; the transport sends the disk image after it piece by piece.
CloudServer::Reply download(const Call& call) {
    auto download = SiteFiles::download(call.places);
    return {std::move(download.head), std::move(download.image)};
}

// The site folder is looked for again each time, so one laid down while the service runs is served
// at once; a path the site does not hold is not found.
CloudServer::Reply siteFile(const Call& call) {
    if (auto file = SiteFiles::siteFile(SiteFiles::siteRoot(call.places, call.siteOverride), call.path)) return std::move(*file);
    return notFound();
}

// The routes in the order they are tested; the first row that matches answers, and a request that
// none matches is not found. The lanes keep a flood of model rounds (which wait on a model API),
// password keys (which keep a core busy) or store writes from keeping the cheap requests waiting;
// the rest read no more than a snapshot or a small file, the download's head included (the loop
// sends the image).
constexpr Route routes[] = {
    {"OPTIONS", anyPath, Lane::quick, preflight},
    {"POST", exactly("/api/waitlist"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         // The site's own sign-up form names no source.
         const auto fields = call.json();
         const auto joined =
             call.launch.join(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "source", "site"), call.now);
         return HttpReply::http(200, {{"email", joined.entry.email}, {"already", joined.already}});
     }},
    {"GET", exactly("/v1/update"), Lane::quick,
     [](const Call& call) -> CloudServer::Reply { return HttpReply::http(200, HttpReply::object(noticeFor(call.launch, call.query))); }},
    {"POST", exactly("/api/install"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         call.launch.checkIn(call.json());
         return HttpReply::http(200, {{"ok", true}});
     }},
    {"GET", exactly("/admin"), Lane::quick, launchBoardPage},
    {"GET", exactly("/admin/"), Lane::quick, launchBoardPage},
    // The board's lists are copied under the store's lock, which a write holds while it saves.
    {"GET", exactly("/api/admin/board"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         requireAdmin(call.admin);
         // Three copies, each under the store's lock of its own: the parts may come from different moments.
         const auto policy = call.launch.policy();
         return HttpReply::http(200, {{"waitlist", nlohmann::json(call.launch.waitlist())},
                                      {"installs", nlohmann::json(call.launch.installList())},
                                      {"update", policy ? nlohmann::json(*policy) : nlohmann::json(nullptr)}});
     }},
    {"POST", exactly("/api/admin/update"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         requireAdmin(call.admin);
         return HttpReply::http(200, HttpReply::object(call.launch.publish(LaunchStore::policyFrom(call.json(), call.now))));
     }},
    {"POST", exactly("/v1/join"), Lane::keys,
     [](const Call& call) -> CloudServer::Reply {
         const auto fields = call.json();
         return HttpReply::http(200, authReply(call.api.join(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "password"))));
     }},
    {"POST", exactly("/v1/open"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply { return HttpReply::http(200, authReply(call.api.open())); }},
    {"POST", exactly("/v1/session"), Lane::keys,
     [](const Call& call) -> CloudServer::Reply {
         const auto fields = call.json();
         return HttpReply::http(200, authReply(call.api.signIn(BodyReaders::text(fields, "email"), BodyReaders::text(fields, "password"))));
     }},
    {"POST", exactly("/v1/session/end"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         call.api.signOut(call.bearer);
         return HttpReply::http(200, {{"ok", true}});
     }},
    {"GET", exactly("/v1/account"), Lane::stores,
     [](const Call& call) -> CloudServer::Reply { return HttpReply::http(200, {{"account", nlohmann::json(call.api.account(call.bearer))}}); }},
    {"GET", beginning("/api/download"), Lane::quick, download},
    {"POST", exactly("/v1/tasks"), Lane::model,
     [](const Call& call) -> CloudServer::Reply {
         // A missing or mistyped context still gives one: "this application", its kind derived.
         const auto fields = call.json();
         const auto context = BodyReaders::host(BodyReaders::object(fields, "context"));
         const auto reply = call.api.start(call.bearer, BodyReaders::text(fields, "prompt"), BodyReaders::text(fields, "note"),
                                           BodyReaders::text(fields, "page"), context, BodyReaders::text(fields, "model"),
                                           BodyReaders::text(fields, "vendor"), BodyReaders::boolean(fields, "strong"),
                                           BodyReaders::boolean(fields, "localOnly"), BodyReaders::text(fields, "chatgptToken"));
         return HttpReply::http(200, HttpReply::object(reply));
     }},
    // The task id is the path with every "/v1/tasks/" (and, to finish, every "/finish") taken out,
    // so "/v1/tasks/abc/finish/x" resumes the task "abc/finish/x". Finishing runs no round.
    {"POST", beginning(tasksPrefix, finishSuffix), Lane::stores,
     [](const Call& call) -> CloudServer::Reply {
         const auto id = Text::replaceAll(Text::replaceAll(call.path, tasksPrefix, ""), finishSuffix, "");
         return HttpReply::http(200, {{"account", nlohmann::json(call.api.finish(call.bearer, id))}});
     }},
    {"POST", beginning(tasksPrefix), Lane::model,
     [](const Call& call) -> CloudServer::Reply {
         const auto fields = call.json();
         const auto reply = call.api.resume(call.bearer, Text::replaceAll(call.path, tasksPrefix, ""), BodyReaders::results(fields),
                                            givenContext(fields));
         return HttpReply::http(200, HttpReply::object(reply));
     }},
    // GET and HEAD of any other path are the site's files.
    {"GET", anyPath, Lane::quick, siteFile},
    {"HEAD", anyPath, Lane::quick, siteFile},
};

// The first row that takes the request, or null when none does.
const Route* routeFor(std::string_view method, std::string_view path) {
    for (const auto& route : routes)
        if (route.method == method && route.path.matches(path)) return &route;
    return nullptr;
}

}  // namespace

// The pool is read from the same row that answers, so the two never disagree about a path.
CloudServer::Lane CloudServer::lane(std::string_view method, std::string_view path) {
    const auto* found = routeFor(method, path);
    return found ? found->lane : Lane::quick;  // not found is answered at once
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

CloudServer::Reply CloudServer::route(const std::string& method, const std::string& path,
                                      const std::map<std::string, std::string>& query, const std::optional<std::string>& token,
                                      bool admin, std::string_view body) const {
    // A request without a bearer token is answered as one with an empty token: no session.
    const std::string bearer = token.value_or("");
    const Call call{api_, launch_, places_, siteOverride_, path, query, bearer, admin, body, clock_.now()};
    try {
        if (const auto* found = routeFor(method, path)) return found->answer(call);
        return notFound();
    } catch (...) {
        return HttpReply::failure(std::current_exception());
    }
}

}  // namespace kestrune
