#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/runtime/trail.h"

#include "fakes/fake_application_hosts.h"

namespace kestrune {

// The application stand-ins for runtime tests: TextEdit installed, Photoshop running on request,
// and the scripts as the host saw them.
struct RuntimeHosts : FakeApplicationHosts {
    RuntimeHosts() { workspace.install("com.apple.TextEdit", "/Applications/TextEdit.app"); }

    void runPhotoshop() {
        workspace.install(std::string(PhotoshopScript::bundleID), "/Applications/Adobe Photoshop.app");
        workspace.launch({77, std::string(PhotoshopScript::bundleID), "/Applications/Adobe Photoshop.app", "Adobe Photoshop"});
    }
    // The text the host receives for a script run with that time-out.
    std::string sent(std::string_view script, double timeout) { return OSA::prepared(OSA::located(script, workspace), timeout); }
    std::vector<std::string> seen() const {
        std::vector<std::string> found;
        for (const auto& call : scripts.calls()) found.push_back(call.script);
        return found;
    }
};

// A fresh trail for the application: no checkpoint, no steps.
inline Runtime::Trail trailFor(std::string bundleID) {
    Runtime::Trail trail;
    trail.bundleID = std::move(bundleID);
    return trail;
}

// The script that reads Photoshop's newest history state.
inline const std::string photoshopMarkerScript = PhotoshopScript::tell(
    "(function () {\nif (app.documents.length < 1) return \"ERR\";\nreturn \"OK \" + (app.activeDocument.historyStates.length - 1);\n})()");

}  // namespace kestrune
