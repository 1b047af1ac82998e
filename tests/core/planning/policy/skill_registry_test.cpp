#include "core/planning/policy/skill_registry.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/model/host_context.h"
#include "core/planning/policy/authorization_engine.h"

namespace kestrune {
namespace {

TEST(SkillRegistryTest, AcceptsOnlyWellFormedRegisteredIdentifiersTrimmed) {
    struct Case {
        std::string raw;
        std::optional<std::string> accepted;
    };
    const Case cases[] = {
        {"finder.rename", "finder.rename"},
        {"  finder.rename\n", "finder.rename"},            // spaces and a trailing line break are trimmed
        {"\t indesign.placeImages \r\n", "indesign.placeImages"},
        {"indesign.program", "indesign.program"},          // through the layout program's own row
        {"writing.styleShare", "writing.styleShare"},      // capitals are allowed inside the action part
        {"writing.styleshare", std::nullopt},              // but the lookup is case-sensitive
        {"Finder.rename", std::nullopt},                   // the adapter part is lower-case only
        {"finder.rename.now", std::nullopt},               // exactly one dot
        {"finder.", std::nullopt},
        {".rename", std::nullopt},
        {"9finder.rename", std::nullopt},                  // both parts begin with a letter
        {"finder.9rename", std::nullopt},
        {"finder .rename", std::nullopt},                  // no white space inside
        {"finder.re\nname", std::nullopt},
        {"x.osascript", std::nullopt},                     // well formed, but a script fragment
        {"x.JavaScript", std::nullopt},                    // fragments are found in any case
        {"finder.rename;", std::nullopt},
        {"\"finder.rename\"", std::nullopt},               // quotes are never part of an identifier
        {"'finder.rename'", std::nullopt},
        {"photoshop.crop", std::nullopt},                  // well formed but no adapter registers it
        {"", std::nullopt},
        {" \n ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(SkillRegistry::accepted(c.raw), c.accepted);
        EXPECT_EQ(SkillRegistry::contains(c.raw), c.accepted.has_value());
    }
}

TEST(SkillRegistryTest, HoldsFortyOneDistinctSkillsEachUnderItsOwnAdapter) {
    const auto& adapters = SkillRegistry::adapters();
    std::vector<std::string> ids;
    for (const auto& row : adapters) ids.push_back(row.adapterID);
    EXPECT_EQ(ids, (std::vector<std::string>{"indesign", "indesign.program", "finder", "glyphs", "photoshop", "writing",
                                             "keynote"}));
    std::set<std::string> skills;
    std::size_t count = 0;
    for (const auto& row : adapters) {
        SCOPED_TRACE(row.adapterID);
        EXPECT_FALSE(row.bundleIDs.empty());
        const auto family = row.adapterID.substr(0, row.adapterID.find('.'));
        for (const auto& skill : row.skillIDs) {
            SCOPED_TRACE(skill);
            ++count;
            skills.insert(skill);
            EXPECT_EQ(skill.substr(0, skill.find('.')), family);
            EXPECT_EQ(SkillRegistry::accepted(skill), skill);
        }
    }
    EXPECT_EQ(count, 41u);
    EXPECT_EQ(skills.size(), 41u);
    EXPECT_EQ(adapters.front().skillIDs.size(), 21u);
    EXPECT_EQ(adapters.front().skillIDs.back(), "indesign.placeImages");
    // Built once: every call hands out the same table.
    EXPECT_EQ(&SkillRegistry::adapters(), &adapters);
}

TEST(SkillRegistryTest, BundleIdentifiersAreTheOnesTheHostKindRecognises) {
    const std::pair<std::string, HostKind> expected[] = {
        {"indesign", HostKind::indesign}, {"indesign.program", HostKind::indesign}, {"finder", HostKind::finder},
        {"glyphs", HostKind::glyphs},     {"photoshop", HostKind::photoshop},       {"writing", HostKind::writing},
        {"keynote", HostKind::keynote},
    };
    for (const auto& [adapterID, kind] : expected) {
        SCOPED_TRACE(adapterID);
        const auto* row = SkillRegistry::adapter(adapterID);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->adapterID, adapterID);
        for (const auto& bundleID : row->bundleIDs) EXPECT_EQ(HostContext::kindOf(bundleID, ""), kind) << bundleID;
    }
    EXPECT_EQ(SkillRegistry::adapter("glyphs")->bundleIDs, std::vector<std::string>{"com.glyphs.glyphsApp"});
    EXPECT_EQ(SkillRegistry::adapter("writing")->bundleIDs,
              (std::vector<std::string>{"com.apple.iWork.Pages", "com.apple.TextEdit"}));
    EXPECT_EQ(SkillRegistry::adapter("Finder"), nullptr);
    EXPECT_EQ(SkillRegistry::adapter(""), nullptr);
}

// Each plan action stands for a skill of its own row, no pair of adapter name and action belongs to
// two rows, and the skill map reads exactly these rows.
TEST(SkillRegistryTest, PlanActionsAreTheRowsOwnSkillsAndTheSkillMapReadsThem) {
    std::map<std::pair<std::string, std::string>, std::string> pairs;
    for (const auto& row : SkillRegistry::adapters()) {
        SCOPED_TRACE(row.adapterID);
        for (const auto& named : row.actions) {
            SCOPED_TRACE(named.action);
            EXPECT_NE(std::find(row.skillIDs.begin(), row.skillIDs.end(), named.skillID), row.skillIDs.end());
            EXPECT_TRUE(pairs.emplace(std::pair{std::string(row.plansAs()), named.action}, named.skillID).second);
            EXPECT_EQ(SkillRegistry::owner(row.plansAs(), named.action), &row);
            EXPECT_EQ(row.actionRow(named.action), &named);
            EXPECT_EQ(SkillMap::id(row.plansAs(), named.action), named.skillID);
        }
    }
    EXPECT_EQ(pairs.size(), 31u);
    EXPECT_EQ(SkillRegistry::adapter("indesign.program")->plansAs(), "indesign");
    EXPECT_EQ(SkillRegistry::adapter("finder")->plansAs(), "finder");
    EXPECT_EQ(SkillRegistry::owner("indesign", "program"), SkillRegistry::adapter("indesign.program"));
    EXPECT_EQ(SkillRegistry::owner("indesign.program", "program"), nullptr);
    EXPECT_EQ(SkillRegistry::owner("finder", "rename"), SkillRegistry::adapter("finder"));
    EXPECT_EQ(SkillRegistry::owner("finder", "copy"), nullptr);
}

// An adapter that answers only its identifier.
class NamedAdapter final : public SkillAdapter {
public:
    explicit NamedAdapter(std::string id) : id_(std::move(id)) {}
    std::string_view id() const override { return id_; }
    Turn preview(const Intent&, const HostContext&) override { return Turn::answer(id_, ""); }
    Turn apply(const ActionPlan&, const HostContext&) override { return Turn::answer(id_, ""); }
    Turn undo(const UndoRecord&, const HostContext&) override { return Turn::answer(id_, ""); }

private:
    std::string id_;
};

TEST(SkillRegistryTest, RegisteredAdaptersAreFoundByToolAndByPlan) {
    NamedAdapter finder("finder"), indesign("indesign"), program("indesign.program"), perform("perform"), stale("glyphs"), glyphs("glyphs");
    SkillRegistry::Registered registry;
    for (auto* adapter : {&finder, &indesign, &program, &perform, &stale, &glyphs}) registry.add(*adapter);
    EXPECT_EQ(registry.find("glyphs"), &glyphs);  // the later one under an identifier stands
    EXPECT_EQ(registry.find("Finder"), nullptr);

    const std::pair<std::string, SkillAdapter*> tools[] = {
        {"finder.rename", &finder},
        {"finder.copy", &finder},              // the Finder words its own refusal
        {"finder", &finder},
        {"finderx", &finder},                  // every tool that begins with the family's name
        {"glyphs_kerning", &glyphs},
        {"indesign.program", &program},        // the whole tool names the program
        {"indesign.programs", &indesign},
        {"indesign.captions", &indesign},
        {"glyphs.kerning", &glyphs},
        {"perform", &perform},
        {"perform.run", nullptr},              // an adapter without a row has its one tool only
        {"keynote.moveFooter", nullptr},       // a row whose adapter is not registered
        {"numbers.sum", nullptr},
        {"", nullptr},
        {".rename", nullptr},
    };
    for (const auto& [tool, adapter] : tools) EXPECT_EQ(registry.forTool(tool), adapter) << tool;

    struct Plan { std::string adapter, action; SkillAdapter* found; };
    const Plan plans[] = {
        {"indesign", "program", &program},     // the program's row holds the pair
        {"indesign", "captions", &indesign},
        {"indesign", "missingLinks", &indesign},  // an action of no row: the adapter of the name
        {"finder", "move", &finder},
        {"perform", "perform", &perform},
        {"keynote", "footer", nullptr},
        {"numbers", "sum", nullptr},
    };
    for (const auto& p : plans) EXPECT_EQ(registry.forPlan(p.adapter, p.action), p.found) << p.adapter << " " << p.action;
}

}  // namespace
}  // namespace kestrune
