#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune {

class ProcessRunner;

// The error information of a script that failed to compile or run.
struct ScriptError {
    std::optional<int> number;                // none when the error carries no number
    std::optional<std::string> message;       // the full message, when it is text
    std::optional<std::string> briefMessage;  // the brief message, when it is text
    bool operator==(const ScriptError&) const = default;
};

// What one script run came to: its result, its error, or no script at all.
struct ScriptReply {
    std::string text;                  // the result's text value; empty when it has none or the run failed
    std::optional<ScriptError> error;  // set when compiling or running failed
    bool prepared = true;              // false when no script object could be made of the text
    bool operator==(const ScriptReply&) const = default;

    static ScriptReply success(std::string text) { return {std::move(text), std::nullopt, true}; }
    static ScriptReply failure(ScriptError error) { return {{}, std::move(error), true}; }
    static ScriptReply unprepared() { return {{}, std::nullopt, false}; }
};

// Compiles and runs one finished AppleScript text. The script carries its own time-out block;
// `timeout` is the runner's limit, which a host may use to stop a script that outlives it.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Throws KestruneError when no script can run on this computer at all.
    virtual ScriptReply run(std::string_view script, std::chrono::seconds timeout) = 0;
};

// Runs each script through the `osascript` tool, the text on its standard input (never through a
// shell). The tool's result line is the text; its "N:M: execution error: message (number)" line
// is the error. The user-interaction level of Apple events has no counterpart here, so there is
// nothing to set or restore around a run.
class SystemScriptHost final : public ScriptHost {
public:
    explicit SystemScriptHost(ProcessRunner& processes, std::filesystem::path tool = "/usr/bin/osascript");
    // "AppleScript isn't available on this computer." when the tool is missing.
    ScriptReply run(std::string_view script, std::chrono::seconds timeout) override;

private:
    ProcessRunner& processes_;
    const std::filesystem::path tool_;
};

}  // namespace kestrune
