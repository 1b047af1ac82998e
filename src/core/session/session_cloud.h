#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/model/model_vendor.h"
#include "core/model/turn.h"
#include "core/planning/tool_loop/collaboration.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/cancellation.h"

namespace kestrune {

// The session's road to the model: the cloud client's sign-in, the ChatGPT account's token and
// the model tool loop, all above or beside the session's own checks. The desktop side wires in an
// object that forwards to the client it owns; tests a recording fake.
class SessionCloud {
public:
    virtual ~SessionCloud() = default;

    // The cloud client's sign-in token, read under the client's own lock; none when signed out.
    virtual std::optional<std::string> token() = 0;
    // Signs in to the password-less local account. Throws the service's or the network's
    // KestruneError, Cancelled when the flag is set.
    virtual void open(const CancelFlag& cancel) = 0;
    // The ChatGPT access token for the vendor (empty for any other vendor). Throws the account's
    // KestruneError, Cancelled when the flag is set.
    virtual std::string readyToken(ModelVendor vendor, std::chrono::system_clock::time_point now, const CancelFlag& cancel) = 0;
    // One run of the model tool loop. Throws the cloud calls' and the loop's errors, Cancelled
    // when the flag is set.
    virtual Turn collaborate(const Collaboration& request, const ModelPlanner::Observe& observe, const ModelPlanner::Permit& permit,
                             const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress, const CancelFlag& cancel) = 0;
};

}  // namespace kestrune
