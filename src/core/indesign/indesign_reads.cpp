/*
 * Asks InDesign about the active document and words the findings as answers. Each script builder
 * hands readScript a body that appends its findings to payload, and the two skills pass the
 * finished script to read with a lambda that splits the returned text into names and builds the
 * Turn. The story text script and the font proposal leave the running of the read to their
 * callers. Nothing is kept between calls.
 */
#include "core/indesign/indesign_reads.h"

#include <cstdint>
#include <vector>

#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {

// A document with no missing link answers the bare OK, since payload then gains no line.
std::string InDesignAdapter::missingLinksScript() {
    return readScript("repeat with L in links of doc\n"
                      "\tif status of L is link missing then set payload to payload & linefeed & (name of L)\n"
                      "end repeat\n");
}

// The first pass gathers each style name applied in the stories once, and the second reports the
// document's styles absent from that list. The braces around styleName make the test look for a
// whole list item.
std::string InDesignAdapter::unusedStylesScript() {
    return readScript("set usedNames to {}\n"
                      "repeat with s in stories of doc\n"
                      "\trepeat with p in paragraphs of s\n"
                      "\t\tset styleName to name of applied paragraph style of p as string\n"
                      "\t\tif usedNames does not contain {styleName} then set end of usedNames to styleName\n"
                      "\tend repeat\n"
                      "end repeat\n"
                      "repeat with ps in paragraph styles of doc\n"
                      "\tset styleName to name of ps as string\n"
                      "\tif styleName does not start with \"[\" and usedNames does not contain {styleName} then "
                      "set payload to payload & linefeed & styleName\n"
                      "end repeat\n");
}

// The limit is tested after a story is appended, so no story is cut: with stories of 70000, 60000
// and 5000 characters the total is 130000 after the second, and the third is left out.
std::string InDesignAdapter::namesTextScript() {
    return readScript("set total to 0\n"
                      "repeat with s in stories of doc\n"
                      "\tset storyText to contents of s as string\n"
                      "\tset payload to payload & linefeed & storyText\n"
                      "\tset total to total + (length of storyText)\n"
                      "\tif total > 120000 then exit repeat\n"
                      "end repeat\n");
}

Turn InDesignAdapter::missingLinks(const Intent&, const HostContext& context, const Hosts& hosts) {
    return read(missingLinksScript(), hosts.applications, [&](const std::string& text) {
        const auto names = rows(text);
        if (names.empty()) return Turn::answer("Every linked image is in place.", context.windowTitle.value_or(""));
        // The count covers all the names found, so it can be higher than the number of names
        // listed.
        return Turn::answer("I found " + plural(static_cast<std::int64_t>(names.size()), "image") + " with missing links.", list(names, 12));
    });
}

Turn InDesignAdapter::unusedStyles(const Intent&, const HostContext&, const Hosts& hosts) {
    return read(unusedStylesScript(), hosts.applications, [](const std::string& text) {
        const auto names = rows(text);
        if (names.empty()) return Turn::answer("Every paragraph style is in use.", "");
        const auto count = static_cast<std::int64_t>(names.size());
        return Turn::answer(plural(count, "paragraph style") + (count == 1 ? " isn't used" : " aren't used"), list(names, 8));
    });
}

Turn InDesignAdapter::fontProposal(std::string_view text) {
    const auto lines = Text::splitLineFeeds(text);
    const auto count = lines.empty() ? std::nullopt : Decimal::parse(lines[0]);
    // This test has to stand before lines[1] and lines[2] are read. An empty text fails here too,
    // because its count was left unset without touching lines[0].
    if (lines.size() < 3 || !count) return Turn::failure("InDesign didn't return a font count.");
    const std::string source(lines[1]), target(lines[2]);
    if (*count < 1) return Turn::answer("No text is set in " + source + ".", "");
    return proposal("I found " + plural(*count, "text range") + " in " + source + ".", changeLine(*count, "text change", source + " → " + target),
                    source, "font", JSONBox::encodeOrEmpty(FontPayload{.from = source, .to = target, .count = *count}));
}

}  // namespace kestrune
