/*
 * Drafts a titled text in the fonts the front document already uses. composePreview runs
 * sampleScript, samples parses the reply into rows, DocumentType::resolve picks a title and a body
 * type from them, and EssayDraft::blocks fills a fixed text with the topic. The document is only
 * read here; the blocks go into the payload of a proposal to be applied later.
 */
#include "core/adapters/writing/writing_compose.h"

#include "core/access/script_reply.h"
#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace kestrune {
namespace {

// The font and the size cut to a whole number, so that 11.6 and 11.2 points count as one type.
// The digits come from the double itself: a huge size has no integer to be cast to.
std::string typeKey(const TypeSample& sample) {
    // The largest double has 309 digits before the point, so 400 characters hold any finite size
    // and the conversion can't run out of room. resolve passes only finite sizes above 0.
    char digits[400];
    const auto written = std::to_chars(digits, digits + sizeof digits, std::trunc(sample.size), std::chars_format::fixed, 0);
    return sample.font + "|" + std::string(digits, written.ptr);
}

std::string typeName(const TypeSample& sample) {
    return sample.font + " " + formatCoordinate(sample.size);
}

}  // namespace

DocumentType DocumentType::resolve(const std::vector<TypeSample>& samples) {
    // These pointers refer into samples, which must not change while they are in use; the answer
    // copies what it needs.
    std::vector<const TypeSample*> kept;
    for (const auto& sample : samples)
        if (!sample.font.empty() && std::isfinite(sample.size) && sample.size > 0) kept.push_back(&sample);
    if (kept.empty()) return {{"Helvetica", 12, ""}, {"Helvetica", 12, ""}};

    std::unordered_map<std::string, int> counts;
    int most = 0;
    // The counts must be complete before a body is chosen, hence the second pass. Helvetica 18,
    // Times 11.6 and Times 11.2 give the key "Times|11" twice, so the body is Times 11.6 and the
    // title Helvetica 18.
    for (const auto* sample : kept) most = std::max(most, ++counts[typeKey(*sample)]);
    const TypeSample* body = nullptr;
    const TypeSample* title = nullptr;
    for (const auto* sample : kept) {
        if (!body && counts[typeKey(*sample)] == most) body = sample;
        // The strict comparison keeps the earliest sample among equally large ones.
        if (!title || sample->size > title->size) title = sample;
    }
    // With a 12 point body, a largest size of 12.5 is no title but 13 is. The body's font then
    // serves the title as well.
    if (title->size <= body->size + 0.5) title = body;
    return {*title, *body};
}

std::vector<WritingBlock> EssayDraft::blocks(std::string_view topic, const DocumentType& type) {
    // A topic can arrive empty when the request names none and the document has no text.
    const std::string subject = topic.empty() ? "this subject" : std::string(topic);
    const std::string capitalized = Text::upperFirst(subject);
    const auto inBody = [&type](std::string text) { return WritingBlock{std::move(text), type.body.font, type.body.size, ""}; };
    return {
        WritingBlock{capitalized, type.title.font, type.title.size, ""},
        inBody(capitalized +
               " is worth setting as a title, then as a few paragraphs that can be read in order. The first paragraph can say what " +
               subject + " is, in one plain stretch of text, and stop when that thought stops."),
        inBody("The next can say why it matters. What " + subject +
               " is for, what it looks like, and what usually gets left out can each stand alone. A paragraph ends where the sentence is "
               "finished, so the page keeps the space this document already uses between ideas."),
        inBody("The last paragraph should be the last thing meant about " + subject +
               ". It can be short. It belongs to the same document as the title above it."),
    };
}

