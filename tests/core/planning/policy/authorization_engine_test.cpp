/*
 * Checks which skills may run and at what risk. The first tests pin the static side: the card held
 * for each registered skill, the rules that derive consistency and enforced risk from a card, and
 * the map from a plan's adapter and action to a skill. DecideTest then asks for whole decisions,
 * in which the skill must be registered, must not be switched off by the signed remote file, and
 * gets the greater of the claimed and the enforced risk. The fixture's key and temporary data
 * folder feed those switches.
 */
#include "core/planning/policy/authorization_engine.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/planning/policy/skill_registry.h"
#include "fakes/temp_data_home.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace kestrune {
namespace {

using AuthorizationEngine::Card;
using AuthorizationEngine::Decision;

TEST(AuthorizationEngineTest, CardsGiveEveryRegisteredSkillItsLevelAndEnforcedRisk) {
    // One card shared by a list of skills, with the risk that card should be enforced at.
    struct Group {
        std::vector<std::string> skills;
        Card card;
        Risk enforced;
    };
    // The values are risk, reversible, external side effect, confirmation floor and what the skill
    // works on. These skills change a document and yet count as safe, unlike the larger group
    // below.
    const Card lowDocument{Risk::safe, true, false, false, "document"};
    const Group groups[] = {
        {{"indesign.missingLinks", "indesign.unusedStyles", "indesign.captions", "indesign.italicizeNames",
          "indesign.bold", "indesign.parentheses", "indesign.smallText", "indesign.imageWidth", "indesign.prices",
          "indesign.inconsistent", "indesign.dates", "indesign.captionCredit", "indesign.applyStyle",
          "indesign.replaceText", "indesign.replaceFont", "indesign.styleShare", "indesign.fill",
          "indesign.placeImages", "indesign.program", "writing.compose", "writing.fill", "writing.write",
          "writing.styleShare", "writing.styleNames", "writing.edit", "glyphs.baseline", "glyphs.missingAnchors",
          "glyphs.sidebearings", "glyphs.inconsistentSidebearings", "glyphs.rename"},
         {Risk::document, true, false, false, "document"},
         Risk::document},
        {{"indesign.imagesToLayer", "indesign.textToLayer", "indesign.renameStyle", "keynote.moveFooter"},
         lowDocument,
         Risk::safe},
        {{"finder.rename", "finder.collectPDFs", "finder.combinePDFs", "finder.imagesToPDF", "finder.resize",
          "finder.organize"},
         {Risk::safe, true, false, false, "selection"},
         Risk::safe},
        {{"photoshop.edit"}, {Risk::destructive, true, false, true, "document"}, Risk::destructive},
    };
    const auto& cards = AuthorizationEngine::cards();
    std::set<std::string> expected;
    for (const auto& group : groups) {
        for (const auto& skill : group.skills) {
            SCOPED_TRACE(skill);
            expected.insert(skill);
            const auto found = cards.find(skill);
            // This must be an ASSERT: the next lines read through the iterator, which would be
            // invalid if it were the end. A missing card therefore stops the whole test.
            ASSERT_NE(found, cards.end());
            EXPECT_EQ(found->second, group.card);
            EXPECT_TRUE(found->second.consistent());
            EXPECT_EQ(found->second.enforcedRisk(), group.enforced);
        }
    }
    // Exactly the registry's skills hold a card.
    std::set<std::string> registered, carded;
    for (const auto& row : SkillRegistry::adapters()) registered.insert(row.skillIDs.begin(), row.skillIDs.end());
    for (const auto& [skill, card] : cards) carded.insert(skill);
    // The groups above are written by hand, so a newly registered skill fails here until it is put
    // into one of them.
    EXPECT_EQ(expected, registered);
    EXPECT_EQ(carded, registered);
    // The groups hold 30, 4, 6 and 1 skills, which makes 41. Adding or removing a skill means
    // changing this number too.
    EXPECT_EQ(cards.size(), 41u);
}

TEST(AuthorizationEngineTest, CardConsistencyAndEnforcedRiskFollowTheirClaims) {
    struct Case {
        Card card;
        bool consistent;
        Risk enforced;
    };
    // Consistency and enforced risk are separate answers. An external effect or a floor lifts the
    // enforced risk to destructive, whatever level the card claims. An inconsistent card isn't
    // lifted for that reason alone: the safe card that can't be undone stays at safe.
    const Case cases[] = {
        {{Risk::destructive, false, true, false, "document"}, true, Risk::destructive},   // destructive may do anything
        {{Risk::document, false, false, false, "document"}, true, Risk::document},   // document need not undo
        {{Risk::document, true, true, false, "document"}, false, Risk::destructive}, // but stays inside
        {{Risk::document, true, false, true, "document"}, true, Risk::destructive},  // a floor is always asked
        {{Risk::safe, true, false, false, "selection"}, true, Risk::safe},
        {{Risk::safe, false, false, false, "selection"}, false, Risk::safe},        // safe must be reversible
        {{Risk::safe, true, true, false, "selection"}, false, Risk::destructive},
        {{Risk::safe, true, false, true, "selection"}, true, Risk::destructive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.card.risk) << " reversible " << c.card.reversible
                                        << " external " << c.card.externalSideEffect << " floor "
                                        << c.card.confirmationFloor);
        EXPECT_EQ(c.card.consistent(), c.consistent);
        EXPECT_EQ(c.card.enforcedRisk(), c.enforced);
    }
}

