#pragma once

#include <cstdint>

namespace kestrune {

struct Round;

// The rule on what a model request may carry out of the service: nothing of the assistant's own
// corpus, and no secret in the clear.
namespace OutboundPolicy {

// Makes the round fit to leave, in place: every text of the system, the conversation and the
// declarations masked by the privacy filter, except the Base64 bytes of an image, which are never
// read. Answers the UTF-8 size of the system text and the compact JSON of the conversation and of
// the declarations together. ServiceError "That stays in Kestrune." (400) when the system text or
// any text inside has a line that begins (after blanks) with "KESTRUNE_CORPUS", "STRATEGY_LIBRARY"
// or "WORK_GRAPH", or an object anywhere holds the key "kestruneKnowledge", "strategyLibrary",
// "workGraph" or "trajectories"; the round is then left part-masked and must not be sent.
std::int64_t prepare(Round& round);

}  // namespace OutboundPolicy
}  // namespace kestrune
