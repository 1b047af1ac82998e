#include "core/indesign/indesign_finds.h"

#include <algorithm>
#include <functional>
#include <set>
#include <variant>

#include "core/access/osa.h"
#include "core/access/script_reply.h"
#include "core/adapters/writing/writing_document.h"
#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_reads.h"
#include "core/model/count_text.h"
#include "core/model/date_finder.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/name_finder.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::size_t previewLines = 12;
constexpr std::string_view unitSeparator = "\x1f";

std::int64_t countOfSize(std::size_t size) {
    return static_cast<std::int64_t>(size);
}

// The first items, one a line: a preview lists no more than a dozen.
std::string firstLines(const std::vector<std::string>& items) {
    const auto shown = std::min(items.size(), previewLines);
    return Text::join({items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown)}, "\n");
}

// For each phrase of the list in turn: a case-sensitive search for the phrase (whole words only
// when asked) into hits, and `step` over them. The preferences are reset after the last phrase as
// well, so that none of the search is left behind for the user.
std::string phrasesSearch(const std::vector<std::string>& phrases, bool wholeWord, std::string_view step) {
    return "set phraseList to " + appleQuotedList(phrases) + "\n"
           "repeat with thePhrase in phraseList\n" +
           indentedScript(InDesignAdapter::searchHitsWith("text", "set find what of find text preferences to (contents of thePhrase)\n"
                                                                  "set whole word of find text preferences to " +
                                                                      std::string(wholeWord ? "true" : "false") + "\n"
                                                                      "set case sensitive of find text preferences to true\n") +
                              std::string(step),
                          1) +
           "\nend repeat\n" + InDesignAdapter::searchReset("text");
}

// A count proposal's turn from the count: the answer for nothing found below 1, else the plan.
using CountTurn = std::function<Turn(std::int64_t count)>;

Turn countProposal(std::string_view kind, std::string_view findWhat, InDesignAdapter::LetterCase letterCase, const InDesignAdapter::Hosts& hosts,
                   const CountTurn& turn) {
    return InDesignAdapter::read(InDesignAdapter::countScript(kind, findWhat, letterCase), hosts.applications,
                                 [&](const std::string& text) { return turn(InDesignAdapter::countOf(text)); });
}

}  // namespace

Turn InDesignAdapter::previewNames(const Intent&, const HostContext&, const Hosts& hosts) {
    return read(namesTextScript(), hosts.applications, [&](const std::string& text) { return nameProposal(text, hosts); });
}

Turn InDesignAdapter::nameProposal(std::string_view text, const Hosts& hosts) {
    auto names = NameFinder::people(text);
    if (names.empty()) return Turn::answer("Kestrune didn't find personal names in this document.", "It looks for consecutive capitalized words.");
    const auto nameCount = countOfSize(names.size());

    // Where the names stand is extra: a location that fails still leaves the names to propose.
    auto located = runScript(nameLocationScript(names), readTimeout, hosts.applications);
    const auto hits = std::holds_alternative<std::string>(located) ? rows(ScriptReply::data(std::get<std::string>(located)))
                                                                   : std::vector<std::string>{};
    std::int64_t changes = 0;
    std::set<std::string> pages;
    if (hits.empty()) {
        // Without hits the names' whole-word occurrences in the text read stand in for them.
        changes = std::max(nameCount, countOfSize(NameFinder::occurrences(names, text)));
    } else {
        for (const auto& hit : hits) {
            const auto fields = Text::split(hit, unitSeparator);
            if (fields.size() >= 2 && fields[1] != "?") pages.insert(fields[1]);
        }
        changes = std::max(nameCount, countOfSize(hits.size()));
    }
    auto title = plural(changes, "change");
    if (!pages.empty()) title += " across " + plural(countOfSize(pages.size()), "page");
    auto preview = firstLines(names);
    return proposal(title + ".", "Regular → Italic", std::move(preview), "italicize", JSONBox::encodeOrEmpty(NamePayload{std::move(names)}),
                    changes);
}

std::string InDesignAdapter::nameLocationScript(const std::vector<std::string>& names) {
    // A hit in overset text or on the pasteboard has no frame or no page: it is still a hit, on "?".
    return readScript("set sep to character id 31\n" +
                      phrasesSearch(names, true,
                                    "repeat with h in hits\n"
                                    "\tset pageName to \"?\"\n"
                                    "\ttry\n"
                                    "\t\tset hitFrames to parent text frames of h\n"
                                    "\t\tif (count of hitFrames) > 0 then set pageName to (name of parent page of (item 1 of hitFrames)) as string\n"
                                    "\tend try\n"
                                    "\tset payload to payload & linefeed & (contents of thePhrase) & sep & pageName\n"
                                    "end repeat\n"));
}

