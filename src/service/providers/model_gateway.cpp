#include "service/providers/model_gateway.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "service/data_folder.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/outbound_policy.h"

namespace kestrune {

ModelGateway::ModelGateway(Mind& provider, std::filesystem::path directory, Clock& clock)
    : provider_(provider),
      routed_(dynamic_cast<RoutedMind*>(&provider)),
      gemini_(dynamic_cast<GeminiMind*>(&provider)),
      directory_(std::move(directory)),
      clock_(clock) {}

MindChoice ModelGateway::select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const {
    if (routed_) return routed_->select(model, vendor, chatgptToken);
    if (gemini_) return MindChoice{"gemini", gemini_->select(model), {}, std::nullopt};
    return MindChoice{"stand-in", {}, {}, std::nullopt};
}

MindOutput ModelGateway::complete(const MindChoice& choice, std::string_view system, std::string_view contents,
                                  std::string_view tools, bool fast, const CancelFlag& cancel) {
    const OutboundPolicy::Prepared prepared = OutboundPolicy::prepare(system, contents, tools);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    try {
        MindOutput output = routed_  ? routed_->complete(choice, prepared.system, prepared.contents, prepared.tools, fast, cancel)
                            : gemini_ ? gemini_->completeWith(choice.model, prepared.system, prepared.contents, prepared.tools, fast, cancel)
                                      : provider_.complete(prepared.system, prepared.contents, prepared.tools, fast, cancel);
        record(choice, prepared.bytes, elapsed(), "sent");
        return output;
    } catch (...) {
        record(choice, prepared.bytes, elapsed(), "failed");
        throw;
    }
}

MindOutput ModelGateway::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                  const CancelFlag& cancel) {
    return complete(select("", "", ""), system, contents, tools, fast, cancel);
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
        DataFolder::ensure(directory_);
        Files::appendLine(directory_ / "model-ledger.jsonl", text, DataFolder::fileMode);
    } catch (const std::exception&) {
        // The ledger is a record of calls, not a condition of them: a line that cannot be
        // written is lost and the call's outcome stands.
    }
}

}  // namespace kestrune
