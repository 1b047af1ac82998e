/*
 * Checks which prompts SoftwareBrief::refuse answers with a fixed sentence and which it lets pass
 * as an empty optional. Each case joins a prompt with a HostContext made from a bundle identifier
 * and an application name, since the decision depends on both.
 */
#include "core/access/request_refusals.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/model/host_context.h"

namespace kestrune {
namespace {

TEST(RequestRefusalsTest, RefusesAgentAndAuditRequestsAimedAtCursor) {
    constexpr std::string_view refusal = "Cursor doesn't expose that to Kestrune.";
    struct Case { std::string_view bundleID, appName, prompt; bool refused; };
    // A refusal needs two things: the prompt contains "agent" or "audit", even inside a longer
    // word such as "audition", and the editor is the target. The identifier, the exact name in any
    // case or the prompt itself can show the target, so "Cursor Beta" with an unrelated identifier
    // passes.
    const Case cases[] = {
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Start a subagent", true},
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Run the Agent on this file", true},
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Audit this repository", true},
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Rename this file", false},
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Make the comment magenta", true},  // plain substrings: "magenta"
        {"com.todesktop.230313mzl4w4u92", "Cursor", "Check my audition notes", true},
        {"com.apple.TextEdit", "TextEdit", "Ask the agent to move the cursor", true},      // the request names the editor
        {"com.apple.TextEdit", "TextEdit", "Ask the agent to fix this", false},
        {"com.todesktop.other", "Anything", "AGENT mode please", true},                   // the packager's identifier counts
        {"com.example.editor", "Cursor Beta", "run the agent", false},                    // the name counts only when exact
        {"com.example.editor", "CURSOR", "run the agent", true},
        {"com.Cursor.Nightly", "Nightly", "run the agent", true},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bundleID << " / " << c.appName << ": " << c.prompt);
        const auto answer = SoftwareBrief::refuse(c.prompt, HostContext::make(std::string(c.bundleID), std::string(c.appName)));
        // The explicit optional gives both branches a common type, as a string_view and nullopt
        // have none.
        EXPECT_EQ(answer, c.refused ? std::optional<std::string>(refusal) : std::nullopt);
    }
}

}  // namespace
}  // namespace kestrune
