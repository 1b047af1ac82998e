#pragma once

#include <string>

#include "core/model/host_context.h"
#include "core/model/permission_mode.h"

namespace kestrune {

// The user's choices for one run of the model tool loop, besides the callbacks: what the request
// is, where it was made and the settings it runs under.
struct Collaboration {
    std::string prompt;                             // the trimmed request
    HostContext context;                            // the front application at request time
    PermissionMode mode = PermissionMode::agent;
    bool checkpoints = true;                        // automatic checkpoints before changes
    std::string model;
    std::string vendor;                             // the vendor's raw text
    bool localOnly = false;                         // file contents and screen images stay on this Mac
    std::string chatgptToken;                       // empty for every vendor but ChatGPT
    bool operator==(const Collaboration&) const = default;
};

}  // namespace kestrune
