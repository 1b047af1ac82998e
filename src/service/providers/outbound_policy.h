#pragma once

#include <cstdint>

namespace kestrune {

struct Round;

// The rule on what a model request may carry out of the service: nothing of the assistant's own
// corpus, and no secret in the clear.
namespace OutboundPolicy {

// Makes the round fit to leave, in place: every text of the system, the conversation and the
// declarations masked by the privacy filter, except the Base64 bytes of an image, which are never
// read. What `round.masked` counts as masked already is left as it is, and the rest is counted
// there as it is masked: the system text, the declarations, and each turn once it is masked whole.
// Masking a round turn by turn, over several calls, gives the bytes of masking it whole at once.
// The round's wire (`round.written`) is kept with it, made when missing: whatever is masked anew,
// and any turn written but not counted as masked, is left for the provider to write anew.
// Answers the UTF-8 size of the system text and the compact JSON of the conversation and of the
// declarations together. ServiceError "That stays in Kestrune." (400) when the system text or any
// text inside has a line that begins (after blanks) with "KESTRUNE_CORPUS", "STRATEGY_LIBRARY" or
// "WORK_GRAPH", or an object anywhere holds the key "kestruneKnowledge", "strategyLibrary",
// "workGraph" or "trajectories"; the round must not be sent then. Its refused text is left as it
// came, so the round is refused again whenever it is prepared again.
std::int64_t prepare(Round& round);

}  // namespace OutboundPolicy
}  // namespace kestrune
