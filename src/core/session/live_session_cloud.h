#pragma once

#include <functional>

#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_transport.h"
#include "core/session/session_cloud.h"

namespace kestrune {

class CloudClient;

// The session's road to the model as the desktop side wires it: the sign-in and its token come from
// the cloud client, the ChatGPT token from the account kept in `store`, and a run of the model tool
// loop from `loop`, which the owner hands in because a run also needs the tool services it owns.
class LiveSessionCloud final : public SessionCloud {
public:
    // One run of the model tool loop over the signed-in client.
    using Loop = std::function<Turn(CloudClient& client, const Collaboration& request, const ModelPlanner::Observe& observe,
                                    const ModelPlanner::Permit& permit, const ModelPlanner::Handoff& handoff,
                                    const ModelPlanner::Progress& progress, const CancelFlag& cancel)>;

    // The owner keeps `client`, and whatever `transport` and `store` reach, alive while the object is used.
    LiveSessionCloud(CloudClient& client, ChatGPTTransport transport, ChatGPTStore store, Loop loop);

    std::optional<std::string> token() override;
    void open(const CancelFlag& cancel) override;
    // Asks the account for the service the client talks to now, so a ChatGPT token never goes to
    // a service off this Mac.
    std::string readyToken(ModelVendor vendor, std::chrono::system_clock::time_point now, const CancelFlag& cancel) override;
    Turn collaborate(const Collaboration& request, const ModelPlanner::Observe& observe, const ModelPlanner::Permit& permit,
                     const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress, const CancelFlag& cancel) override;

private:
    CloudClient& client_;
    ChatGPTTransport transport_;
    ChatGPTStore store_;
    Loop loop_;
};

}  // namespace kestrune
