#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "service/providers/mind.h"
#include "service/providers/routed_mind.h"

namespace kestrune {

class Clock;
class GeminiMind;

// The one door through which the task rounds reach a model: it applies the outbound policy,
// calls the wrapped provider and appends one line to model-ledger.jsonl in its folder for every
// call handed to the provider.
class ModelGateway final : public Mind {
public:
    // Reads and writes nothing yet; the ledger's "at" comes from `clock`.
    ModelGateway(Mind& provider, std::filesystem::path directory, Clock& clock);

    // The round's choice. A routed provider chooses by all three texts; a bare Gemini provider
    // takes the model alone, by its own rule; any other provider is a stand-in with no choice.
    // Never fails.
    MindChoice select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const;

    // The policy, the provider call with the round's choice, and the ledger line ("sent" or
    // "failed"). A refusal of the policy ("That stays in Kestrune.", 400) or a conversation that
    // is not JSON fails before any provider is called and writes no line; the provider's answer
    // and failure come back unchanged. A ledger that cannot be written loses the line silently.
    MindOutput complete(const MindChoice& choice, std::string_view system, std::string_view contents,
                        std::string_view tools, bool fast, const CancelFlag& cancel);
    // A round that made no choice.
    MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                        const CancelFlag& cancel) override;

private:
    void record(const MindChoice& choice, std::int64_t bytes, std::int64_t latencyMs, std::string_view outcome);

    Mind& provider_;
    RoutedMind* const routed_;                        // the provider, when it is a routed one
    GeminiMind* const gemini_;                        // the provider, when it is a bare Gemini one
    const std::filesystem::path directory_;
    Clock& clock_;
    std::mutex lock_;                                 // guards the ledger append, and nothing else
};

}  // namespace kestrune