std::string InDesignAdapter::countScript(std::string_view kind, std::string_view findWhat, LetterCase letterCase) {
    return documentScript(searchHits(kind, findWhat, letterCase) + "set hitCount to count of hits\n" + searchReset(kind) +
                          "return \"OK\" & linefeed & hitCount\n");
}

std::int64_t InDesignAdapter::countOf(std::string_view text) {
    return Decimal::parse(Text::trim(text)).value_or(0);
}

Turn InDesignAdapter::phraseProposal(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto phrase = Text::trim(WritingAdapter::argument(intent.arguments, "find"));
    if (phrase.empty()) return Turn::failure("Put the words in quotes. For example: make “Los Angeles” bold.");
    // Any letter case and inside longer words too: the change that follows makes bold what this counts.
    return countProposal("text", phrase, LetterCase::ignored, hosts, [&](std::int64_t count) {
        const auto quoted = "“" + phrase + "”";
        if (count < 1) return Turn::answer(quoted + " isn’t in this document.", "");
        return proposal("I found " + plural(count, "instance") + " of " + quoted + ".", changeLine(count, "text change", "Regular → Bold"), phrase,
                        "bold", JSONBox::encodeOrEmpty(PhrasePayload{phrase}));
    });
}

Turn InDesignAdapter::parenthesesProposal(const Intent&, const HostContext&, const Hosts& hosts) {
    return countProposal("grep", parenthesesPattern, LetterCase::unset, hosts, [](std::int64_t count) {
        if (count < 1) return Turn::answer("Nothing in this document is inside parentheses.", "");
        return proposal("I found " + plural(count, "parenthetical") + ".", changeLine(count, "text change", "Text in parentheses → Italic"), "",
                        "parentheses", "");
    });
}

Turn InDesignAdapter::pricesProposal(const Intent&, const HostContext&, const Hosts& hosts) {
    return countProposal("grep", pricesPattern, LetterCase::unset, hosts, [](std::int64_t count) {
        if (count < 1) return Turn::answer("No prices end in .00.", "");
        return proposal("I found " + plural(count, "price") + " ending in .00.", changeLine(count, "text change", ".00 → whole dollars"), "", "prices",
                        "");
    });
}

Turn InDesignAdapter::dateProposal(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto argument = intent.arguments.find("style");
    const std::string style = argument == intent.arguments.end() ? "Bold" : argument->second;
    return read(namesTextScript(), hosts.applications, [&](const std::string& text) {
        auto dates = DateFinder::dates(text);
        if (dates.empty()) return Turn::answer("No dates turned up in this document.", "Kestrune looks for month-and-year dates, such as March 3, 2024.");
        // A date written twice is one phrase of the plan and two changes.
        const auto changes = std::max(countOfSize(dates.size()), countOfSize(NameFinder::occurrences(dates, text)));
        auto preview = firstLines(dates);
        return proposal(plural(changes, "change") + ".", "Regular → " + style, std::move(preview), "dates",
                        JSONBox::encodeOrEmpty(StylePayload{std::move(dates), style}), changes);
    });
}

std::string InDesignAdapter::stylePhrasesScript(const std::vector<std::string>& phrases, std::string_view style, bool wholeWord) {
    return changeScript(phrasesSearch(phrases, wholeWord, styleEachHit(style)));
}

Turn InDesignAdapter::applyDates(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<StylePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    return mutate(stylePhrasesScript(payload->phrases, payload->style, false), plan, "italicize",
                  [&](std::int64_t landed) { return plural(landed, "date") + " set to " + payload->style; }, hosts.applications);
}

std::string InDesignAdapter::pricesUndoScript(const std::vector<std::string>& rows) {
    // The change shortened the prices from the last back to the first, so its rows run backwards
    // through each story, and each index holds only while the prices before it are whole again:
    // they are put back from the first forward.
    return rangeUndo({rows.rbegin(), rows.rend()},
                     "set storyID to item 1 of parts as integer\n"
                     "set startIndex to item 2 of parts as integer\n"
                     "set original to item 3 of parts\n"
                     "set span to (length of original) - 3\n"
                     "set targetStory to first story of doc whose id is storyID\n"
                     "set contents of (characters startIndex thru (startIndex + span - 1) of targetStory) to original\n"
                     "set changed to changed + 1\n");
}

Turn InDesignAdapter::restorePrices(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(pricesUndoScript(rows), record, hosts.applications);
}

}  // namespace kestrune
