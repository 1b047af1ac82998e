#include "service/providers/model_gateway.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "service/data_folder.h"
#include "service/providers/outbound_policy.h"

namespace kestrune {

ModelGateway::ModelGateway(Mind& provider, std::filesystem::path directory, Clock& clock)
    : provider_(provider), directory_(std::move(directory)), ledger_(directory_ / "model-ledger.jsonl"), clock_(clock) {}

MindChoice ModelGateway::select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const {
    return provider_.choose(model, vendor, chatgptToken);
}

MindOutput ModelGateway::complete(Round& round) {
    const std::int64_t bytes = OutboundPolicy::prepare(round);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    try {
        MindOutput output = provider_.complete(round);
        record(round.choice, bytes, elapsed(), "sent");
        return output;
    } catch (...) {
        record(round.choice, bytes, elapsed(), "failed");
        throw;
    }
}

void ModelGateway::record(const MindChoice& choice, std::int64_t bytes, std::int64_t latencyMs, std::string_view outcome) {
    try {
        const nlohmann::json line = {
            {"at", Iso8601::format(clock_.now())},
            {"provider", choice.vendor},
            {"model", choice.model},
            {"purpose", "turn"},
            {"classes", nlohmann::json::array({"customerContent"})},
            {"bytes", bytes},
            {"latencyMs", latencyMs},
            {"outcome", outcome},
        };
        const std::string text = JsonText::dump(line);  // built before the lock: only the append is guarded
        std::lock_guard guard(lock_);
        // The folder is made when an append finds it missing, not looked for before every line.
        try {
            Files::appendLine(ledger_, text, DataFolder::fileMode);
            return;
        } catch (const KestruneError&) {
            DataFolder::ensure(directory_);
        }
        Files::appendLine(ledger_, text, DataFolder::fileMode);
    } catch (const std::exception&) {
        // The ledger is a record of calls, not a condition of them: a line that cannot be
        // written is lost and the call's outcome stands.
    }
}

}  // namespace kestrune
