#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/osa.h"
#include "core/model/json_box.h"
#include "core/model/turn.h"

#include "fakes/fake_application_hosts.h"

namespace kestrune {

// The plan of a proposal; a test failure, and an empty plan, when the turn is anything else.
inline ActionPlan planOf(const Turn& turn) {
    if (const auto* plan = std::get_if<ActionPlan>(&turn.value)) return *plan;
    ADD_FAILURE() << "not a proposal: " << turn.headline();
    return {};
}

// The sentence of a failure; a test failure, and the empty text, when the turn is anything else.
inline std::string failureSentence(const Turn& turn) {
    if (const auto* failure = std::get_if<Turn::Failure>(&turn.value)) return failure->message;
    ADD_FAILURE() << "not a failure: " << turn.headline();
    return {};
}

// The success; a test failure, and an empty success, when the turn is anything else.
inline Turn::Success successOf(const Turn& turn) {
    if (const auto* success = std::get_if<Turn::Success>(&turn.value)) return *success;
    ADD_FAILURE() << "not a success: " << turn.headline();
    return {};
}

template <class Payload>
Payload payloadOf(const Turn& turn) {
    return JSONBox::decode<Payload>(planOf(turn).payload);
}

// The application stand-ins for an adapter that acts through scripts: applications the test
// installs and starts, a scripted script host, and the scripts as the host saw them.
struct ScriptedApplications : FakeApplicationHosts {
    // The application lies at its path, so scripts can reach it, and runs.
    void start(const std::string& bundleID, const std::string& path, const std::string& name) {
        workspace.install(bundleID, path);
        workspace.launch({500, bundleID, path, name});
    }
    void reply(std::string text) { scripts.queue(ScriptReply::success(std::move(text))); }
    void failScript(std::string message) { scripts.queue(ScriptReply::failure({-2700, std::move(message), std::nullopt})); }

    // What the script host receives for a builder's script: the runner points `application id`
    // at the application's location and wraps the script in its time-out block.
    std::string sent(std::string_view script, double timeout) { return OSA::prepared(OSA::located(script, workspace), timeout); }
    // The scripts the host ran, each with its time-out, checked against the expected texts.
    void expectScripts(const std::vector<std::pair<std::string, int>>& expected) {
        const auto calls = scripts.calls();
        ASSERT_EQ(calls.size(), expected.size());
        for (std::size_t index = 0; index < calls.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(calls[index].script, sent(expected[index].first, expected[index].second));
            EXPECT_EQ(calls[index].timeout, std::chrono::seconds(expected[index].second));
        }
    }
};

}  // namespace kestrune
