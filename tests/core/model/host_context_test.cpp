/*
 * Covers how a bundle identifier and an application name are turned into a HostKind, and how that
 * kind and the rest of the context are written out. make calls on the name and bundle rules only
 * when the caller passes no kind; the other fields start empty and are filled in afterwards.
 * contextObject then turns whatever is present at the time of the call into JSON, using the same
 * raw kind strings that hostKindFromRaw reads back.
 */
#include "core/model/host_context.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// The order of the rules is part of the result, so moving one can change the kind of an
// application that satisfies two. Rows with the bundle com.example.x let the name decide alone,
// and rows with an empty name do the same for the bundle.
TEST(HostContextTest, KindFollowsTheFirstRuleThatHolds) {
    struct Case { std::string_view bundle, name; HostKind kind; };
    const Case cases[] = {
        {"com.apple.finder", "Finder", HostKind::finder},
        {"COM.Apple.Finder", "Files", HostKind::finder},             // the bundle is lower-cased first
        {"", "finder", HostKind::finder},
        {"com.example.app", "Finder Helper", HostKind::other},       // the Finder name rule is equality
        {"com.example.x", "GLYPHS 3", HostKind::glyphs},             // the name prefix, any letter case
        {"com.apple.iWork.Keynote", "Glyphs", HostKind::glyphs},     // rule 1 before rule 5
        {"com.example.x", "Open Glyphs", HostKind::other},           // Glyphs after other words
        {"com.example.GlyphsApp3", "", HostKind::glyphs},            // bundle: any substring
        {"com.adobe.InDesign", "", HostKind::indesign},
        {"com.example.x", "Adobe InDesign 2025", HostKind::indesign},
        {"com.adobe.Photoshop", "Adobe Photoshop", HostKind::photoshop},
        {"com.apple.iWork.Keynote", "Pages", HostKind::keynote},     // rule 5 before rule 7
        {"com.apple.TextEdit", "TextEdit", HostKind::writing},
        {"com.apple.iWork.Pages", "", HostKind::writing},
        {"com.example.x", "Pages", HostKind::writing},
        {"com.example.x", "My Pages Tool", HostKind::other},         // the Pages name rule is equality
        {"com.google.Chrome", "Google Chrome", HostKind::browser},
        {"com.example.x", "Archive Utility", HostKind::browser},     // "arc" anywhere
        {"com.example.knowledge", "Notes", HostKind::browser},       // "edge" anywhere
        {"company.thebrowser.Browser", "Arc", HostKind::browser},
        {"org.mozilla.firefox", "", HostKind::browser},
        {"com.apple.Safari", "Safari", HostKind::browser},
        {"com.example.x", "Vivaldi", HostKind::browser},
        {"com.apple.mail", "Mail", HostKind::other},
        {"", "", HostKind::other},
    };
    for (const auto& c : cases) {
        // The quotes keep an empty bundle or name visible in a failure message.
        SCOPED_TRACE(testing::Message() << '"' << c.bundle << "\" / \"" << c.name << '"');
        EXPECT_EQ(HostContext::kindOf(c.bundle, c.name), c.kind);
    }
}

TEST(HostContextTest, MakeDerivesTheKindOnlyWhenNoneIsGiven) {
    // The upper-case INDESIGN matches only through the lower-cased comparison, so this row shows
    // that the comparison works on a copy and the stored identifier keeps its case.
    const auto derived = HostContext::make("com.adobe.INDESIGN.app", "Design");
    EXPECT_EQ(derived.kind, HostKind::indesign);
    EXPECT_EQ(derived.bundleID, "com.adobe.INDESIGN.app");  // stored unchanged, not lower-cased
    EXPECT_EQ(derived.appName, "Design");
    EXPECT_FALSE(derived.windowTitle);
    EXPECT_TRUE(derived.finderPaths.empty());
    EXPECT_FALSE(derived.bridgeAvailable);

    // The bundle alone would give indesign. The explicit finder wins, so the rules are not applied
    // over a kind the caller already knows.
    const auto given = HostContext::make("com.adobe.InDesign", "  InDesign ", HostKind::finder);
    EXPECT_EQ(given.kind, HostKind::finder);
    EXPECT_EQ(given.appName, "  InDesign ");  // nothing is trimmed
}