TEST(SkillMapTest, MapsPlanAdapterAndActionToSkillsExactly) {
    struct Case {
        std::string adapter, action, skill;
    };
    // A plan's action often differs from the skill's own name, as "move" does for
    // finder.collectPDFs, so the skill can't be built by joining the two texts.
    const Case cases[] = {
        {"finder", "move", "finder.collectPDFs"},
        {"finder", "images", "finder.imagesToPDF"},
        {"indesign", "italicize", "indesign.italicizeNames"},
        {"indesign", "font", "indesign.replaceFont"},
        {"indesign", "program", "indesign.program"},
        {"indesign", "placeImages", "indesign.placeImages"},
        {"glyphs", "anchors", "glyphs.missingAnchors"},
        {"keynote", "footer", "keynote.moveFooter"},
        {"writing", "styleShare", "writing.styleShare"},
        {"Finder", "rename", ""},          // both texts are compared case-sensitively
        {"indesign", "Bold", ""},
        {"writing", "fill", ""},           // registered, but plans never name it
        {"finder", "collectPDFs", ""},     // the action, not the skill's own action name
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter + "/" + c.action);
        const auto skill = SkillMap::id(c.adapter, c.action);
        // An empty text is the answer for a pair that has no skill. It is no registered skill
        // either, so decide refuses it if it is passed on.
        EXPECT_EQ(skill, c.skill);
        // Every mapped skill is a registered skill with a card.
        if (!skill.empty()) {
            EXPECT_TRUE(SkillRegistry::contains(skill));
            EXPECT_TRUE(AuthorizationEngine::cards().contains(skill));
        }
    }
}

// GoogleTest builds a new fixture object for each test, so a key set in one test doesn't reach the
// next.
class DecideTest : public testing::Test {
protected:
    Decision decide(std::string_view skill, Risk claimed, std::string_view bundle = "com.apple.finder",
                    std::int64_t adapterVersion = 1) const {
        // The qualified name is needed, because a plain decide would find this member function
        // first. The application version is fixed, since these tests vary only the skill, risk,
        // bundle and adapter version.
        return AuthorizationEngine::decide(skill, claimed, bundle, "14.0", adapterVersion, remoteKey_, home_.assistantFolder());
    }

    TempDataHome home_;
    // It starts empty, which means no remote file is accepted and no skill is switched off until a
    // test sets a key.
    std::string remoteKey_;  // what the program read from KESTRUNE_REMOTE_KEY
};

