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
    // Almost no text names a marker at all; only one that does is read line by line.
    if (text.find("KESTRUNE_CORPUS") == std::string_view::npos && text.find("STRATEGY_LIBRARY") == std::string_view::npos &&
        text.find("WORK_GRAPH") == std::string_view::npos)
        return false;
    for (const auto& line : Text::split(text, "\n", true))
        if (marker.search(line)) return true;
    return false;
}

bool isHeldKey(const std::string& key) {
    return key == "kestruneKnowledge" || key == "strategyLibrary" || key == "workGraph" || key == "trajectories";
}

void maskText(std::string& text) {
    if (transmitsCorpus(text)) throw heldBack();
    text = PrivacyFirewall::secrets(text).text;
}

// Masks every text of the value in place, which spares a copy of each image on every round.
// `inImage` tells that this object is the value of an "inlineData" key, whose "data" is the
// image's Base64 bytes, which by chance can hold a run that looks like an access key or a card
// number: masking it would only break the picture. Keys are never masked.
void clean(nlohmann::json& value, bool inImage = false) {
    if (value.is_string()) {
        maskText(value.get_ref<std::string&>());
    } else if (value.is_array()) {
        for (auto& element : value) clean(element);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (isHeldKey(key)) throw heldBack();
            if (!(inImage && key == "data" && member.is_string())) clean(member, key == "inlineData");
        }
    }
    // Numbers, booleans and null carry no text.
}

}  // namespace

OutboundPolicy::Prepared OutboundPolicy::prepare(std::string_view system, std::string_view contents, std::string_view tools) {
    if (transmitsCorpus(system)) throw heldBack();
    Prepared prepared;
    prepared.system = PrivacyFirewall::secrets(system).text;
    nlohmann::json parsedContents = ProviderRequest::parse(contents);
    nlohmann::json parsedTools = ProviderRequest::parse(tools);
    clean(parsedContents);
    prepared.contents = JsonText::dump(parsedContents);
    clean(parsedTools);
    prepared.tools = JsonText::dump(parsedTools);
    prepared.bytes = static_cast<std::int64_t>(prepared.system.size() + prepared.contents.size() + prepared.tools.size());
    return prepared;
}

}  // namespace kestrune
