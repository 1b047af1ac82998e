// Feeds arbitrary bytes to the pieces of the ChatGPT sign-in that read what the sign-in service,
// the browser or the keychain hand back. The first byte picks the reader:
// - the redirect, as the callback listener reads one request: its parameters (only with this
//   attempt's state) and the client it leaves this Mac with;
// - the token reply, read into a sign-in with the identity token's claims;
// - the identity token against the key set: the input is a token (or a header and claims, NUL
//   between, which the fuzzer signs with a key of its own, so that the checks after the signature
//   are reached), then a NUL and the key set's body as the sign-in service would serve it;
// - the stored sign-in in the keychain, read, saved and read again.
// Beyond not crashing: only KestruneError leaves a reader, with one of its documented sentences;
// a token passes only with this attempt's issuer, audience and nonce, and not long expired; and a
// stored sign-in that reads is saved and reads back unchanged.

#include "fuzz_check.h"

#include "core/client/chatgpt_account.h"
#include "core/client/chatgpt_callback.h"
#include "core/client/chatgpt_oauth.h"
#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_token.h"
#include "core/model/keychain.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include "fakes/fake_keychain_items.h"
#include "fakes/rsa_token_signer.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

using namespace kestrune;
using FuzzCheck::fail;
using FuzzCheck::require;

namespace {

using Clock = std::chrono::system_clock;

const Clock::time_point now{std::chrono::seconds{1'800'000'000}};
constexpr std::string_view audience = "app_kestrune";
constexpr std::string_view nonce = "fuzz-nonce";
constexpr std::string_view state = "fuzz-state";

std::vector<std::string> pieces(std::string_view text) {
    return Text::split(text, std::string_view("\0", 1), true);
}

void redirect(std::string_view received) {
    const auto parameters = ChatGPTCallback::redirect(received, state);
    if (!parameters) return;
    require(parameters->contains("state") && parameters->at("state") == state, "A redirect of another attempt was taken.", std::string(received));
    for (const auto& [name, value] : *parameters) require(Text::isUtf8(name) && Text::isUtf8(value), "A redirect parameter is not UTF-8.", std::string(received));
    ChatGPTSession stored;
    stored.clientID = "client-fuzz";
    for (const bool registered : {false, true}) {
        try {
            const auto client = ChatGPTAccount::issuedClient(*parameters, stored, registered);
            require(!client.empty(), "A redirect left this Mac without a client.", std::string(received));
        } catch (const KestruneError&) {
            // Refused with a sentence: the sign-in stops there.
        }
    }
}

void tokenReply(std::string_view text) {
    const auto parts = pieces(text);
    const auto reply = JsonText::parse(parts.front()).value_or(nlohmann::json());
    const auto claims = parts.size() > 1 ? JsonText::parse(parts[1]).value_or(nlohmann::json()) : nlohmann::json::object();
    try {
        const auto session = ChatGPTOAuth::session(reply, claims, "client-fuzz", "urn:uuid:fuzz", now);
        for (const auto& scope : session.scopes) require(scope.find(' ') == std::string::npos, "A scope holds a space.", std::string(text));
    } catch (...) {
        fail("Reading a token reply threw.", std::string(text));
    }
}

const RsaTokenSigner& signer() {
    static const auto* made = new RsaTokenSigner;
    return *made;
}

// The key set as ChatGPTAccount::keys reads it from the sign-in service: the configuration
// points at the service's own key set, whose body is the text.
std::vector<nlohmann::json> keySet(std::string_view body) {
    const auto origin = ChatGPTOAuth::issuer({});
    const auto configuration = nlohmann::json{{"jwks_uri", origin + "/.well-known/jwks.json"}}.dump();
    const ChatGPTTransport transport{
        .send = [&](const HttpRequest& request) {
            return HttpResponse{200, {}, std::string(request.url == ChatGPTOAuth::configurationEndpoint(origin) ? std::string_view(configuration) : body)};
        },
        .origin = origin};
    try {
        return ChatGPTAccount::keys(transport);
    } catch (const KestruneError& error) {
        require(std::string_view(error.what()) == "ChatGPT's sign-in couldn't be verified.", "A key set was refused with another sentence.", error.what());
        return {};
    }
}

void identityToken(std::string_view text) {
    const auto parts = pieces(text);
    std::string token = parts.front();
    std::string keyBody = parts.size() > 1 ? parts.back() : std::string();
    if (parts.size() >= 3) {
        const auto header = JsonText::parse(parts[0]);
        const auto claims = JsonText::parse(parts[1]);
        if (header && claims) token = signer().token(*header, *claims);
    }
    auto keys = keySet(keyBody);
    for (const auto& key : keys) {
        const auto n = key.find("n"), e = key.find("e");
        if (n != key.end() && e != key.end() && n->is_string() && e->is_string()) (void)RS256::pkcs1(n->get<std::string>(), e->get<std::string>());
    }
    keys.push_back(signer().jwk("fuzz"));
    const auto issuer = ChatGPTOAuth::issuer({});
    try {
        const auto claims = ChatGPTToken::verify(token, keys, issuer, audience, nonce, now);
        require(claims.is_object() && claims.value("iss", nlohmann::json()) == issuer && claims.value("nonce", nlohmann::json()) == nonce,
                "A token of another issuer or attempt passed.", token);
        require(ChatGPTToken::audienceMatches(claims.value("aud", nlohmann::json()), audience), "A token for another client passed.", token);
        const auto exp = claims.find("exp");
        require(exp != claims.end() && exp->is_number() && exp->get<double>() + 60 >= std::chrono::duration<double>(now.time_since_epoch()).count(),
                "An expired token passed.", token);
    } catch (const KestruneError& error) {
        static const std::set<std::string_view> sentences{"ChatGPT's sign-in didn't match this attempt.", "ChatGPT sign-in expired. Connect again.",
                                                          "ChatGPT's sign-in couldn't be verified."};
        require(sentences.contains(error.what()), "A token was refused with another sentence.", error.what());
    }
}

void storedSession(std::string_view text) {
    FakeKeychainItems items;
    const auto store = ChatGPTStore::keychain(items);
    items.items[{std::string(Keychain::service), std::string(ChatGPTStore::account)}] = std::string(text);
    const auto first = store.load();
    if (!first) return;
    try {
        store.save(*first);
    } catch (const KestruneError&) {
        return;  // refused with its sentence: the old item stays
    }
    require(store.load() == first, "A stored sign-in reads back as another.", std::string(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: redirect(text); break;
    case 1: tokenReply(text); break;
    case 2: identityToken(text); break;
    default: storedSession(text); break;
    }
    return 0;
}
