/*
 * Gathers what the writing skills share: checking, starting and reading the writing applications,
 * building proposals and running undo scripts. A read starts in documentText, which finds the
 * application from the context, and goes on to loadDocument, which runs plainScript and cuts the
 * reply into font, size and text. A KestruneError from a script is caught here and becomes a
 * failed turn or no value. Nothing is kept between calls, so each read asks the application again.
 */
#include "core/adapters/writing/writing_document.h"

#include "core/access/app_launch.h"
#include "core/access/osa.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/model/host_context.h"
#include "platform/application_hosts.h"
#include "platform/decimal.h"
#include "platform/font_styler.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"


namespace kestrune {

std::string WritingAdapter::notRunning(WritingApp app) {
    return std::string(app.name()) + " isn't running.";
}

std::string WritingAdapter::argument(const std::map<std::string, std::string>& arguments, std::string_view key) {
    // A missing key and an empty value come back the same, so callers cannot tell them apart. The
    // view is copied into a string because the map's default ordering cannot look up a view.
    const auto found = arguments.find(std::string(key));
    return found == arguments.end() ? std::string() : found->second;
}

Turn WritingAdapter::proposal(std::string title, std::string detail, std::string preview, std::string action, std::string payload,
                              std::int64_t expectedCount) {
    return Turn::proposal(ActionPlan{
        .title = std::move(title),
        .detail = std::move(detail),
        .preview = std::move(preview),
        .risk = Risk::document,
        .adapter = "writing",
        .action = std::move(action),
        .payload = std::move(payload),
        .expectedCount = expectedCount,
    });
}

Turn WritingAdapter::undoInRecordedApp(const UndoRecord& record, std::string_view bundleID, const HostContext& context,
                                       const ApplicationHosts& hosts, const std::function<std::string(WritingApp)>& script) {
    const auto app = WritingApp::recorded(bundleID, context.appName);
    if (!app) return Turn::failure("The undo record is unreadable.");
    // This check stays ahead of the script, because a script addressed to a closed application can
    // start it, and an undo must not.
    if (!isRunning(*app, hosts)) return Turn::failure(notRunning(*app));
    try {
        runScript(script(*app), 30, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    return Turn::success("Undone", record.summary);
}

bool WritingAdapter::isRunning(WritingApp app, const ApplicationHosts& hosts) {
    return OSA::isRunning(app.bundleID(), hosts.workspace);
}

std::optional<std::string> WritingAdapter::launch(WritingApp app, const Hosts& hosts) {
    switch (AppLaunch::ensureRunning(app.bundleID(), app.applicationPath(), 30, hosts.pause, hosts.applications.workspace)) {
    case AppLaunch::Outcome::running: return std::nullopt;
    case AppLaunch::Outcome::notInstalled: return std::string(app.name()) + " isn't installed.";
    case AppLaunch::Outcome::didNotOpen: break;
    }
    return std::string(app.name()) + " didn't open.";
}

std::string WritingAdapter::plainScript(WritingApp app) {
    const auto text = std::string(app.textTarget());
    // The empty check has to come first, since asking an empty text for character 1 is an
    // AppleScript error. The text goes last so that separators inside it cannot shift the font and
    // size: a reply is OK, Helvetica, 12, Hello with character 31 between the fields.
    return documentScript(app, bodyTextCheck(app) +
                                   "if (count of characters of " + text + ") is 0 then " + errorReturn("There's no text in the document.") + "\n"
                                   "set sep to character id 31\n"
                                   "return \"OK\" & sep & (font of character 1 of " + text + " as text) & sep & (size of character 1 of " +
                                   text + " as text) & sep & (" + text + " as text)\n");
}

std::optional<WritingAdapter::Loaded> WritingAdapter::loadDocument(WritingApp app, const ApplicationHosts& hosts) {
    if (!isRunning(app, hosts)) return std::nullopt;
    std::string reply;
    try {
        reply = OSA::run(plainScript(app), 30, hosts);
    } catch (const KestruneError&) {
        return std::nullopt;  // the document could not be read; every caller words that itself
    }
    const std::string prefix = std::string("OK") + separator;
    if (!reply.starts_with(prefix)) return std::nullopt;  // an "ERR" reply among them
    // A separator inside the text cuts it too. The text "a", separator, "b" arrives as four pieces
    // (font, size, a, b); dropping the first two and joining the rest restores it.
    auto pieces = Text::split(std::string_view(reply).substr(prefix.size()), std::string_view(&separator, 1), true);
    if (pieces.size() < 3) return std::nullopt;
    // Font and size are taken out before the erase below, which shifts the remaining pieces to the
    // front.
    Loaded loaded{pieces[0], Decimal::number(pieces[1]).value_or(12), {}};
    pieces.erase(pieces.begin(), pieces.begin() + 2);
    loaded.text = Text::join(pieces, std::string_view(&separator, 1));
    return loaded;
}

std::optional<std::string> WritingAdapter::documentText(const HostContext& context, const ApplicationHosts& hosts) {
    const auto app = WritingApp::resolve(context.bundleID, context.appName);
    if (!app) return std::nullopt;
    auto loaded = loadDocument(*app, hosts);
    if (!loaded) return std::nullopt;
    return std::move(loaded->text);
}

std::string styledFontName(std::string_view font, std::string_view style, FontStyler& fonts) {
    const auto name = Text::replaceAll(font, "\t", "");
    // Case matters: anything but exactly "Bold" or "Regular" turns italic, "bold" and the empty
    // word included.
    const auto trait = style == "Bold" ? FontStyle::bold : style == "Regular" ? FontStyle::regular : FontStyle::italic;
    return fonts.styled(name, trait);
}

}  // namespace kestrune
