#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process_runner.h"

namespace kestrune {

// A process runner that starts nothing: each run answers what the test's tool function gives for
// the request (by default a tool that succeeds silently), and every request is recorded. The tool
// function runs while the run is under way, so it can look at the files named in the request, and
// it may throw as a tool that cannot start would.
class FakeProcessRunner final : public ProcessRunner {
public:
    using Tool = std::function<ProcessOutcome(const ProcessRequest&)>;

    void tool(Tool tool) {
        std::lock_guard guard(lock_);
        tool_ = std::move(tool);
    }

    ProcessOutcome run(const ProcessRequest& request) override {
        Tool tool;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            tool = tool_;
        }
        return tool ? tool(request) : ProcessOutcome{};
    }

    std::vector<ProcessRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    mutable std::mutex lock_;
    Tool tool_;
    std::vector<ProcessRequest> requests_;
};

}  // namespace kestrune
