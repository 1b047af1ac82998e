#include "core/client/cloud_client.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_oauth.h"
#include "core/model/envelopes.h"
#include "core/model/json_fields.h"
#include "platform/http_attempt.h"
#include "platform/json_text.h"
#include "platform/url.h"

namespace kestrune {
namespace {

KestruneError unreachable() {
    return KestruneError("Kestrune can't reach your account.");
}

KestruneError signedOut() {
    return KestruneError("Sign in to Kestrune.");
}

KestruneError unfinished() {
    return KestruneError("Kestrune couldn't finish that.");
}

// An address the session token may be sent to: https to any host, or plain http to this computer's
// loopback interface only, where nothing between the two ends can read the token.
bool isServiceAddress(std::string_view text) {
    const auto parts = text.empty() ? std::nullopt : Url::parse(text);
    if (!parts || parts->host.empty()) return false;
    return parts->scheme == "https" || (parts->scheme == "http" && Url::isLoopbackHost(parts->host));
}

// A token goes into a header line, so one holding a line break or NUL could add headers of its
// own (or be refused by the HTTP client only after the call had been judged signed in): such a
// token is no token.
bool isUsableToken(std::string_view token) {
    return !token.empty() && token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The service names its tasks with UUIDs. Anything else in a path could be a dot segment or a
// slash that leads the request, with the token, to another endpoint ("x/../../session/end").
bool isTaskId(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

std::string taskPath(std::string_view id) {
    if (!isTaskId(id)) throw unreachable();
    return "/v1/tasks/" + std::string(id);
}

// The reply body as the record the call expects. The decoder's own sentence names a field the
// user never sees, so every way of not reading is the one sentence.
template <class Record>
Record readReply(const std::optional<nlohmann::json>& body) {
    if (!body) throw unfinished();
    try {
        return JsonFields::decode<Record>(*body);
    } catch (const KestruneError&) {
        throw unfinished();
    }
}

}  // namespace

std::string CloudClient::bundledURL() {
    return KESTRUNE_SERVICE_URL;
}

CloudClient::CloudClient(HttpClient& http, UserDefaults& defaults, std::optional<std::string> baseURL,
                         std::string_view bundledServiceURL)
    : CloudClient(http, defaults, std::move(baseURL), bundledServiceURL, Limits{}) {}

CloudClient::CloudClient(HttpClient& http, UserDefaults& defaults, std::optional<std::string> baseURL,
                         std::string_view bundledServiceURL, Limits limits)
    : http_(http), limits_(limits) {
    if (baseURL && isServiceAddress(*baseURL)) {
        baseURL_ = std::move(*baseURL);
    } else if (const auto stored = defaults.value("serviceURL");
               stored && stored->is_string() && isServiceAddress(stored->get_ref<const std::string&>())) {
        baseURL_ = stored->get<std::string>();
    } else if (isServiceAddress(bundledServiceURL)) {
        baseURL_ = bundledServiceURL;
    } else {
        baseURL_ = defaultURL;
    }
}

std::string CloudClient::baseURL() const {
    const std::lock_guard guard(lock_);
    return baseURL_;
}

void CloudClient::setBaseURL(std::string address) {
    const std::lock_guard guard(lock_);
    baseURL_ = std::move(address);
}

std::optional<std::string> CloudClient::token() const {
    const std::lock_guard guard(lock_);
    return token_;
}

void CloudClient::setToken(std::optional<std::string> token) {
    const std::lock_guard guard(lock_);
    token_ = std::move(token);
}

std::optional<AccountStanding> CloudClient::standing() const {
    const std::lock_guard guard(lock_);
    return standing_;
}

void CloudClient::storeToken(std::string token) {
    const std::lock_guard guard(lock_);
    token_ = std::move(token);
}

void CloudClient::storeStanding(AccountStanding standing) {
    const std::lock_guard guard(lock_);
    standing_ = std::move(standing);
}

std::optional<nlohmann::json> CloudClient::send(const std::string& base, std::string_view path, std::string_view method,
                                                const nlohmann::json* body, bool authorized, Exchange exchange,
                                                const CancelFlag& cancel) {
    // An address set since the client was made is held to the same rule as the one it chose.
    const auto url = Url::resolve(base, path);
    if (!url || !isServiceAddress(*url)) throw unreachable();
    HttpRequest request;
    request.method = method;
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"}};
    if (exchange == Exchange::round) request.stallLimit = limits_.stall;
    else request.timeout = limits_.call;
    request.mostBodyBytes = limits_.replyBytes;
    request.cancel = cancel;
    if (authorized) {
        // Read once: a token changed or forgotten from now on does not touch this request.
        const auto held = token();
        if (!held || !isUsableToken(*held)) throw signedOut();
        request.headers.emplace_back("Authorization", "Bearer " + *held);
    }
    if (body) request.body = JsonText::dump(*body);

    // The user is told only that the account is out of reach, or, when the service answered with
    // more than any of its replies holds, that the request could not be finished.
    const auto response = HttpAttempt::send([this](const HttpRequest& sent) { return http_.send(sent); }, request, [] {
        try {
            throw;
        } catch (const ReplyTooLarge&) {
            return unfinished();
        } catch (...) {
            return unreachable();
        }
    });

    auto reply = JsonText::parse(response.body);
    if (response.status >= 200 && response.status <= 299) return reply;
    // Redirects are not followed, so a 3xx lands here too: the token never travels to the address
    // a reply names.
    if (reply && reply->is_object())
        if (const auto error = reply->find("error"); error != reply->end() && error->is_string())
            throw KestruneError(error->get<std::string>());
    throw unfinished();
}

AccountStanding CloudClient::open(const CancelFlag& cancel) {
    const nlohmann::json body = nlohmann::json::object();
    auto envelope = readReply<AuthEnvelope>(send(baseURL(), "/v1/open", "POST", &body, false, Exchange::call, cancel));
    storeToken(std::move(envelope.token));
    storeStanding(envelope.account);
    return envelope.account;
}

AccountStanding CloudClient::join(std::string_view email, std::string_view password, const CancelFlag& cancel) {
    return authenticate("/v1/join", email, password, cancel);
}

AccountStanding CloudClient::signIn(std::string_view email, std::string_view password, const CancelFlag& cancel) {
    return authenticate("/v1/session", email, password, cancel);
}

AccountStanding CloudClient::authenticate(std::string_view path, std::string_view email, std::string_view password,
                                          const CancelFlag& cancel) {
    const nlohmann::json body = {{"email", email}, {"password", password}};
    auto envelope = readReply<AuthEnvelope>(send(baseURL(), path, "POST", &body, false, Exchange::call, cancel));
    storeToken(std::move(envelope.token));
    storeStanding(envelope.account);
    return envelope.account;
}

AccountStanding CloudClient::refresh(const CancelFlag& cancel) {
    const auto envelope = readReply<AccountEnvelope>(send(baseURL(), "/v1/account", "GET", nullptr, true, Exchange::call, cancel));
    storeStanding(envelope.account);
    return envelope.account;
}

void CloudClient::signOut(const CancelFlag& cancel) {
    if (!token()) {
        forget();
        return;
    }
    const nlohmann::json body = nlohmann::json::object();
    (void)readReply<OkEnvelope>(send(baseURL(), "/v1/session/end", "POST", &body, true, Exchange::call, cancel));
    forget();
}

void CloudClient::forget() {
    const std::lock_guard guard(lock_);
    token_.reset();
    standing_.reset();
}

CloudReply CloudClient::start(std::string_view prompt, const HostContext& context, std::string_view note, std::string_view page,
                              std::string_view model, std::string_view vendor, bool strong, bool localOnly,
                              std::string_view chatgptToken, const CancelFlag& cancel) {
    nlohmann::json body = {
        {"prompt", prompt}, {"note", note}, {"page", page}, {"context", context.contextObject()}, {"strong", strong}, {"localOnly", localOnly},
    };
    if (!model.empty()) body["model"] = model;
    if (!vendor.empty()) body["vendor"] = vendor;
    // The address is read once, so the one judged to be on this Mac is the one the token goes to.
    const std::string base = baseURL();
    if (!chatgptToken.empty()) {
        if (!ChatGPTOAuth::staysLocal(base)) throw KestruneError("ChatGPT plan usage stays on this Mac.");
        body["chatgptToken"] = chatgptToken;
    }
    return round(base, "/v1/tasks", body, cancel);
}

CloudReply CloudClient::resume(std::string_view id, const std::vector<CloudResult>& results, const std::optional<HostContext>& context,
                               const CancelFlag& cancel) {
    const std::string path = taskPath(id);
    nlohmann::json body = {{"results", nlohmann::json::array()}};
    for (const auto& result : results) body["results"].push_back(result);
    if (context) body["context"] = context->contextObject();
    return round(baseURL(), path, body, cancel);
}

CloudReply CloudClient::round(const std::string& base, std::string_view path, const nlohmann::json& body, const CancelFlag& cancel) {
    auto reply = readReply<CloudReply>(send(base, path, "POST", &body, true, Exchange::round, cancel));
    storeStanding(reply.account);
    return reply;
}

void CloudClient::finish(std::string_view id, const CancelFlag& cancel) {
    const std::string path = taskPath(id) + "/finish";
    const nlohmann::json body = nlohmann::json::object();
    (void)readReply<AccountEnvelope>(send(baseURL(), path, "POST", &body, true, Exchange::call, cancel));
}

UpdateNotice CloudClient::updateNotice(const ReleaseIdentity& identity, const CancelFlag& cancel) {
    const std::string path = "/v1/update?version=" + Url::queryComponent(identity.version) +
                             "&build=" + std::to_string(identity.buildNumber) + "&channel=" + Url::queryComponent(identity.channel);
    return readReply<UpdateNotice>(send(baseURL(), path, "GET", nullptr, false, Exchange::call, cancel));
}

}  // namespace kestrune
