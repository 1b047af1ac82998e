/*
 * Passes the session's model calls on to one cloud client and adds what the callers do not supply:
 * the ChatGPT transport and store for a ready token, and the loop services for a run.
 */
#include "core/session/live_session_cloud.h"

#include <utility>

#include "core/client/chatgpt_account.h"
#include "core/client/cloud_client.h"
#include "core/planning/tool_loop/tool_loop.h"

namespace kestrune {

// The transport and store are moved in and belong to this object, while the client and services
// stay references to the owner's objects.
LiveSessionCloud::LiveSessionCloud(CloudClient& client, ChatGPTTransport transport, ChatGPTStore store,
                                   const ModelPlanner::LoopServices& services)
    : client_(client), transport_(std::move(transport)), store_(std::move(store)), services_(services) {}

std::optional<std::string> LiveSessionCloud::token() {
    return client_.token();
}

void LiveSessionCloud::open(const CancelFlag& cancel) {
    client_.open(cancel);
}

// The base address is read from the client on each call rather than kept at construction, so the
// answer follows the client's present setting.
std::string LiveSessionCloud::readyToken(ModelVendor vendor, std::chrono::system_clock::time_point now, const CancelFlag& cancel) {
    return ChatGPTAccount::readyToken(vendor, client_.baseURL(), transport_, store_, now, cancel);
}

Turn LiveSessionCloud::collaborate(const Collaboration& request, const ModelPlanner::Observe& observe, const ModelPlanner::Permit& permit,
                                   const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress, const CancelFlag& cancel) {
    return ModelPlanner::collaborate(request, client_, observe, permit, handoff, progress, cancel, services_);
}

}  // namespace kestrune
