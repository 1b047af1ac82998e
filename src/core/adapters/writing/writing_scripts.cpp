/*
 * Assembles the AppleScript text that the writing adapter sends to Pages or TextEdit, and runs it.
 * A caller cleans each free text with instructionField, joins the fields with instructionLiteral,
 * wraps its statements with documentScript and hands the result to runScript, which turns an error
 * reply into an exception. The cleaning has to come first, because instructionLiteral joins the
 * fields as they are.
 */
#include "core/adapters/writing/writing_scripts.h"

#include "core/access/osa.h"
#include "core/access/script_reply.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

std::string noDocumentsCheck() {
    return "if (count of documents) is 0 then " + WritingAdapter::errorReturn("Open a document first.") + "\n";
}

std::string tellApplication(WritingApp app) {
    return "tell application id " + appleQuoted(plainIdentifier(app.bundleID())) + "\n";
}

}  // namespace

std::string WritingAdapter::documentScript(WritingApp app, std::string_view body) {
    std::string script = tellApplication(app) + "\t" + noDocumentsCheck();
    // Each branch closes only the blocks it opened itself; the last "end tell" closes the
    // application's block for both.
    if (app == WritingApp::pages) {
        script += "\ttell front document\n" + indentedScript(body, 2) + "\n\tend tell\n";
    } else {
        script.append("\t").append(noDocumentsCheck()).append("\tset doc to document 1\n").append(indentedScript(body, 1)).append("\n");
    }
    return script + "end tell";
}

std::string WritingAdapter::bodyTextCheck(WritingApp app) {
    // The line relies on standing inside the front document's tell block, where "document body" is
    // read as that document's property.
    if (app != WritingApp::pages) return {};
    return "if not document body then " + errorReturn("This Pages document has no body text.") + "\n";
}

std::string WritingAdapter::openDocumentScript(WritingApp app) {
    // Doesn't use documentScript, whose frame answers an error in the very case this script
    // handles.
    return tellApplication(app) + "\tif (count of documents) is 0 then make new document\n\treturn \"OK\"\nend tell";
}

std::string WritingAdapter::errorReturn(std::string_view message) {
    // A single statement without a line end, so it can follow "then" in a one-line "if".
    return "return \"ERR\" & linefeed & " + appleQuoted(message);
}

std::string WritingAdapter::instructionField(std::string_view text) {
    std::vector<std::string> pieces;
    for (const auto line : Text::lines(text)) pieces.emplace_back(line);
    return Text::replaceAll(Text::join(pieces, "\u2028"), std::string_view(&separator, 1), "");
}

std::string WritingAdapter::instructionLiteral(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> joined;
    for (const auto& fields : lines) joined.push_back(Text::join(fields, std::string_view(&separator, 1)));
    return appleQuotedLine(Text::join(joined, "\n"));
}

std::string WritingAdapter::runScript(std::string_view script, double timeout, const ApplicationHosts& hosts,
                                      const std::optional<std::string>& emptyMessage) {
    auto reply = OSA::run(script, timeout, hosts);
    if (auto message = ScriptReply::errorMessage(reply)) throw KestruneError(message->empty() && emptyMessage ? *emptyMessage : *message);
    return reply;
}

}  // namespace kestrune