std::string WritingAdapter::sampleScript(WritingApp app) {
    const std::string text(app.textTarget());
    const std::string paragraph = "paragraph paragraphIndex of " + text;
    // The first line "OK" sets the reply's status apart from its rows. Font and size are asked for
    // only where a paragraph has text. The count is tested after it is raised, so the loop ends at
    // row 41 and a long document isn't read to its end. An empty document still yields one row, so
    // its own type can be used. The character id set here must equal the separator on which
    // samples splits.
    return documentScript(
        app, bodyTextCheck(app) +
                 "set sep to character id 31\n"
                 "set reply to \"OK\"\n"
                 "set rowCount to 0\n"
                 "repeat with paragraphIndex from 1 to (count of paragraphs of " + text + ")\n"
                 "\tset paragraphText to (" + paragraph + " as text)\n"
                 "\tif paragraphText is not \"\" then\n"
                 "\t\tif (count of characters of paragraphText) > 80 then set paragraphText to text 1 thru 80 of paragraphText\n"
                 "\t\tset reply to reply & linefeed & (font of " + paragraph + " as text) & sep & (size of " + paragraph +
                 " as text) & sep & paragraphText\n"
                 "\t\tset rowCount to rowCount + 1\n"
                 "\t\tif rowCount > 40 then exit repeat\n"
                 "\tend if\n"
                 "end repeat\n"
                 "if rowCount is 0 then set reply to reply & linefeed & (font of " + text + " as text) & sep & (size of " + text +
                 " as text) & sep\n"
                 "return reply\n");
}

std::vector<TypeSample> WritingAdapter::samples(std::string_view rows) {
    std::vector<TypeSample> found;
    for (const auto line : Text::splitLineFeeds(rows)) {
        const auto fields = Text::split(line, std::string_view(&separator, 1), true);
        // Two fields are enough, as the text serves only as a possible topic; a row without it
        // gets an empty one.
        if (fields.size() < 2) continue;
        const auto size = Decimal::number(fields[1]);
        if (!size) continue;
        found.push_back({fields[0], *size, fields.size() > 2 ? fields[2] : std::string()});
    }
    return found;
}

Turn WritingAdapter::composePreview(const std::map<std::string, std::string>& arguments, const HostContext& context,
                                   const ApplicationHosts& hosts) {
    const auto app = WritingApp::resolve(context.bundleID, context.appName);
    // The application is settled and found running before the script is built, because the
    // script's wording depends on it.
    if (!app) return Turn::failure(std::string(noApplication));
    if (!isRunning(*app, hosts)) return Turn::failure(notRunning(*app));
    std::string reply;
    try {
        reply = runScript(sampleScript(*app), 30, hosts, std::string(app->name()) + " didn't return the document.");
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    const auto type = DocumentType::resolve(samples(ScriptReply::data(reply)));

    auto topic = Text::trim(argument(arguments, "topic"));
    // Without a given topic the body sample's opening words are taken, then the title's.
    if (topic.empty()) topic = type.body.text.empty() ? type.title.text : type.body.text;
    const auto blocks = EssayDraft::blocks(topic, type);

    // resolve leaves the two sizes either equal or more than half a point apart, so this is true
    // when the body stands for both; otherwise the user is shown two lines.
    const bool oneType = type.title.font == type.body.font && std::fabs(type.title.size - type.body.size) < 0.5;
    auto detail = oneType ? typeName(type.body) + ", for the title and the paragraphs."
                          : "Title \u2192 " + typeName(type.title) + "\nBody \u2192 " + typeName(type.body);
    std::vector<std::string> texts;
    for (const auto& block : blocks) texts.push_back(block.text);
    // The title is one of the blocks, so the count is 4 for a draft of three paragraphs.
    const auto count = static_cast<std::int64_t>(blocks.size());
    // The user sees plain text with blank lines between blocks, while the payload carries the
    // blocks with their fonts and sizes. It also records the bundle identifier, so the later steps
    // know which application the draft was made for.
    return proposal(plural(count, "paragraph") + ", in the type already in this document.", std::move(detail), Text::join(texts, "\n\n"),
                    "compose", payloadBytes(WritingPayload{std::string(app->bundleID()), blocks}), count);
}

}  // namespace kestrune
