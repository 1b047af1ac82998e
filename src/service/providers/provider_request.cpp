/*
 * Holds the steps that the providers have in common around one HTTP call. post checks the URL,
 * sends the request, and either answers the parsed reply or turns the status into a sentence for
 * the user; the smaller functions settle the model, test keys and pick the API's own message out
 * of a reply.
 */
#include "service/providers/provider_request.h"

#include <chrono>

#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/url.h"
#include "service/service_error.h"

namespace kestrune {
MindChoice ProviderRequest::choice(std::string_view vendor, std::string_view model, const std::string& own) {
    // "  gpt-4o " becomes "gpt-4o", while a name of blanks gives way to `own`.
    std::string trimmed = Text::trim(model);
    return MindChoice{std::string(vendor), trimmed.empty() ? own : std::move(trimmed), {}, std::nullopt};
}

nlohmann::json ProviderRequest::post(HttpClient& http, const std::string& url, std::string body,
                                     const HttpHeaders& headers, std::string_view provider, const CancelFlag& cancel,
                                     std::string_view secret, std::string_view account) {
    // Checked first, so a bad URL never reaches the HTTP client.
    if (!isWebUrl(url)) throw ServiceError("The model URL is invalid.", 400);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = headers;
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(90);
    request.cancel = cancel;
    const HttpResponse response = http.send(request);

    // Parsed before the status is looked at, since the failure path reads it too. An HTML error
    // page becomes an empty object and ends as "The model didn't answer."
    const auto reply = JsonText::lenient(response.body, JsonText::Shape::object);
    if (response.status >= 200 && response.status <= 299) return reply;
    const std::string name(provider);
    if (response.status == 401 || response.status == 403) throw ServiceError("The " + name + " API key was rejected.", 400);
    if (response.status == 402 || response.status == 429) {
        const std::string holder = account.empty() ? name : std::string(account);
        throw ServiceError("The " + holder + " account has no credits left, so Kestrune can't decide this edit.", 400);
    }
    // The API's own words go to the user, so a key they quote back is masked first.
    throw ServiceError(withoutSecret(errorMessage(reply).value_or("The model didn't answer."), secret), 400);
}

std::string ProviderRequest::withoutSecret(std::string_view message, std::string_view secret) {
    const std::string key = Text::trim(secret);
    return key.empty() ? std::string(message) : Text::replaceAll(message, key, "[SECRET]");
}

bool ProviderRequest::isWebUrl(std::string_view url) {
    const auto parts = Url::parse(url);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

// Each step checks the kind before going deeper, so {"error": "busy"} gives none instead of an
// exception, and post falls back to its own sentence.
std::optional<std::string> ProviderRequest::errorMessage(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return std::nullopt;
    return message->get<std::string>();
}

bool ProviderRequest::usableSecret(std::string_view secret) {
    // The length of 3 keeps the NUL in the set; without it the literal would end after the line
    // feed.
    return secret.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool ProviderRequest::presentSecret(std::string_view secret) {
    // usableSecret sees the untrimmed text, so a key with a trailing line feed counts as absent.
    return !Text::trim(secret).empty() && usableSecret(secret);
}

}  // namespace kestrune
