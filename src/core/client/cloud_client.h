#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/account_standing.h"
#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "core/release/launch_records.h"
#include "core/release/release_identity.h"
#include "platform/cancellation.h"
#include "platform/http_client.h"
#include "platform/user_defaults.h"

namespace kestrune {

// The desktop side's one connection to the Kestrune service: its address, the session token of the
// signed-in account and the account the service last reported, shared by every caller. Token and
// account live in memory only. Every operation but forget() is one blocking exchange that honours
// its cancel flag (failing with Cancelled); all other failures are KestruneError sentences for the
// user: "Kestrune can't reach your account." when the service cannot be reached or the path forms
// no address the token may go to (nothing is sent), "Sign in to Kestrune." when a call needs a token and none is held (nothing is sent),
// the service's own "error" text when it refuses a call, and "Kestrune couldn't finish that." for a
// reply that does not read. A failed call leaves token and account as they were.
class CloudClient {
public:
    // The service's address on this Mac when nothing else names one.
    static constexpr std::string_view defaultURL = "http://127.0.0.1:47640";
    // The address this build was configured with (empty when none).
    static std::string bundledURL();

    // How long the exchanges with the service may take, and how much of a reply is read.
    struct Limits {
        // A task round waits on a model for as long as it keeps answering: it fails only once
        // nothing has moved for this long.
        std::chrono::seconds stall{100};
        // Every other call (the account, sign-in and sign-out, the update check, a task's end)
        // must be over within this, however steadily its reply trickles.
        std::chrono::milliseconds call{30'000};
        // A reply body beyond this fails with "Kestrune couldn't finish that.", so a service that
        // sends without end cannot fill the memory.
        std::size_t replyBytes = 64 * 1024 * 1024;
    };

    // The first usable address of: `baseURL`, the user default "serviceURL", `bundledServiceURL`,
    // defaultURL; a value that is missing, empty, not text or not a URL falls through, and so does
    // one that is neither https nor plain http to a loopback host (Url::isLoopbackHost). `http` and
    // `defaults` must outlive the client. Signed out at first; never throws.
    CloudClient(HttpClient& http, UserDefaults& defaults, std::optional<std::string> baseURL = std::nullopt,
                std::string_view bundledServiceURL = bundledURL());
    CloudClient(HttpClient& http, UserDefaults& defaults, std::optional<std::string> baseURL, std::string_view bundledServiceURL,
                Limits limits);
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    // The service address; replacing it keeps the token, and the next request goes to the new one
    // when it is one the constructor would choose.
    std::string baseURL() const;
    void setBaseURL(std::string address);
    // The session token of the signed-in account, or none when signed out.
    std::optional<std::string> token() const;
    void setToken(std::optional<std::string> token);
    // The account the service last reported, or none.
    std::optional<AccountStanding> standing() const;

    // Opens the password-less local account of a development service and signs in to it.
    AccountStanding open(const CancelFlag& cancel = {});
    // Creates an account and signs in to it; the texts are sent as given.
    AccountStanding join(std::string_view email, std::string_view password, const CancelFlag& cancel = {});
    // Signs in to an existing account; the texts are sent as given.
    AccountStanding signIn(std::string_view email, std::string_view password, const CancelFlag& cancel = {});
    // Reads the signed-in account again; the token stays.
    AccountStanding refresh(const CancelFlag& cancel = {});
    // Ends the session on the service and forgets it here; without a token only forgets. When the
    // service cannot be told, the failure passes and token and account stay.
    void signOut(const CancelFlag& cancel = {});
    // Forgets token and account at once, without telling the service.
    void forget();

    // Opens a task with the request and the front application, and answers the first round.
    // "model", "vendor" and "chatgptToken" are sent only when not empty; KestruneError "ChatGPT
    // plan usage stays on this Mac." (nothing sent) for a ChatGPT token towards a service whose
    // address is not on this Mac (ChatGPTOAuth::staysLocal).
    CloudReply start(std::string_view prompt, const HostContext& context, std::string_view note, std::string_view page,
                     std::string_view model, std::string_view vendor, bool strong, bool localOnly, std::string_view chatgptToken,
                     const CancelFlag& cancel = {});
    // Sends the results of a round, in order, with the front application when one is given, and
    // answers the next round. An id that is empty or holds anything but ASCII letters, digits, "-"
    // and "_" fails with "Kestrune can't reach your account." and nothing is sent.
    CloudReply resume(std::string_view id, const std::vector<CloudResult>& results, const std::optional<HostContext>& context,
                      const CancelFlag& cancel = {});
    // Ends a task on the service; the id is checked as in resume. The reply must carry the account,
    // which is not kept.
    void finish(std::string_view id, const CancelFlag& cancel = {});
    // What the service tells the given build about updates; works signed out and sends no token.
    UpdateNotice updateNotice(const ReleaseIdentity& identity, const CancelFlag& cancel = {});

private:
    // Which time limit an exchange runs under (see Limits).
    enum class Exchange { call, round };

    // One exchange with the service at `base` (read once by the caller): `path` resolved against
    // it, a JSON object as the body when one is given, the bearer token when `authorized`. Answers
    // the body of a 2xx reply as JSON, or none when it is not JSON; every failure as above.
    std::optional<nlohmann::json> send(const std::string& base, std::string_view path, std::string_view method,
                                       const nlohmann::json* body, bool authorized, Exchange exchange, const CancelFlag& cancel);
    AccountStanding authenticate(std::string_view path, std::string_view email, std::string_view password, const CancelFlag& cancel);
    CloudReply round(const std::string& base, std::string_view path, const nlohmann::json& body, const CancelFlag& cancel);
    void storeToken(std::string token);
    void storeStanding(AccountStanding standing);

    HttpClient& http_;
    const Limits limits_;
    mutable std::mutex lock_;  // guards the three fields below, only ever for one read or write
    std::string baseURL_;
    std::optional<std::string> token_;
    std::optional<AccountStanding> standing_;
};

}  // namespace kestrune
