#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/session/session_cloud.h"

namespace kestrune {

// A cloud road that answers what the test set and records what it was asked. `failure` makes the
// named step ("open", "readyToken" or "collaborate") throw the given exception.
class FakeSessionCloud final : public SessionCloud {
public:
    std::optional<std::string> signedIn;            // the token; none when signed out
    std::string chatgptToken;
    Turn reply = Turn::answer("Done by the model.", "");
    std::string failingStep;
    std::exception_ptr failure;

    std::vector<std::string> steps;                 // "token", "open", "readyToken <vendor>", "collaborate", in order
    std::vector<Collaboration> collaborations;

    std::optional<std::string> token() override {
        steps.push_back("token");
        return signedIn;
    }
    void open(const CancelFlag&) override {
        steps.push_back("open");
        fail("open");
        signedIn = "local-token";
    }
    std::string readyToken(ModelVendor vendor, std::chrono::system_clock::time_point, const CancelFlag&) override {
        steps.push_back("readyToken " + std::string(rawValue(vendor)));
        fail("readyToken");
        return chatgptToken;
    }
    Turn collaborate(const Collaboration& request, const ModelPlanner::Observe&, const ModelPlanner::Permit&, const ModelPlanner::Handoff&,
                     const ModelPlanner::Progress&, const CancelFlag&) override {
        steps.push_back("collaborate");
        collaborations.push_back(request);
        fail("collaborate");
        return reply;
    }

private:
    void fail(const std::string& step) {
        if (step == failingStep && failure) std::rethrow_exception(failure);
    }
};

}  // namespace kestrune
