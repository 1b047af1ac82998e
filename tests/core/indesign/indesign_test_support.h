#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/adapter_test_support.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_hosts.h"
#include "core/indesign/indesign_payloads.h"
#include "core/model/host_context.h"
#include "core/model/json_box.h"

namespace kestrune {

// The unit separator between the fields of an undo row, before `text`.
inline std::string sep(std::string_view text = {}) {
    return std::string(1, '\x1f') + std::string(text);
}

// Where the handler of the try block around `at` begins: the first "on error" line after it that
// stands outside every try block opened after `at`; npos when the block ends first.
inline std::size_t handlerAfter(const std::string& script, std::size_t at) {
    int depth = 0;
    for (auto start = script.find('\n', at); start != std::string::npos; start = script.find('\n', start + 1)) {
        auto line = std::string_view(script).substr(start + 1);
        line = line.substr(0, line.find('\n'));
        line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        if (line == "try") {
            ++depth;
        } else if (line == "end try") {
            if (depth == 0) return std::string::npos;
            --depth;
        } else if (depth == 0 && line.starts_with("on error")) {
            return start + 1;
        }
    }
    return std::string::npos;
}

// Whether the pieces stand in the script in this order, all inside one try block that keeps its
// error: so an item whose step fails neither stops the items after it nor leaves a row or a count.
inline testing::AssertionResult guardedTogether(const std::string& script, const std::vector<std::string>& pieces) {
    constexpr auto none = std::string::npos;
    std::size_t at = 0, handler = none;
    for (const auto& piece : pieces) {
        at = script.find(piece, at);
        if (at == none) return testing::AssertionFailure() << "missing, or out of order: " << piece;
        const auto opened = script.rfind("\ttry\n", at);
        const auto closedBefore = script.rfind("end try\n", at);
        if (opened == none || (closedBefore != none && closedBefore > opened))
            return testing::AssertionFailure() << "outside a try block: " << piece;
        // A try block nested inside, such as a step that may fail on its own, does not end it.
        const auto kept = handlerAfter(script, at);
        if (kept == none || !std::string_view(script).substr(script.find_first_not_of('\t', kept)).starts_with("on error failureText\n"))
            return testing::AssertionFailure() << "in a try that drops its error: " << piece;
        if (handler != none && kept != handler) return testing::AssertionFailure() << "in another try block than the first piece: " << piece;
        handler = kept;
    }
    return testing::AssertionSuccess();
}

// The InDesign adapter over fakes: InDesign installed at its path, or running, a scripted script
// host, and pauses that only count themselves (and may run a step the test set, such as bringing
// InDesign up). The scripts a test expects are the builders' texts as the runner sends them.
class InDesignTest : public testing::Test {
protected:
    ScriptedApplications fakes;
    int pauses = 0;
    std::function<void(int pause)> onPause;
    InDesignAdapter::Hosts hosts{fakes.hosts, [this](std::chrono::milliseconds span) {
                                     EXPECT_EQ(span, std::chrono::milliseconds(200));
                                     ++pauses;
                                     if (onPause) onPause(pauses);
                                 }};

    // InDesign lies at its path, so scripts can reach it, but it does not run.
    void install() { fakes.workspace.install(std::string(InDesignAdapter::bundleID), InDesignAdapter::bundlePath); }
    void start() {
        fakes.start(std::string(InDesignAdapter::bundleID), std::string(InDesignAdapter::bundlePath), "Adobe InDesign 2026");
    }
    void reply(std::string text) { fakes.reply(std::move(text)); }
    void failScript(std::string message) { fakes.failScript(std::move(message)); }
    std::string sent(std::string_view script, double timeout) { return fakes.sent(script, timeout); }
    void expectScripts(const std::vector<std::pair<std::string, int>>& expected) { fakes.expectScripts(expected); }

    // A plan of this adapter as its proposal would make it.
    static ActionPlan planFor(std::string action, std::string payload = "", std::optional<std::int64_t> expectedCount = std::nullopt,
                              std::string title = "Make the change.") {
        return ActionPlan{.title = std::move(title),
                          .detail = "",
                          .preview = "",
                          .risk = Risk::document,
                          .adapter = "indesign",
                          .action = std::move(action),
                          .payload = std::move(payload),
                          .expectedCount = expectedCount};
    }
    // An undo record of this adapter carrying the rows.
    static UndoRecord recordFor(std::string action, const std::vector<std::string>& rows, std::string summary = "Make the change.") {
        return UndoRecord{.id = "4C1A5F5E-0000-4000-8000-000000000001",
                          .summary = std::move(summary),
                          .adapter = "indesign",
                          .action = std::move(action),
                          .payload = JSONBox::encode(UndoRows{rows})};
    }
    // The undo rows of a success's record; a test failure, and no rows, when it has none.
    static std::vector<std::string> undoRowsOf(const Turn& turn) {
        const auto success = successOf(turn);
        if (!success.undo) {
            ADD_FAILURE() << "no undo record: " << turn.headline();
            return {};
        }
        return JSONBox::decode<UndoRows>(success.undo->payload).rows;
    }
    static HostContext context(std::optional<std::string> windowTitle = std::nullopt) {
        auto made = HostContext::make(std::string(InDesignAdapter::bundleID), "Adobe InDesign 2026");
        made.windowTitle = std::move(windowTitle);
        return made;
    }
};

}  // namespace kestrune
