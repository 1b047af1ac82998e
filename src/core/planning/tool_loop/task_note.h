#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/cloud_reply.h"
#include "core/model/host_context.h"
#include "core/planning/tool_loop/intent_compiler.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "platform/cancellation.h"

namespace kestrune {

struct ApplicationHosts;
class Clock;
class CloudClient;
class Learning;

// The first step of a run of the model tool loop: read the front application, write the note that
// tells the model what is open and how to go about the request, keep back what must not leave the
// Mac, and open the task on the service.
namespace ModelPlanner {

// The user's choices for one run, handed to the service unchanged.
struct RunSettings {
    std::string model;         // the chosen model; empty lets the service choose
    std::string vendor;        // the chosen vendor text; may be empty
    bool localOnly = false;    // keep file contents, screen images and document text on this Mac
    std::string chatgptToken;  // the ChatGPT access token for the task, or empty
};

// What the preparation reads through: the applications, learning and memory, the service and the
// clock that times the phases. They must outlive the call.
struct PreparationServices {
    const ApplicationHosts& hosts;
    Learning& learning;
    CloudClient& cloud;
    Clock& clock;
    const std::filesystem::path& dataFolder;  // the assistant's own files: work memory's experience
};

// What the preparation leaves for the rest of the run. The no-dictionary and read-only facts hold
// for the whole run, even when the front application changes later.
struct Preparation {
    HostContext context;                     // the entry context with the document path found
    bool slicePresent = false;               // the note carries a part of the scripting dictionary
    bool noDictionary = false;               // the application offers no scripting dictionary
    bool readOnly = false;                   // what the request targets cannot be set by script
    std::string operation;                   // the request's operation class
    std::optional<std::string> learned;      // the route through which the operation already succeeded here
    IntentIR intent;                         // the compiled request
    bool strong = false;                     // whether the service was asked for its stronger model setting
    std::chrono::system_clock::time_point started;  // when the run began
    std::int64_t intentMs = 0;               // compiling the request
    std::int64_t captureMs = 0;              // reading the application and writing the note
    std::int64_t modelMs = 0;                // from building the outgoing texts to the first reply
    CloudReply reply;                        // the service's first round
};

// Prepares the run for the request in the front application described by `context`, with the
// first page's text (empty on any host but a browser), and answers the service's first round.
// Shows its progress lines as it goes. No reading fails it: an application that cannot be read
// gives empty texts. A failure of the service's start (a KestruneError sentence, or Cancelled)
// passes unchanged, before anything in any application has changed.
Preparation prepare(std::string_view prompt, const HostContext& context, std::string_view page, const RunSettings& settings,
                    const Progress& progress, const PreparationServices& services, const CancelFlag& cancel = {});

}  // namespace ModelPlanner
}  // namespace kestrune
