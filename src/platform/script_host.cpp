#include "platform/script_host.h"

#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/process_runner.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <limits>

namespace kestrune {
namespace {

// The tool's own limit lies past the script's time-out block, so that AppleScript's time-out error
// speaks first and this limit only stops a script that has no such block.
constexpr std::chrono::seconds toolMargin{5};
// AppleScript's number for an Apple event that timed out.
constexpr int timedOutNumber = -1712;

// The tool's error line: the script's character range, the kind of error, the message and its
// number in parentheses. The message may span lines and hold parentheses of its own.
ScriptError errorOf(std::string_view errors) {
    static const Regex line("(?s)\\d+:\\d+: (?:execution |syntax )?error: (.*) \\((-?\\d+)\\)$");
    const auto text = Text::trim(errors);
    ScriptError error;
    if (const auto match = line.first(text)) {
        error.message = *match->groups[0];
        const auto number = Decimal::parse(*match->groups[1]);
        if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max())
            error.number = static_cast<int>(*number);
    } else if (!text.empty()) {
        error.message = text;
    }
    return error;
}

}  // namespace

SystemScriptHost::SystemScriptHost(ProcessRunner& processes, std::filesystem::path tool)
    : processes_(processes), tool_(std::move(tool)) {}

ScriptReply SystemScriptHost::run(std::string_view script, std::chrono::seconds timeout) {
    std::error_code ignored;
    if (!std::filesystem::exists(tool_, ignored)) throw KestruneError("AppleScript isn't available on this computer.");
    // An AppleScript source is text: bytes that are not UTF-8, or a NUL, make no script object.
    if (!Text::isUtf8(script) || script.find('\0') != std::string_view::npos) return ScriptReply::unprepared();

    ProcessRequest request{tool_, {}, std::string(script), timeout + toolMargin, std::nullopt};
    const auto outcome = processes_.run(request);
    if (outcome.timedOut) return ScriptReply::failure({timedOutNumber, "The application took too long to answer.", std::nullopt});
    if (outcome.status != 0) return ScriptReply::failure(errorOf(outcome.errors));
    // The tool ends its result with one line feed of its own; a result that is not text gives nothing.
    std::string_view text = outcome.output;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return ScriptReply::success(Text::isUtf8(text) ? std::string(text) : std::string());
}

}  // namespace kestrune
