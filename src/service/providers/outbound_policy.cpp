#include "service/providers/outbound_policy.h"

#include <nlohmann/json.hpp>

#include "core/model/privacy_firewall.h"
#include "platform/json_text.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

ServiceError heldBack() {
    return ServiceError("That stays in Kestrune.", 400);
}

// A line carries the corpus when, after spaces, tabs and other Unicode spaces (not a carriage
// return), it begins with one of the held markers.
bool transmitsCorpus(std::string_view text) {
    static const Regex marker("^[\\t\\p{Zs}]*(?:KESTRUNE_CORPUS|STRATEGY_LIBRARY|WORK_GRAPH)");
    for (const auto& line : Text::split(text, "\n", true))
        if (marker.search(line)) return true;
    return false;
}

bool isHeldKey(const std::string& key) {
    return key == "kestruneKnowledge" || key == "strategyLibrary" || key == "workGraph" || key == "trajectories";
}

std::string maskedText(const std::string& text) {
    if (transmitsCorpus(text)) throw heldBack();
    return PrivacyFirewall::secrets(text).text;
}

// The value with every text masked; `inImage` tells that this object is the value of an
// "inlineData" key, whose "data" is an image's Base64 bytes: masking those would break the
// picture and find nothing, since Base64 holds no text a secret pattern is written for.
nlohmann::json cleaned(const nlohmann::json& value, bool inImage = false) {
    if (value.is_string()) return maskedText(value.get_ref<const std::string&>());
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(cleaned(element));
        return out;
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            if (isHeldKey(key)) throw heldBack();
            if (inImage && key == "data" && member.is_string())
                out[key] = member;
            else
                out[key] = cleaned(member, key == "inlineData");
        }
        return out;
    }
    return value;  // numbers, booleans and null carry no text
}

}  // namespace

OutboundPolicy::Prepared OutboundPolicy::prepare(std::string_view system, std::string_view contents, std::string_view tools) {
    if (transmitsCorpus(system)) throw heldBack();
    Prepared prepared;
    prepared.system = PrivacyFirewall::secrets(system).text;
    const nlohmann::json parsedContents = ProviderRequest::parse(contents);
    const nlohmann::json parsedTools = ProviderRequest::parse(tools);
    prepared.contents = JsonText::dump(cleaned(parsedContents));
    prepared.tools = JsonText::dump(cleaned(parsedTools));
    prepared.bytes = static_cast<std::int64_t>(prepared.system.size() + prepared.contents.size() + prepared.tools.size());
    return prepared;
}

}  // namespace kestrune
