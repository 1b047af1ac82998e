#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/osa.h"
#include "core/adapters/adapter_test_support.h"
#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_hosts.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/host_context.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/fake_font_styler.h"

namespace kestrune {

inline const WritingApp pages = WritingApp::pages;
inline const WritingApp textEdit = WritingApp::textEdit;
inline const WritingApp bothApps[] = {WritingApp::pages, WritingApp::textEdit};

inline std::string sep(std::string_view text = {}) {
    return std::string(1, '\x1f') + std::string(text);
}

// The writing adapter over fakes: applications the test installs and starts, a scripted script
// host, a table of fonts, and pauses that only count themselves (and may run a step the test set).
class WritingTest : public testing::Test {
protected:
    FakeApplicationHosts fakes;
    FakeFontStyler fonts;
    int pauses = 0;
    std::function<void(int pause)> onPause;
    WritingAdapter::Hosts hosts{fakes.hosts, fonts, [this](std::chrono::milliseconds span) {
                                    EXPECT_EQ(span, std::chrono::milliseconds(200));
                                    ++pauses;
                                    if (onPause) onPause(pauses);
                                }};

    // The application lies at its path, so scripts can reach it, but it does not run.
    void install(WritingApp app) { fakes.workspace.install(std::string(app.bundleID()), app.applicationPath()); }
    void start(WritingApp app) {
        install(app);
        fakes.workspace.launch({500, std::string(app.bundleID()), app.applicationPath(), std::string(app.name())});
    }
    void reply(std::string text) { fakes.scripts.queue(ScriptReply::success(std::move(text))); }
    void failScript(std::string message) { fakes.scripts.queue(ScriptReply::failure({-2700, std::move(message), std::nullopt})); }

    // What the script host receives for a builder's script: the runner points `application id`
    // at the application's location and wraps the script in its time-out block.
    std::string sent(std::string_view script, double timeout) { return OSA::prepared(OSA::located(script, fakes.workspace), timeout); }
    // The scripts the host ran, each with its time-out, checked against the builders' texts.
    void expectScripts(const std::vector<std::pair<std::string, int>>& expected) {
        const auto calls = fakes.scripts.calls();
        ASSERT_EQ(calls.size(), expected.size());
        for (std::size_t index = 0; index < calls.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(calls[index].script, sent(expected[index].first, expected[index].second));
            EXPECT_EQ(calls[index].timeout, std::chrono::seconds(expected[index].second));
        }
    }

    static HostContext contextOf(std::string bundleID, std::string appName) { return HostContext::make(std::move(bundleID), std::move(appName)); }
    static HostContext contextOf(WritingApp app) { return contextOf(std::string(app.bundleID()), std::string(app.name())); }
};

inline void PrintTo(WritingApp app, std::ostream* out) {
    *out << app.name();
}
inline void PrintTo(const WritingBlock& block, std::ostream* out) {
    *out << "{" << testing::PrintToString(block.text) << ", " << block.font << " " << block.size << ", " << block.color << "}";
}
inline void PrintTo(const WritingStyleSlice& slice, std::ostream* out) {
    *out << "{" << slice.start << "+" << slice.span << " " << slice.font << " " << slice.size << " -> " << slice.nextFont << "}";
}

}  // namespace kestrune
