/*
 * Reads the open font for the adapter's previews through the plugin or through an AppleScript, and
 * turns a KestruneError from either into a turn or an empty result. A preview that depends on the
 * plugin calls invokePlugin; one with a fallback calls reportOrNone and, on none, runPreviewScript
 * with a script framed by fontScript. The guard in that frame and errorMessage are two ends of one
 * agreement about "ERR" replies. No state is kept between calls, and the transport is borrowed and
 * may be null.
 */
#include "core/adapters/glyphs/glyphs_internal.h"

#include <utility>

#include "core/access/osa.h"
#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/model/host_context.h"
#include "platform/application_hosts.h"
#include "platform/text.h"

namespace kestrune {

std::string GlyphsAdapter::fontScript(std::string_view appName, std::string_view body) {
    // The document count is tested before window 1 is asked for its document, because that request
    // could raise a script error with nothing open and lose the worded refusal.
    return "tell application " + appleQuoted(appName) + "\n"
           "if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
           "set f to font of (document of window 1)\n" +
           std::string(body) + "end tell";
}

std::string GlyphsAdapter::errorMessage(const std::vector<std::string_view>& lines) {
    // The range starts after the marker, so it needs at least one line: "ERR" then "No font is
    // open." gives the second line, and "ERR" alone gives an empty text.
    return lines.empty() ? std::string() : Text::join({lines.begin() + 1, lines.end()}, " ");
}

std::variant<GlyphsReport, Turn> GlyphsAdapter::invokePlugin(GlyphsTransport* transport, std::string_view action,
                                                             const nlohmann::json::object_t& payload, std::string_view appName,
                                                             const CancelFlag& cancel) {
    if (!transport) return Turn::failure(pluginNotRunning(appName));
    // GlyphsLinkError derives from KestruneError, so its handler has to stand first or the general
    // one would take it.
    try {
        return transport->invoke(action, payload, cancel);
    } catch (const GlyphsLinkError&) {
        // The link error has no sentence for the user: an unreachable plugin reads as one not running.
        return Turn::failure(pluginNotRunning(appName));
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
}

std::optional<GlyphsReport> GlyphsAdapter::reportOrNone(GlyphsTransport* transport, std::string_view action,
                                                        const nlohmann::json::object_t& payload, const CancelFlag& cancel) {
    if (!transport) return std::nullopt;
    try {
        // A report whose `ok` is false is still returned, so the caller words the plugin's refusal
        // and runs no script.
        return transport->invoke(action, payload, cancel);
    } catch (const KestruneError&) {
        // The caller's script reads the font instead; a cancellation is seen by the script route.
        return std::nullopt;
    }
}

std::variant<std::string, Turn> GlyphsAdapter::runPreviewScript(const HostContext& context, const std::string& script,
                                                                const ApplicationHosts& hosts, const CancelFlag& cancel,
                                                                std::string_view silentRefusal) {
    if (isCancelled(cancel)) return Turn::failure(std::string(Cancelled().sentence()));
    if (!OSA::isRunning(context.bundleID, hosts.workspace)) return Turn::failure(notAnswering(context.appName));
    std::string reply;
    try {
        reply = OSA::run(script, fontScriptTimeout, hosts);
    } catch (const KestruneError&) {
        // A preview only looks: whatever stopped the script, the user is asked to open a font and
        // try again rather than shown the scripting system's own message.
        return Turn::failure(notAnswering(context.appName));
    }
    // The lines are views into `reply`, which must stay alive and unchanged until errorMessage has
    // copied the text out.
    const auto lines = Text::splitLineFeeds(reply);
    if (lines.empty() || lines[0] != "ERR") return reply;
    const std::string message = errorMessage(lines);
    return Turn::failure(message.empty() ? std::string(silentRefusal) : message);
}

ActionPlan GlyphsAdapter::proposal(std::string title, std::string detail, std::string preview, std::string_view action,
                                   std::string payload) {
    return ActionPlan{
        .title = std::move(title),
        .detail = std::move(detail),
        .preview = std::move(preview),
        .risk = Risk::document,
        .adapter = std::string(adapterID),
        .action = std::string(action),
        .payload = std::move(payload),
        .expectedCount = std::nullopt,
    };
}

}  // namespace kestrune