TEST_F(DecideTest, AllowsRegisteredSkillsAtTheGreaterRiskAndRefusesTheRest) {
    // A decision holds whether the skill may run, its risk and the reason for a refusal. An
    // unknown skill has no card to take a risk from, so it is reported as destructive whatever was
    // claimed.
    const Decision unregistered{false, Risk::destructive, "That capability is not registered."};
    struct Case {
        std::string skill;
        Risk claimed;
        Decision decision;
    };
    // Risks rise from read through safe and document to destructive, and the greater of claim and
    // card wins. For finder.rename, whose card says safe, a claim of read gives safe and a claim
    // of document gives document.
    const Case cases[] = {
        {"finder.rename", Risk::safe, {true, Risk::safe, ""}},
        {"finder.rename", Risk::read, {true, Risk::safe, ""}},              // raised to the card's risk
        {"finder.rename", Risk::document, {true, Risk::document, ""}},      // never lowered
        {"indesign.bold", Risk::safe, {true, Risk::document, ""}},
        {"photoshop.edit", Risk::read, {true, Risk::destructive, ""}},      // always confirmed
        {" \tfinder.rename\n", Risk::safe, {true, Risk::safe, ""}},         // trimmed before the lookup
        {"Finder.rename", Risk::safe, unregistered},                        // the lookup is exact
        {SkillMap::id("Finder", "rename"), Risk::safe, unregistered},       // an unmapped plan
        {"", Risk::read, unregistered},
        {" \n", Risk::read, unregistered},
        {"photoshop.crop", Risk::safe, unregistered},
        {"finder.osascript", Risk::safe, unregistered},
        {"x.OsaScript", Risk::safe, unregistered},                          // prohibited words in any case
        {"finder.renameCredentials", Risk::safe, unregistered},
        {"writing.do shell", Risk::safe, unregistered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.skill) << " claimed " << rawValue(c.claimed));
        EXPECT_EQ(decide(c.skill, c.claimed), c.decision);
    }
}

TEST_F(DecideTest, RefusesSwitchedOffSkillsAtTheirEnforcedRisk) {
    const std::string key = "a remote key of some length";
    // The three lines use three forms of switch: a skill entry, a bare skill name, and an adapter
    // entry that covers version 2 of any skill in an application whose bundle contains "indesign".
    const std::string body = "skill:photoshop.edit\nfinder.resize\nadapter:indesign:2\n";
    // The folder has to exist before the file can be written into it.
    Files::ensureFolder(home_.assistantFolder());
    // The file is the 32-byte HMAC-SHA-256 tag followed directly by the body it signs.
    Files::writeAtomically(home_.assistantFolder() / "remote.json", Crypto::hmacSha256(key, body) + body);
    // This has to be the key that signed the file. With another one the file would be ignored and
    // the refusals below would turn into permissions.
    remoteKey_ = key;

    const std::string off = "That skill is turned off.";
    // A refusal for a switched-off skill reports the card's enforced risk and not the claim:
    // document was claimed here, but the answer says safe. The extra parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_EQ(decide("finder.resize", Risk::document), (Decision{false, Risk::safe, off}));
    EXPECT_EQ(decide("photoshop.edit", Risk::read, "com.adobe.Photoshop"), (Decision{false, Risk::destructive, off}));
    EXPECT_EQ(decide("indesign.bold", Risk::safe, "com.adobe.InDesign", 2), (Decision{false, Risk::document, off}));
    // The same skill and application pass with adapter version 1, because the entry names version
    // 2 only.
    EXPECT_EQ(decide("indesign.bold", Risk::safe, "com.adobe.InDesign", 1), (Decision{true, Risk::document, ""}));
    EXPECT_EQ(decide("finder.rename", Risk::safe), (Decision{true, Risk::safe, ""}));
    // A skill that is not registered is refused as such before the switches are asked.
    EXPECT_EQ(decide("finder.resizeKeychain", Risk::safe),
              (Decision{false, Risk::destructive, "That capability is not registered."}));
}

}  // namespace
}  // namespace kestrune
