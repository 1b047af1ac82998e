#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class Clock;

// The one door through which the task rounds reach a model: it applies the outbound policy,
// calls the provider and appends one line to model-ledger.jsonl in its folder for every call
// handed to the provider.
class ModelGateway final {
public:
    // Reads and writes nothing yet; the ledger's "at" comes from `clock`.
    ModelGateway(Mind& provider, std::filesystem::path directory, Clock& clock);

    // The round's choice, as the provider makes it. Never fails.
    MindChoice select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const;

    // The policy, the provider call with the round's choice, and the ledger line ("sent" or
    // "failed"). A refusal of the policy ("That stays in Kestrune.", 400) fails before any provider
    // is called and writes no line; the provider's answer and failure come back unchanged. A
    // ledger that cannot be written loses the line silently. The policy masks the round in place
    // and counts in `round.masked` what it masked, whatever the outcome, so that the caller may
    // keep the round and send it again with more turns.
    MindOutput complete(Round& round);
    // The same for a round that the caller does not keep.
    MindOutput complete(Round&& round) { return complete(round); }

private:
    void record(const MindChoice& choice, std::int64_t bytes, std::int64_t latencyMs, std::string_view outcome);

    Mind& provider_;
    const std::filesystem::path directory_;
    const std::filesystem::path ledger_;  // model-ledger.jsonl in directory_
    Clock& clock_;
    std::mutex lock_;                                 // guards the ledger append, and nothing else
};

}  // namespace kestrune
