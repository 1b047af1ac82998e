#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/access/osa.h"
#include "core/planning/tool_loop/tool_loop.h"
#include "core/planning/tool_loop/tool_run.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_operating_system.h"
#include "fakes/raw_http.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

namespace kestrune {

namespace ModelPlanner {
// Test failures show the result as its text, its flag and the headline of its turn.
inline void PrintTo(const ToolResult& result, std::ostream* out) {
    *out << "{" << testing::PrintToString(result.text) << ", failed " << result.failed << ", turn "
         << (result.turn ? testing::PrintToString(result.turn->headline()) : std::string("none")) << "}";
}
}  // namespace ModelPlanner

// Everything one run's tools reach, as fakes: a temporary data folder, TextEdit installed and
// running with a window the test fills in, a browser bridge on a free loopback port that the test
// answers as the extension, and the progress lines shown.
struct ToolBench {
    static constexpr std::string_view textEdit = "com.apple.TextEdit";
    static constexpr std::string_view chrome = "com.google.Chrome";
    static constexpr std::string_view writer = "com.example.Writer";
    static constexpr std::string_view extension = "chrome-extension://kestrunetestextension";
    static constexpr int textEditPid = 311;

    ToolBench() {
        fake.hosts.dataFolder = home.assistantFolder();  // one data folder for the tools and the loop
        fake.workspace.install(std::string(textEdit), "/Applications/TextEdit.app");
        fake.workspace.launch({textEditPid, std::string(textEdit), "/Applications/TextEdit.app", "TextEdit"});
        window = fake.accessibility.window(textEditPid, {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
        window->add({{"AXRole", "AXButton"}, {"AXTitle", "Save"}});
        window->add({{"AXRole", "AXTextField"}, {"AXTitle", "Name"}});
        bridge.start();
    }

    static HostContext host(std::string_view bundleID, HostKind kind) {
        HostContext context;
        context.bundleID = std::string(bundleID);
        context.appName = "App";
        context.kind = kind;
        return context;
    }
    static HostContext textEditHost() { return host(textEdit, HostKind::writing); }
    static HostContext chromeHost() { return host(chrome, HostKind::browser); }

    // An application with a scripting dictionary (paragraphs and their font) installed, running and
    // in front: its context, which the readings answer from now on.
    HostContext runWriter() {
        const auto bundle = files.file("Writer.app/Contents/Resources/Writer.sdef",
                                       R"(<dictionary><class name="paragraph" plural="paragraphs"><property name="font"/></class></dictionary>)")
                                .parent_path().parent_path().parent_path();
        fake.workspace.install(std::string(writer), bundle);
        fake.workspace.launch({313, std::string(writer), bundle, "Writer"});
        auto context = host(writer, HostKind::writing);
        context.appName = "Writer";
        observe = [context] { return context; };
        return context;
    }

    // The text the script host receives for a script run with that time-out.
    std::string sent(std::string_view script, double timeout) { return OSA::prepared(OSA::located(script, fake.workspace), timeout); }

    // Polls once as the extension and answers the command it gets with the result fields; answers
    // that command.
    nlohmann::json answerOnce(nlohmann::json fields) {
        const auto port = *bridge.listeningPort();
        const auto message = [](std::string_view line, std::string_view body) {
            return std::string(line) + "\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + std::string(body);
        };
        const auto command = nlohmann::json::parse(parseReply(rawExchange(port, message("POST /poll HTTP/1.1", ""))).body).at("command");
        if (command.is_null()) return command;
        fields["id"] = command.at("id");
        rawExchange(port, message("POST /result HTTP/1.1", fields.dump()));
        return command;
    }
    // Runs `call` while the extension answers its one command with the fields; answers the command.
    template <class Call>
    nlohmann::json whileExtensionAnswers(nlohmann::json fields, Call&& call) {
        auto extensionSide = std::async(std::launch::async, [this, fields = std::move(fields)] { return answerOnce(fields); });
        call();
        return extensionSide.get();
    }
    // Runs `call` while the extension answers the commands it gets, in turn, with the results in
    // `answers`; answers the commands it got. Polls that bring nothing are repeated while the call
    // runs, so a call that sends fewer commands ends the extension's side instead of hanging it.
    template <class Call>
    std::vector<nlohmann::json> whileExtensionAnswersEach(std::vector<nlohmann::json> answers, Call&& call) {
        std::atomic<bool> over = false;
        auto extensionSide = std::async(std::launch::async, [this, &over, answers = std::move(answers)] {
            std::vector<nlohmann::json> commands;
            for (const auto& fields : answers) {
                auto command = answerOnce(fields);
                while (command.is_null() && !over) command = answerOnce(fields);
                if (command.is_null()) break;
                commands.push_back(std::move(command));
            }
            return commands;
        });
        // Set before the extension's side is waited for, also when the call throws.
        struct Done {
            std::atomic<bool>& over;
            ~Done() { over = true; }
        };
        {
            const Done done{over};
            call();
        }
        return extensionSide.get();
    }

    ModelPlanner::Progress progress = [this](std::string_view line) { lines.emplace_back(line); };
    ModelPlanner::Observe observe = [] { return textEditHost(); };

    TempDataHome home;
    TempFolder files;
    FakeApplicationHosts fake;
    std::shared_ptr<FakeAccessibilityHost::Element> window;
    FakeClock clock;
    BrowserBridge bridge{0, std::string(extension), clock, {std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(20)}};
    BrowserEnvironment browser{bridge};
    ModelPlanner::ToolServices services{fake.hosts, browser, bridge};
    std::vector<std::string> lines;
};

// The tools' fakes and the rest of what a run of the loop reaches: learning, the release records'
// sources (installed applications, system version, the bench's clock) and the notifier, bundled as
// the loop takes them.
struct LoopBench : ToolBench {
    FakeLearning learning;
    FakeInstalledApplications applications;
    FakeOperatingSystem system{"14.5.0"};
    ReleaseTrace::Sources sources{applications, system, clock};
    FakeNotifier notifier;
    ModelPlanner::LoopServices loopServices{services, learning, sources, notifier, home.assistantFolder()};
};

}  // namespace kestrune
