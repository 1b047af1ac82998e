#include "service/providers/outbound_policy.h"

#include <nlohmann/json.hpp>

#include "core/model/privacy_firewall.h"
#include "platform/json_text.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "service/providers/mind.h"
#include "service/service_error.h"

#include <mutex>
#include <utility>
#include <vector>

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

// Masks every text of the value in place. `inImage` tells that this object is the value of an
// "inlineData" key, whose "data" is the image's Base64 bytes, which by chance can hold a run that
// looks like an access key or a card number: masking it would only break the picture. Keys are
// never masked.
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

// The typed fields are what the providers read; a part kept as it came is also sent as it came
// by the Gemini API's provider, so both are masked.
void clean(MindPart& part) {
    if (!part.original.is_null()) clean(part.original);
    if (part.text) maskText(*part.text);
    if (part.call) {
        maskText(part.call->name);
        clean(part.call->args);
    }
    if (part.response) {
        maskText(part.response->name);
        maskText(part.response->result);
    }
    if (part.image) maskText(part.image->mimeType);
}

void clean(MindTurn& turn) {
    if (!turn.original.is_null()) clean(turn.original);
    maskText(turn.role);
    for (auto& part : turn.parts) clean(part);
}

// The system text and the declarations come from a handful of contexts and repeat from task to
// task, so the masked forms of the latest few are kept: masking is a pure function of its input,
// and an input that was refused is never kept. Shared by every round, so guarded by a lock that is
// held for the look-up and the copy only.
template <class Value>
class RecentlyMasked {
public:
    explicit RecentlyMasked(void (*mask)(Value&)) : mask_(mask) {}

    void apply(Value& value) {
        {
            std::lock_guard guard(lock_);
            for (const auto& [input, masked] : entries_) {
                if (input == value) {
                    value = masked;
                    return;
                }
            }
        }
        Value masked = value;
        mask_(masked);  // a refusal leaves the value as it came
        std::lock_guard guard(lock_);
        if (entries_.size() == capacity) entries_.erase(entries_.begin());
        entries_.emplace_back(std::move(value), masked);
        value = std::move(masked);
    }

private:
    static constexpr std::size_t capacity = 8;
    void (*const mask_)(Value&);
    std::mutex lock_;
    std::vector<std::pair<Value, Value>> entries_;  // oldest first
};

void maskSystem(std::string& system) {
    if (transmitsCorpus(system)) throw heldBack();
    system = PrivacyFirewall::secrets(system).text;
}

void cleanTools(nlohmann::json& tools) {
    clean(tools);
}

}  // namespace

std::int64_t OutboundPolicy::prepare(Round& round) {
    static RecentlyMasked<std::string> systems(maskSystem);
    static RecentlyMasked<nlohmann::json> declarations(cleanTools);
    // The round is kept from one call to the next, and so is its wire: what is masked anew here is
    // new to the wire, and turns it wrote that are not counted as masked are written anew.
    auto& written = round.written ? *round.written : round.written.emplace();
    if (written.turns > round.masked.turns) written = {};
    if (!round.masked.system) {
        written.system.clear();
        systems.apply(round.system);
        round.masked.system = true;
    }
    if (!round.masked.tools) {
        written.tools.clear();
        declarations.apply(round.tools);
        round.masked.tools = true;
        round.masked.toolsSize = JsonText::dumpedSize(round.tools);
    }
    // The sizes are counted as the texts are masked, so a kept round's are counted once.
    for (; round.masked.turns < round.conversation.size(); ++round.masked.turns) {
        auto& turn = round.conversation[round.masked.turns];
        clean(turn);
        round.masked.turnsSize += dumpedSize(turn);
    }
    return static_cast<std::int64_t>(round.system.size() + conversationSize(round.conversation.size(), round.masked.turnsSize) +
                                     round.masked.toolsSize);
}

}  // namespace kestrune
