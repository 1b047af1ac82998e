#include "service/providers/gemini_mind.h"

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/url.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A model the client named must not steer the keyed request elsewhere: whatever a server might
// decode it to, it has to stay one ordinary path segment.
bool isOnePathSegment(std::string_view model) {
    const std::string decoded = percentDecoded(model);
    return !decoded.empty() && decoded != "." && decoded != ".." && decoded.find_first_of("/\\") == std::string::npos;
}

// A kept conversation's wire longer than this is let go once sent, and the conversation written
// whole each time: one that long carries images, whose Base64 bytes would be held twice.
constexpr std::size_t keptConversationLimit = 256 * 1024;

// Brings the round's Gemini wire up to date: the turns it does not hold yet are appended, and the
// system text and declarations written when it holds none.
void write(RoundWire& written, const Round& round) {
    // Turns are only ever added to a kept conversation; one that is not longer is written anew.
    if (written.turns > round.conversation.size()) {
        written.turns = 0;
        written.conversation.clear();
    }
    for (; written.turns < round.conversation.size(); ++written.turns) {
        if (written.turns > 0) written.conversation += ',';
        appendJson(written.conversation, round.conversation[written.turns]);
    }
    if (written.system.empty()) JsonText::appendQuoted(written.system, round.system);
    if (written.tools.empty()) JsonText::append(written.tools, round.tools);
}

// The body's compact JSON, its keys in the order a dump writes them. The conversation, the
// declarations and the system text, nearly all of its bytes, are written straight from the round,
// without a copy of them in a JSON value of the body; a kept round's, only as far as they are new.
std::string requestBody(const Round& round) {
    RoundWire fresh;
    RoundWire& written = round.written ? *round.written : fresh;
    write(written, round);
    const bool fast = round.fast;
    nlohmann::json generation = nlohmann::json::object();
    generation["maxOutputTokens"] = 8192;
    generation["temperature"] = 0.4;
    if (fast) generation["thinkingConfig"] = {{"thinkingLevel", "minimal"}};
    const nlohmann::json toolConfig = {{"functionCallingConfig", {{"mode", fast ? "ANY" : "AUTO"}}}};

    std::string body;
    body.reserve(written.conversation.size() + written.system.size() + written.tools.size() + 256);
    body += "{\"contents\":[";
    body += written.conversation;
    body += "],\"generationConfig\":";
    JsonText::append(body, generation);
    body += ",\"system_instruction\":{\"parts\":[{\"text\":";
    body += written.system;
    body += "}]},\"toolConfig\":";
    JsonText::append(body, toolConfig);
    body += ",\"tools\":[{\"function_declarations\":";
    body += written.tools;
    body += "}]}";
    if (written.conversation.size() > keptConversationLimit) {
        written.turns = 0;
        std::string().swap(written.conversation);
    }
    return body;
}

// The first candidate's parts, or none when any step of the way is missing or of another kind.
std::vector<MindPart> replyParts(const nlohmann::json& reply) {
    const std::vector<MindPart> empty;
    const auto candidates = reply.find("candidates");
    if (candidates == reply.end() || !candidates->is_array() || candidates->empty()) return empty;
    for (const auto& candidate : *candidates)
        if (!candidate.is_object()) return empty;
    const auto content = candidates->front().find("content");
    if (content == candidates->front().end() || !content->is_object()) return empty;
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array()) return empty;
    for (const auto& part : *parts)
        if (!part.is_object()) return empty;
    return parts->get<std::vector<MindPart>>();
}

}  // namespace

GeminiMind::GeminiMind(HttpClient& http, std::string baseUrl, std::string apiKey, std::string model)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)) {}

std::string GeminiMind::select(std::string_view model) const {
    std::string trimmed = Text::trim(model);
    if (trimmed.starts_with("gemini") && isOnePathSegment(trimmed)) return trimmed;
    return model_;
}

MindChoice GeminiMind::choose(std::string_view model, std::string_view, std::string_view) const {
    return MindChoice{"gemini", select(model), {}, std::nullopt};
}

MindOutput GeminiMind::complete(const Round& round) {
    const std::string& model = round.choice.model;
    // The key travels in a header only: a key in the URL would end up in every log of every hop.
    if (apiKey_.empty() || !ProviderRequest::usableSecret(apiKey_)) throw ServiceError("The Gemini API key is missing.", 400);
    const std::string url =
        baseUrl_ + "/v1beta/models/" + Url::pathSegment(isOnePathSegment(model) ? model : model_) + ":generateContent";
    const HttpHeaders headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", apiKey_}};
    // Gemini's no-credits sentence speaks of the model account rather than naming Gemini.
    const auto reply = ProviderRequest::post(http_, url, requestBody(round), headers, "Gemini", round.cancel, apiKey_, "model");
    return MindOutput{replyParts(reply)};
}

}  // namespace kestrune
