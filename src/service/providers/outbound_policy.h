#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The rule on what a model request may carry out of the service: nothing of the assistant's own
// corpus, and no secret in the clear.
namespace kestrune::OutboundPolicy {

struct Prepared {
    std::string system;       // masked
    std::string contents;     // cleaned and re-serialized
    std::string tools;        // cleaned and re-serialized
    std::int64_t bytes = 0;   // the UTF-8 size of the three together
};

// The request as it may leave: every text masked by the privacy filter, except the Base64 bytes
// of an inline image ("inlineData" > "data"), which pass untouched. ServiceError "That stays in
// Kestrune." (400) when the system text or any text inside has a line that begins (after blanks)
// with "KESTRUNE_CORPUS", "STRATEGY_LIBRARY" or "WORK_GRAPH", or an object anywhere holds the key
// "kestruneKnowledge", "strategyLibrary", "workGraph" or "trajectories"; the contents are looked
// at before the declarations. KestruneError when contents or declarations are not JSON.
Prepared prepare(std::string_view system, std::string_view contents, std::string_view tools);

}  // namespace kestrune::OutboundPolicy