TEST(HostContextTest, RawValuesAndDisplayNames) {
    struct Case { HostKind kind; std::string_view raw, display; };
    const Case cases[] = {
        {HostKind::glyphs, "glyphs", "Glyphs"},           {HostKind::indesign, "indesign", "InDesign"},
        {HostKind::photoshop, "photoshop", "Photoshop"},  {HostKind::finder, "finder", "Finder"},
        {HostKind::writing, "writing", "Pages or TextEdit"}, {HostKind::browser, "browser", "the browser"},
        {HostKind::keynote, "keynote", "Keynote"},        {HostKind::other, "other", "this application"},
    };
    // Each kind goes both ways, as plain text and as JSON. JSON carries the raw value and not the
    // display name, so changing a raw value would make kinds written earlier unreadable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(displayName(c.kind), c.display);
        EXPECT_EQ(hostKindFromRaw(c.raw), c.kind);
        EXPECT_EQ(nlohmann::json(c.kind), c.raw);
        EXPECT_EQ(nlohmann::json(c.raw).get<HostKind>(), c.kind);
    }
    EXPECT_EQ(hostKindFromRaw("Finder"), std::nullopt);  // exact match only, no default kind
    EXPECT_EQ(hostKindFromRaw(""), std::nullopt);
    // The JSON library's own enum macro turns an unknown string into its first entry. Here an
    // unknown string or a number throws instead, so a bad kind can't pass for a real one.
    EXPECT_THROW(nlohmann::json("Finder").get<HostKind>(), KestruneError);
    EXPECT_THROW(nlohmann::json(3).get<HostKind>(), KestruneError);
}

TEST(HostContextTest, ContextObjectCarriesPresentFieldsButNeverTheDocumentText) {
    auto context = HostContext::make("com.apple.finder", "Finder");
    // Comparing the whole text shows which six keys are written even when nothing is filled in:
    // the two names, the kind, the flag and both lists, which appear as []. Unset optional fields
    // leave no key at all, not a null.
    EXPECT_EQ(JSONBox::encodeJson(context.contextObject()),
              R"({"appName":"Finder","bridgeAvailable":false,"bundleID":"com.apple.finder","finderPaths":[],)"
              R"("kind":"finder","selectedGlyphs":[]})");

    context.windowTitle = "Downloads";
    context.focus = "list";
    context.selectedText = "";
    context.finderPaths = {"/Users/a/x.txt", "/Users/a/y.txt"};
    context.finderDirectory = "/Users/a";
    context.glyphsFamily = "Serif";
    context.glyphsMaster = "Bold";
    context.glyphCount = 412;
    context.selectedGlyphs = {"a", "b"};
    context.bridgeAvailable = true;
    // Set on purpose, so that the missing key below proves the text is withheld and not just
    // absent.
    context.documentText = "private words";
    context.session = "earlier";
    context.linked = "notes";
    context.documentPath = "/Users/a/doc.pages";
    context.selectionSummary = "2 items";
    const auto object = context.contextObject();
    EXPECT_FALSE(object.contains("documentText"));
    // The six keys from above plus eleven optional fields set here make 17. A new context field
    // that is filled in and written changes this count, so adding one calls for a decision on
    // whether it belongs in the object.
    EXPECT_EQ(object.size(), 17u);
    EXPECT_EQ(object.at("glyphCount"), 412);
    EXPECT_EQ(object.at("selectedText"), "");  // present but empty is still present
    EXPECT_EQ(object.at("bridgeAvailable"), true);
    // A braced list of plain strings becomes a JSON array; only a list of key and value pairs
    // would become an object.
    EXPECT_EQ(object.at("finderPaths"), nlohmann::json({"/Users/a/x.txt", "/Users/a/y.txt"}));
    EXPECT_EQ(object.at("selectionSummary"), "2 items");
}

}  // namespace
}  // namespace kestrune
