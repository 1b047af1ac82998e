#pragma once

#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_transport.h"
#include "core/session/session_cloud.h"

namespace kestrune {

class CloudClient;
namespace ModelPlanner {
struct LoopServices;
}

// The session's road to the model as the desktop side wires it: the sign-in and its token come from
// the cloud client, the ChatGPT token from the account kept in `store`, and a run of the model tool
// loop goes over the same client with the tools, learning and records in `services`.
class LiveSessionCloud final : public SessionCloud {
public:
    // The owner keeps `client`, `services`, and whatever `transport` and `store` reach, alive while
    // the object is used.
    LiveSessionCloud(CloudClient& client, ChatGPTTransport transport, ChatGPTStore store, const ModelPlanner::LoopServices& services);

    std::optional<std::string> token() override;
    void open(const CancelFlag& cancel) override;
    // Asks the account for the service the client talks to now, so a ChatGPT token never goes to
    // a service off this Mac.
    std::string readyToken(ModelVendor vendor, std::chrono::system_clock::time_point now, const CancelFlag& cancel) override;
    // Throws what ModelPlanner::collaborate throws.
    Turn collaborate(const Collaboration& request, const ModelPlanner::Observe& observe, const ModelPlanner::Permit& permit,
                     const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress, const CancelFlag& cancel) override;

private:
    CloudClient& client_;
    ChatGPTTransport transport_;
    ChatGPTStore store_;
    const ModelPlanner::LoopServices& services_;
};

}  // namespace kestrune
