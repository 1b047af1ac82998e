/*
 * Builds five tables of requests, each row holding the attached application, the text typed and
 * the whole result expected, wording included. answer and refusal make the two kinds of result;
 * entry lists its rows with a host each, while the other tables give one host to attachedTo, which
 * spreads it over their cases. Each table is made on its first call, kept for the rest of the
 * program and handed out by const reference, so its callers share it. The rows also settle which
 * rule wins when a request fits several.
 */
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"
#include "core/model/intent.h"

// Typed requests with what the deterministic planner must answer for each, one table per step of
// the plan: the entry (empty, vague, text share, target application, writing) and the four
// application families. The planner's tests check every row; its benchmark plans the same requests.
namespace kestrune::PlannerRequests {

// The tables fill this by position, so the order of the fields matters: `host` first, `expected`
// last.
struct Row {
    HostKind host;
    // Separate from `host` because one kind can cover several applications: `writing` appears with
    // Pages and with TextEdit. A refusal quotes this name as given, as in "Kestrune is attached to
    // Glyphs 3.", whereas "a Glyphs action" or "a writing action" is a fixed wording for the kind.
    std::string appName;
    // The raw text, before trimming or any change of case; some rows hold only white space or
    // bytes that are not UTF-8, so it must not be tidied.
    std::string request;
    PlanResult expected;
};

// Values are text even when they are numbers, so 30% is expected as "30". The map sorts its keys,
// so the order in which a row lists its arguments does not matter, but a key left out or added
// makes a different result.
inline PlanResult answer(std::string tool, std::map<std::string, std::string> arguments, std::string thinking) {
    return PlanResult{Intent{std::move(tool), std::move(arguments), std::move(thinking)}};
}

// The sentence is the complete text with its example, so a change of wording in the planner needs
// the same change in each row that expects it.
inline PlanResult refusal(std::string sentence) {
    return PlanResult{PlanResult::Failure{std::move(sentence)}};
}

// The requests, each with what it must plan, as typed into one attached application.
inline std::vector<Row> attachedTo(HostKind host, const std::string& appName,
                                   const std::vector<std::pair<std::string, PlanResult>>& cases) {
    std::vector<Row> rows;
    // Rows come out in the order of `cases`, each with its own copies, so they do not depend on
    // the temporary list.
    for (const auto& [request, expected] : cases) rows.push_back({host, appName, request, expected});
    return rows;
}

// The rows follow the order of the checks. A blank request is refused first, in InDesign as in
// Finder. A vague one is refused next, unless it names a change: "Clean up this document" is
// vague, but "Clean up the italic captions" goes on to the caption rule, which asks for a size. A
// share such as 30% comes before the search for a target, so in Finder it gets the sentence naming
// three applications. After that the words choose an application, and one other than the attached
// one leads to a refusal that names both.
inline const std::vector<Row>& entry() {
    using enum HostKind;
    // In this body the bare names `indesign`, `finder`, `glyphs` and `keynote` are values of
    // HostKind and hide the table functions of the same names. Matching by substring explains odd
    // rows: "Mute the player" is sent to InDesign because "player" holds "layer". In the last rows
    // a \x escape takes in every hex digit after it: "\xFFLos" works since L is not one, but a
    // word starting with a to f would need a separate literal.
    static const std::vector<Row> rows = {
        // Nothing to plan.
        {indesign, "Adobe InDesign 2025", "", refusal("Type what you want changed.")},
        {finder, "Finder", " \n\t\r\n ", refusal("Type what you want changed.")},
        // Vagueness is judged after normalization, and any named change ends it.
        {indesign, "Adobe InDesign 2025", "Clean up this document",
         refusal("That could mean several different edits. Name the change. For example: make every person's name italic.")},
        {finder, "Finder", "CLEAN   UP",
         refusal("That could mean several different edits. Name the change. For example: make every person's name italic.")},
        {indesign, "Adobe InDesign 2025", "Tidy the layers",
         refusal("That could mean several different edits. Name the change. For example: make every person's name italic.")},
        {indesign, "Adobe InDesign 2025", "Clean up the italic captions",
         refusal("Say the size. For example: make every caption 8 pt.")},
        // "empty" holds "pt", so this is not vague; it names no application either.
        {indesign, "Adobe InDesign 2025", "Clean up the empty frames",
         refusal("Kestrune doesn't have an InDesign action for that yet.")},
        // A share of the text, by host.
        {writing, "Pages", "Make the last 30% italic",
         answer("writing.styleShare", {{"style", "Italic"}, {"percent", "30"}, {"side", "end"}}, "Measuring the text…")},
        {indesign, "Adobe InDesign 2025", "Make the first half of the text bold, 50 percent",
         answer("indesign.styleShare", {{"style", "Bold"}, {"percent", "50"}, {"side", "start"}}, "Measuring the text…")},
        {finder, "Finder", "Make the last 30% italic",
         refusal("This works in InDesign, Pages, or TextEdit. Kestrune is attached to Finder.")},
        {other, "Notes", "Make 20% bold", refusal("This works in InDesign, Pages, or TextEdit. Kestrune is attached to Notes.")},
        // The target table, its substring traps, and the sentence for each application it names.
        {indesign, "Adobe InDesign 2025", "Fix the sidebearings",
         refusal("This command works in Glyphs. Kestrune is attached to Adobe InDesign 2025.")},
        {finder, "Finder", "Please update everything", refusal("This command works in InDesign. Kestrune is attached to Finder.")},
        {indesign, "Adobe InDesign 2025", "Please update everything",
         refusal("Kestrune doesn't have an InDesign action for that yet.")},
        {glyphs, "Glyphs 3", "Mute the player", refusal("This command works in InDesign. Kestrune is attached to Glyphs 3.")},
        {photoshop, "Adobe Photoshop 2025", "Make the text bold",
         refusal("This command works in InDesign. Kestrune is attached to Adobe Photoshop 2025.")},
        {keynote, "Keynote", "Combine these PDFs", refusal("This command works in Finder. Kestrune is attached to Keynote.")},
        {indesign, "Adobe InDesign 2025", "Write an essay about tides",
         refusal("This command works in Pages or TextEdit. Kestrune is attached to Adobe InDesign 2025.")},
        {writing, "Pages", "Move the footer down", refusal("This command works in Keynote. Kestrune is attached to Pages.")},
        // "essay" comes before "glyph", and "glyph" before "layer".
        {glyphs, "Glyphs 3", "Write an essay about glyph layers",
         refusal("This command works in Pages or TextEdit. Kestrune is attached to Glyphs 3.")},
        {glyphs, "Glyphs 3", "Put the glyph layers in order", refusal("Kestrune doesn't have a Glyphs action for that yet.")},
        // No keyword of the table: the attached application's own sentence.
        {glyphs, "Glyphs 3", "Say hello", refusal("Kestrune doesn't have a Glyphs action for that yet.")},
        {indesign, "Adobe InDesign 2025", "Find text under 7 pt", refusal("Kestrune doesn't have an InDesign action for that yet.")},
        {photoshop, "Adobe Photoshop 2025", "Say hello", refusal("Kestrune doesn't have a Photoshop action for that yet.")},
        {finder, "Finder", "Say hello", refusal("Kestrune doesn't have a Finder action for that yet.")},
        {writing, "TextEdit", "Say hello", refusal("Kestrune doesn't have a writing action for that yet.")},
        {keynote, "Keynote", "Say hello", refusal("Kestrune doesn't have a Keynote action for that yet.")},
        {browser, "Google Chrome", "Say hello",
         refusal("Kestrune is attached to Google Chrome, and it doesn't have an action for that yet.")},
        {other, "Notes", "Say hello", refusal("Kestrune is attached to Notes, and it doesn't have an action for that yet.")},
        // Writing: the topic, or the empty text when there is none.
        {writing, "Pages", "  Write an essay about tides.\n",
         answer("writing.compose", {{"topic", "tides"}}, "Reading the type in this document…")},
        {writing, "TextEdit", "Write an essay on baking bread with line breaks.",
         answer("writing.compose", {{"topic", "baking bread"}}, "Reading the type in this document…")},
        {writing, "TextEdit", "Write an essay", answer("writing.compose", {{"topic", ""}}, "Reading the type in this document…")},
        // Text that is not UTF-8 is planned like any other.
        {indesign, "Adobe InDesign 2025", "\xFF make \xC0 bold", refusal("Put the words in quotes. For example: make “Los Angeles” bold.")},
        {indesign, "Adobe InDesign 2025", "make \"\xFFLos\" bold", answer("indesign.bold", {{"find", "\xFFLos"}}, "Searching the document…")},
    };
    return rows;
}

// A baseline change gives the number now, the number wanted and "eq"; a search leaves out `to`. So
// "change baselines under 3 to 0" expects "eq" with 3, while a search for baselines below -5
// expects "below" with -5. The words decide which number is which, not their order: "Set the
// baseline to 0 where it is -12" gives the value -12 and the target 0.
inline const std::vector<Row>& glyphs() {
    // The lambda runs once, during the first call, so the helpers below exist only while the table
    // is built. The host is written HostKind::glyphs because the bare name here means this
    // function.
    static const std::vector<Row> rows = [] {
        // Baseline answers share their tool and `thinking` text; only the arguments differ.
        // Numbers keep their decimals as text, and a search that names no number expects 0.
        const auto baseline = [](std::map<std::string, std::string> arguments) {
            return answer("glyphs.baseline", std::move(arguments), "Inspecting baselines…");
        };
        // The reference is the word after "match", in capitals or not, with dots at its end
        // dropped: "MATCH a.ss01." gives a.ss01, its inner dot kept, and "..." leaves nothing, so
        // H stands in.
        const auto sidebearings = [](std::string reference) {
            return answer("glyphs.sidebearings", {{"reference", std::move(reference)}}, "Inspecting sidebearings…");
        };
        // Shared by three rows that pin down the choice. "inconsistent" wins over "match n"; with
        // neither word, "Find" and "Which" compare, while "fix sidebearings" gets a reference.
        const auto inconsistent = answer("glyphs.inconsistentSidebearings", {}, "Comparing sidebearings…");
        return attachedTo(HostKind::glyphs, "Glyphs 3", {
            // Baselines: a change with both numbers, the minus sign and the arrow read as "-" and " to ".
            {"Change the baseline from \u22121 to 0", baseline({{"compare", "eq"}, {"value", "-1"}, {"to", "0"}})},
            {"change the baseline \u20131.5 \u2192 0", baseline({{"compare", "eq"}, {"value", "-1.5"}, {"to", "0"}})},
            {"Change the baseline \u20142 into 4", baseline({{"compare", "eq"}, {"value", "-2"}, {"to", "4"}})},
            {"Set the baseline to 0 where it is \u221212", baseline({{"compare", "eq"}, {"value", "-12"}, {"to", "0"}})},
            // A change words "below" as the number to change, not as a filter.
            {"change baselines under 3 to 0", baseline({{"compare", "eq"}, {"value", "3"}, {"to", "0"}})},
            {"Make the baseline 0", refusal("Say which baseline should change. For example: change \u22121 to 0.")},
            {"Update the baselines", refusal("Say which baseline should change. For example: change \u22121 to 0.")},
            // Without a change: below a number, equal to a number, or 0.
            {"Show glyphs with baseline below \u22125", baseline({{"compare", "below"}, {"value", "-5"}})},
            {"list glyphs with a baseline less than 2.5", baseline({{"compare", "below"}, {"value", "2.5"}})},
            {"Check glyph baselines", baseline({{"compare", "eq"}, {"value", "0"}})},
            {"Which glyphs sit on baseline -3?", baseline({{"compare", "eq"}, {"value", "-3"}})},
            // Sidebearings: comparing, or matching a reference glyph (H by default).
            {"Find sidebearings", inconsistent},
            {"Which sidebearings are off", inconsistent},
            {"fix inconsistent sidebearings to match n", inconsistent},
            {"find sidebearings that match n", sidebearings("n")},
            {"fix sidebearings", sidebearings("H")},
            {"Set the sidebearings to MATCH a.ss01.", sidebearings("a.ss01")},
            {"Fix sidebearings to match ...", sidebearings("H")},
            {"Add missing anchors", answer("glyphs.missingAnchors", {}, "Inspecting anchors…")},
            // Renaming needs a pattern that holds {name}.
            {"Rename glyphs to {name}.ss01", answer("glyphs.rename", {{"pattern", "{name}.ss01"}}, "Inspecting glyph names…")},
            {"Rename glyphs to \u201C {name} alt \u201D please",
             answer("glyphs.rename", {{"pattern", "{name} alt"}}, "Inspecting glyph names…")},
            {"Rename glyphs with a suffix", refusal("Include a pattern that uses {name}. For example: {name}.ss01")},
            {"Add a glyph", refusal("Kestrune doesn't have a Glyphs action for that yet.")},
        });
    }();
    return rows;
}

// The numbers in the comments give the order in which the rules are tried, and the first that fits
// decides, even by refusing: "Make the captions bold" stops at 16 for want of a size and never
// reaches 17. Some rules step aside instead: "Apply a paragraph style" has no text to style, so 11
// passes it to 12, and "Replace the captions with 9 pt type" lacks two quoted texts, so 15 passes
// it to 16.
inline const std::vector<Row>& indesign() {
    static const std::vector<Row> rows = [] {
        // Straight, curly and single quotes all mark a text. Spaces just inside them are dropped
        // in the bold rule, so " Los Angeles " is searched as Los Angeles. Sizes lose their unit:
        // 7.5 points gives "7.5", but a number in words is refused. Two quoted texts mean a text
        // replacement for colour and color, but a font replacement for Helvetica and Arial. In the
        // font rows "it" and "them" stand for a font named earlier in the request, so "Replace it
        // with Georgia", which names none, is refused.
        return attachedTo(HostKind::indesign, "Adobe InDesign 2025", {
            // 1: placing images needs a folder; a quoted one is kept as written.
            {"Import the photos from \"/Volumes/Shoot/Day 1\" please",
             answer("indesign.placeImages", {{"folder", "/Volumes/Shoot/Day 1"}}, "Reading the folder…")},
            {"Place the images",
             refusal("Name the folder. For example: place the images from \"~/Pictures/Shoot\" into this document.")},
            {"Place the images from \"Shoot\"",
             refusal("Name the folder. For example: place the images from \"~/Pictures/Shoot\" into this document.")},
            // 2 and 3: missing links, and small text with its size in any of its units.
            {"Show missing images", answer("indesign.missingLinks", {}, "Inspecting links…")},
            {"Find text under 7 pt in InDesign", answer("indesign.smallText", {{"size", "7"}}, "Measuring type sizes…")},
            {"Find text smaller than 7.5 points", answer("indesign.smallText", {{"size", "7.5"}}, "Measuring type sizes…")},
            {"Find type smaller than seven points", refusal("Say the size. For example: find text smaller than 7 pt.")},
            // 4 to 9: the rules without a value.
            {"Remove the parentheses", answer("indesign.parentheses", {}, "Looking for parentheses…")},
            {"Round prices to whole dollars", answer("indesign.prices", {}, "Looking for prices…")},
            {"Fix inconsistent formatting", answer("indesign.inconsistent", {}, "Comparing formatting…")},
            {"Make the images the same width", answer("indesign.imageWidth", {}, "Measuring the selection…")},
            {"Move the photos to a new layer", answer("indesign.imagesToLayer", {}, "Reading the images…")},
            {"Put the text frames on their own layer", answer("indesign.textToLayer", {}, "Reading the text frames…")},
            // 10: renaming a style takes two quoted names.
            {"Rename paragraph style \u201CCaption\u201D to 'Credit'",
             answer("indesign.renameStyle", {{"from", "Caption"}, {"to", "Credit"}}, "Reading paragraph styles…")},
            {"Rename the caption style",
             refusal("Name the style and what it should be called. For example: rename paragraph style \"Caption\" to \"Credit\".")},
            // 11: applying a style; without a text to style the walk goes on (here to 12).
            {"Apply the Emphasis character style to every occurrence of Kestrune",
             answer("indesign.applyStyle", {{"find", "Kestrune"}, {"style", "Emphasis"}, {"kind", "character"}},
                    "Looking up the style…")},
            {"Apply the \"Pull Quote\" paragraph style to \"Summer\"",
             answer("indesign.applyStyle", {{"find", "Summer"}, {"style", "Pull Quote"}, {"kind", "paragraph"}},
                    "Looking up the style…")},
            {"Apply a paragraph style", answer("indesign.unusedStyles", {}, "Inspecting paragraph styles…")},
            // 13: photo credits in captions need a size.
            {"Set photo captions to 8 pt", answer("indesign.captionCredit", {{"size", "8"}}, "Inspecting captions…")},
            {"Make the photo credit captions smaller",
             refusal("Say the size. For example: change photographer credits to 8 pt.")},
            // 14: dates, italic when asked, else bold.
            {"Make every date bold", answer("indesign.dates", {{"style", "Bold"}}, "Looking for dates…")},
            {"Italicize the dates", answer("indesign.dates", {{"style", "Italic"}}, "Looking for dates…")},
            // 15: two quoted texts replace each other unless a font is named; without them the walk goes on.
            {"Replace \"colour\" with \u201Ccolor\u201D",
             answer("indesign.replaceText", {{"find", "colour"}, {"replacement", "color"}}, "Searching the document…")},
            {"Change \"Ltd\" with \"Inc\" in the InDesign file",
             answer("indesign.replaceText", {{"find", "Ltd"}, {"replacement", "Inc"}}, "Searching the document…")},
            {"Replace \"Helvetica\" with \"Arial\"",
             answer("indesign.replaceFont", {{"from", "Helvetica"}, {"to", "Arial"}}, "Inspecting fonts…")},
            {"Replace the captions with 9 pt type", answer("indesign.captions", {{"size", "9"}}, "Inspecting captions…")},
            // 16 comes before 17: captions need a size even when they should turn bold.
            {"Make every caption 8 pt", answer("indesign.captions", {{"size", "8"}}, "Inspecting captions…")},
            {"Make the captions bold", refusal("Say the size. For example: make every caption 8 pt.")},
            // 17 and 18.
            {"make \u201C Los Angeles \u201D bold", answer("indesign.bold", {{"find", "Los Angeles"}}, "Searching the document…")},
            {"Make the headline bold", refusal("Put the words in quotes. For example: make “Los Angeles” bold.")},
            {"Italicize every person\u2019s name", answer("indesign.italicizeNames", {}, "Looking for names…")},
            // 19: fonts, with their suffixes dropped and pronouns looked up.
            {"Replace Helvetica with Arial everywhere",
             answer("indesign.replaceFont", {{"from", "Helvetica"}, {"to", "Arial"}}, "Inspecting fonts…")},
            {"Replace every use of Arial with Georgia in this document.",
             answer("indesign.replaceFont", {{"from", "Arial"}, {"to", "Georgia"}}, "Inspecting fonts…")},
            {"Replace all Helvetica with \u201CAvenir Next\u201D.",
             answer("indesign.replaceFont", {{"from", "Helvetica"}, {"to", "Avenir Next"}}, "Inspecting fonts…")},
            {"Find the uses of Helvetica Neue and replace them with Inter.",
             answer("indesign.replaceFont", {{"from", "Helvetica Neue"}, {"to", "Inter"}}, "Inspecting fonts…")},
            {"Helvetica looks dated, replace it with Futura",
             answer("indesign.replaceFont", {{"from", "Helvetica"}, {"to", "Futura"}}, "Inspecting fonts…")},
            {"Replace it with Georgia", refusal("Say which font to replace, and what to replace it with.")},
            {"Swap Arial for Georgia", refusal("Say which font to replace, and what to replace it with.")},
            {"Resize the InDesign document", refusal("Kestrune doesn't have an InDesign action for that yet.")},
        });
    }();
    return rows;
}

// Rules overlap here too: "Make one PDF from these images in order" joins the images, but with
// "into a folder" added it becomes a collection in the default folder PDFs. Renaming by artist and
// by number expect the same answer, with no arguments. A width is taken as digits from 1200px and
// 800 px alike; without one, 2000 is expected.
inline const std::vector<Row>& finder() {
    static const std::vector<Row> rows = [] {
        // The same tool serves requests for PDFs and for "these files". A quoted folder name keeps
        // its spaces, so " Drafts " stays as typed, unlike the text in the InDesign bold rows; an
        // unquoted one runs to the comma and is trimmed, so "Tax 2024 , thanks" gives Tax 2024.
        const auto collect = [](std::string folder) {
            return answer("finder.collectPDFs", {{"folder", std::move(folder)}}, "Inspecting PDFs…");
        };
        return attachedTo(HostKind::finder, "Finder", {
            {"Organize these files", answer("finder.organize", {}, "Reading the selection…")},
            {"Rename the songs by artist", answer("finder.rename", {}, "Reading file names…")},
            {"Rename these files by number", answer("finder.rename", {}, "Reading file names…")},
            {"Resize the images", answer("finder.resize", {{"width", "2000"}}, "Inspecting images…")},
            {"Resize to 1200px", answer("finder.resize", {{"width", "1200"}}, "Inspecting images…")},
            {"Make these images 800 px wide", answer("finder.resize", {{"width", "800"}}, "Inspecting images…")},
            {"Combine these PDFs", answer("finder.combinePDFs", {}, "Inspecting PDFs…")},
            {"Make one PDF from these images in order", answer("finder.imagesToPDF", {}, "Inspecting images…")},
            {"Make one PDF from these images in order into a folder", collect("PDFs")},
            {"Put the PDFs into a folder called \u201CInvoices\u201D", collect("Invoices")},
            {"Move these files into a folder called \" Drafts \"", collect(" Drafts ")},
            {"Collect the pdfs in a folder called Tax 2024 , thanks", collect("Tax 2024")},
            {"Show the files", refusal("Kestrune doesn't have a Finder action for that yet.")},
        });
    }();
    return rows;
}

// The footer rule needs its text in quotes, and a quoted blank counts as none, so ' ' gets the
// same refusal as a request without quotes. Only the text is passed on: "into the margin" and "up"
// lead to the same tool, with no direction among the arguments. A long dash inside the quotes is
// kept, whereas the baseline rows read a dash before a number as a minus sign.
inline const std::vector<Row>& keynote() {
    static const std::vector<Row> rows = [] {
        return attachedTo(HostKind::keynote, "Keynote", {
            {"Move the footer into the margin",
             refusal("Put the footer text in quotes. For example: move the footer \"Draft\" into the margin.")},
            {"Move the footer ' ' into the margin",
             refusal("Put the footer text in quotes. For example: move the footer \"Draft\" into the margin.")},
            {"Move the footer 'Draft 3' into the margin",
             answer("keynote.moveFooter", {{"text", "Draft 3"}}, "Reading the slides…")},
            {"Move the footer \u201CQ3 \u2014 Confidential\u201D up",
             answer("keynote.moveFooter", {{"text", "Q3 \u2014 Confidential"}}, "Reading the slides…")},
            {"Add slide numbers in Keynote", refusal("Kestrune doesn't have a Keynote action for that yet.")},
        });
    }();
    return rows;
}

}  // namespace kestrune::PlannerRequests
