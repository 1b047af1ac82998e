#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/script_host.h"

namespace kestrune {

// A script host that answers what the test scripted and records every script it was handed with
// its time-out. A run takes the next queued reply; with none queued, the first rule that answers
// the script; with none, the empty result. A rule may throw, as a host without AppleScript does.
class FakeScriptHost final : public ScriptHost {
public:
    using Rule = std::function<std::optional<ScriptReply>(std::string_view script)>;
    struct Call {
        std::string script;
        std::chrono::seconds timeout;
    };

    void queue(ScriptReply reply) {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(reply));
    }
    void rule(Rule rule) {
        std::lock_guard guard(lock_);
        rules_.push_back(std::move(rule));
    }
    // Every script that holds `fragment` gets `reply`.
    void whenContains(std::string fragment, ScriptReply reply) {
        rule([fragment = std::move(fragment), reply = std::move(reply)](std::string_view script) -> std::optional<ScriptReply> {
            if (script.find(fragment) == std::string_view::npos) return std::nullopt;
            return reply;
        });
    }

    ScriptReply run(std::string_view script, std::chrono::seconds timeout) override {
        std::vector<Rule> rules;
        {
            std::lock_guard guard(lock_);
            calls_.push_back({std::string(script), timeout});
            if (!queued_.empty()) {
                auto reply = std::move(queued_.front());
                queued_.pop_front();
                return reply;
            }
            rules = rules_;
        }
        for (const auto& rule : rules)
            if (auto reply = rule(script)) return *reply;
        return ScriptReply::success("");
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
private:
    mutable std::mutex lock_;
    std::deque<ScriptReply> queued_;
    std::vector<Rule> rules_;
    std::vector<Call> calls_;
};

}  // namespace kestrune
