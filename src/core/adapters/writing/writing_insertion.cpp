/*
 * Writes planned paragraphs at the end of the front document and builds the undo for them.
 * applyInsertion decodes the plan, starts the application, makes sure a document is open, runs
 * insertScript and reads the counts in its reply. Those counts go into a WritingUndoPayload, from
 * which undoInsertion later has undoScript build the script that deletes from the end. The reply
 * lines of insertScript and the indexes read in applyInsertion must therefore change together.
 * colorRGB serves both this insertion and the parsing of styled lines.
 */
#include "core/adapters/writing/writing_insertion.h"

#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "core/model/transaction_check.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <array>
#include <utility>

namespace kestrune {
namespace {

std::string undoneInTheApp(WritingApp app) {
    return "That change has to be undone in " + std::string(app.name()) + ".";
}

}  // namespace

WritingAdapter::RGB WritingAdapter::colorRGB(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, RGB>, 12> colors = {{
        {"red", {65535, 0, 0}},
        {"blue", {0, 0, 65535}},
        {"green", {0, 40000, 0}},
        {"orange", {65535, 28000, 0}},
        {"purple", {36000, 0, 65535}},
        {"pink", {65535, 18000, 38000}},
        {"gray", {30000, 30000, 30000}},
        {"grey", {30000, 30000, 30000}},
        {"brown", {40000, 18000, 0}},
        {"yellow", {65535, 65535, 0}},
        {"teal", {0, 40000, 40000}},
        {"black", {0, 0, 0}},
    }};
    const auto lowered = Text::lower(word);
    for (const auto& [name, color] : colors)
        if (name == lowered) return color;
    // No match gives -1 in every part. It cannot be 0, because 0, 0, 0 is black.
    return {};
}

std::string WritingAdapter::insertScript(WritingApp app, const std::vector<WritingBlock>& blocks) {
    std::vector<std::vector<std::string>> lines;
    for (const auto& block : blocks) {
        const auto color = colorRGB(block.color);
        // The order of these six fields is fixed by the script below, which reads them as item 1
        // to item 6. A block without a colour sends -1 as red, and the script then leaves the
        // colour alone.
        lines.push_back({instructionField(block.text), instructionField(block.font), formatReal(block.size), std::to_string(color.red),
                         std::to_string(color.green), std::to_string(color.blue)});
    }
    const std::string text(app.textTarget());
    const std::string last = "paragraph paragraphCount of " + text;
    const std::string target = "paragraph targetIndex of " + text;
    // The paragraph count is read again for each block, because every block moves the end. With
    // three paragraphs, the last not empty, two blocks land at 4 and 5 and the reply is OK, 2, 3,
    // false, 5. The loop variable is replaced by its contents since AppleScript hands out a
    // reference, which would not compare equal to an empty text. The instructions are split at
    // line feeds before the loop, so switching the delimiter to the separator inside it does no
    // harm; it is reset afterwards because the setting outlasts the statement.
    return documentScript(
        app, bodyTextCheck(app) +
                 "set sep to character id 31\n"
                 "set instructions to " + instructionLiteral(lines) + "\n"
                 "set priorCount to count of paragraphs of " + text + "\n"
                 "set emptyTail to priorCount is 0\n"
                 "if priorCount is 1 then\n"
                 "\tif (paragraph 1 of " + text + " as text) is \"\" then set emptyTail to true\n"
                 "end if\n"
                 "set AppleScript's text item delimiters to linefeed\n"
                 "set instructionLines to text items of instructions\n"
                 "set added to 0\n"
                 "repeat with instructionLine in instructionLines\n"
                 "\tset instructionLine to contents of instructionLine\n"
                 "\tif instructionLine is not \"\" then\n"
                 "\t\tset AppleScript's text item delimiters to sep\n"
                 "\t\tset fields to text items of instructionLine\n"
                 "\t\tset paragraphCount to count of paragraphs of " + text + "\n"
                 "\t\tif paragraphCount < 1 then\n"
                 "\t\t\tset " + text + " to item 1 of fields\n"
                 "\t\t\tset targetIndex to 1\n"
                 "\t\telse if (" + last + " as text) is \"\" then\n"
                 "\t\t\tset " + last + " to item 1 of fields\n"
                 "\t\t\tset targetIndex to paragraphCount\n"
                 "\t\telse\n"
                 "\t\t\tset " + last + " to (" + last + " as text) & return & item 1 of fields\n"
                 "\t\t\tset targetIndex to paragraphCount + 1\n"
                 "\t\tend if\n"
                 "\t\tset font of " + target + " to item 2 of fields\n"
                 "\t\tset size of " + target + " to (item 3 of fields) as real\n"
                 "\t\tset redValue to (item 4 of fields) as integer\n"
                 "\t\tif redValue >= 0 then set color of " + target +
                 " to {redValue, (item 5 of fields) as integer, (item 6 of fields) as integer}\n"
                 "\t\tset added to added + 1\n"
                 "\tend if\n"
                 "end repeat\n"
                 "set AppleScript's text item delimiters to \"\"\n"
                 "return \"OK\" & linefeed & added & linefeed & priorCount & linefeed & emptyTail & linefeed & (count of paragraphs of " +
                 text + ")\n");
}

std::string WritingAdapter::undoScript(WritingApp app, const WritingUndoPayload& payload) {
    const std::string text(app.textTarget());
    std::string body;
    // The guard goes ahead of every deletion, since deleting from the end would take paragraphs
    // added there later. If the insertion left 5 and the document now has 6, the script answers
    // the error reply and changes nothing.
    if (payload.finalCount) {
        body += "if (count of paragraphs of " + text + ") is not " + std::to_string(*payload.finalCount) + " then " +
                errorReturn(undoneInTheApp(app)) + "\n";
    }
    if (payload.originalCount < 1) {
        // Emptying the whole document is only ever done while it holds exactly what the insertion
        // left; without that count the record cannot tell an empty document from one whose count
        // went unread, so the user's text stays.
        body += payload.finalCount ? "set " + text + " to \"\"\n" : errorReturn(undoneInTheApp(app)) + "\n";
    } else {
        const auto count = std::to_string(payload.originalCount);
        // The count is taken anew on each pass: from 5 paragraphs with an original count of 3, two
        // are deleted. A document already at or below the original count loses none.
        body += "repeat while (count of paragraphs of " + text + ") > " + count + "\n"
                "\tdelete last paragraph of " + text + "\n"
                "end repeat\n";
        // Needed when the first block filled an existing empty paragraph, as deleting alone cannot
        // remove it. A document of one empty paragraph that got one block still counts 1, so the
        // loop deletes nothing and this line empties paragraph 1 again.
        if (payload.filledEmptyTail) body += "set paragraph " + count + " of " + text + " to \"\"\n";
    }
    return documentScript(app, body + "return \"OK\"\n");
}

Turn WritingAdapter::applyInsertion(const ActionPlan& plan, const HostContext& context, const Hosts& hosts) {
    WritingPayload payload;
    try {
        payload = JSONBox::decode<WritingPayload>(plan.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The plan is unreadable.");
    }
    const auto app = WritingApp::recorded(payload.bundleID, context.appName);
    if (!app) return Turn::failure(std::string(noApplication));
    if (auto failure = launch(*app, hosts)) return Turn::failure(std::move(*failure));
    std::string reply;
    try {
        // The insertion works on the front document, so one has to be open before it runs. If this
        // step throws, the insertion is not tried.
        runScript(openDocumentScript(*app), 20, hosts.applications);
        reply = runScript(insertScript(*app, payload.blocks), 60, hosts.applications);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }

    const auto pieces = Text::splitLineFeeds(reply, true);
    // Reply lines by index: 0 "OK", 1 added, 2 count before, 3 empty tail, 4 count after. A
    // missing line reads as no number, like one that does not parse, so a short reply never
    // reaches past the end.
    const auto whole = [&pieces](std::size_t index) { return index < pieces.size() ? Decimal::parse(pieces[index]) : std::nullopt; };
    const std::int64_t added = whole(1).value_or(0);
    const auto priorCount = whole(2), finalCount = whole(4);
    const auto title = TransactionCheck::outcome(plan.expectedCount, added, plural(added, "paragraph") + " written in this document's type");
    // Nothing landed, so there is nothing to undo and the turn carries no undo record.
    if (added < 1) return Turn::success(title, "");
    // The undo deletes paragraphs down to the prior count, guarded by the final one. A count that
    // did not read is no number to delete down to: such an undo could take the user's own text.
    if (!priorCount || !finalCount) return Turn::success(title, undoneInTheApp(*app));
    const WritingUndoPayload undo{
        .bundleID = std::string(app->bundleID()),
        .originalCount = *priorCount,
        .filledEmptyTail = pieces.size() > 3 && pieces[3] == "true",
        .finalCount = finalCount,
    };
    // The record keeps the adapter and action words of the proposal, but its payload is a
    // WritingUndoPayload, not the plan's WritingPayload. Both count checks above have passed, so
    // the final count that guards the undo is present.
    return Turn::success(title, "", UndoRecord{Uuid::make(), plan.title, "writing", "compose", payloadBytes(undo)});
}

Turn WritingAdapter::undoInsertion(const UndoRecord& record, const HostContext& context, const ApplicationHosts& hosts) {
    WritingUndoPayload payload;
    try {
        payload = JSONBox::decode<WritingUndoPayload>(record.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The undo record is unreadable.");
    }
    // Capturing the payload by reference is enough because undoInRecordedApp calls the function
    // before it returns. The script is built only then, once the application and with it the text
    // target are known.
    return undoInRecordedApp(record, payload.bundleID, context, hosts, [&payload](WritingApp app) { return undoScript(app, payload); });
}

}  // namespace kestrune
