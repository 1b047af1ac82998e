#pragma once

#include <string>
#include <string_view>

#include "platform/cancellation.h"

namespace kestrune {

// The model's next turn: the bytes of one JSON array of parts ({"text"}, {"text", "thought"},
// {"functionCall": {"name", "args"}}), possibly empty.
struct MindOutput {
    std::string parts;
    bool operator==(const MindOutput&) const = default;
};

// One language-model provider. The whole service speaks one conversation form: `contents` is a
// JSON array of turns ({"role": "user" or "model", "parts": [...]}, oldest first) and `tools` a
// JSON array of function declarations whose schema types are written in upper case; each
// provider converts them to its own wire and its reply back. Providers are built once and shared
// by every round at the same time, so complete keeps no state between calls.
class Mind {
public:
    virtual ~Mind() = default;
    // The model's answer to the conversation. Throws ServiceError (status 400) for a refusal or a
    // failure that the model's API reported; transport and JSON failures (KestruneError) and
    // Cancelled, once `cancel` is set, pass unchanged.
    virtual MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                const CancelFlag& cancel) = 0;
};

}  // namespace kestrune
