#include "core/model/confirmation.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace Confirmation {

std::string nameOf(Kind kind) {
    switch (kind) {
    case Kind::plan: return "plan";
    case Kind::action: return "action";
    case Kind::fileWrite: return "fileWrite";
    case Kind::wholeDocument: return "wholeDocument";
    case Kind::fileRead: return "fileRead";
    case Kind::pageControl: return "pageControl";
    }
    return "?";
}

// Test failures show a rule as its key and its answers.
void PrintTo(const Rule& rule, std::ostream* out) {
    *out << nameOf(rule.kind) << " " << rawValue(rule.risk) << (rule.external ? " external" : "") << " asks {" << rule.asks[0] << ", "
         << rule.asks[1] << ", " << rule.asks[2] << "}" << (rule.remembered ? " remembered" : "");
}

}  // namespace Confirmation

namespace {

using Confirmation::Decision;
using Confirmation::Kind;
using Confirmation::nameOf;
using Confirmation::Rule;
using Confirmation::Step;

constexpr bool yes = true;
constexpr bool no = false;

// Every rule of who is asked when, written out: a plan by its risk and the mode; the model's
// scripts and controls by what they do; reads by their folder; page steps by their control.
const std::vector<Rule> expected = {
    // kind, risk, external, {askAlways, autoSafe, agent}, remembered
    {Kind::plan, Risk::read, no, {no, no, no}, no},
    {Kind::plan, Risk::safe, no, {yes, no, no}, no},
    {Kind::plan, Risk::document, no, {yes, yes, no}, no},
    {Kind::plan, Risk::destructive, no, {yes, yes, yes}, no},
    {Kind::action, Risk::read, no, {no, no, no}, no},
    {Kind::action, Risk::document, no, {yes, yes, no}, yes},
    {Kind::action, Risk::destructive, no, {yes, yes, yes}, no},  // deleting, emptying the trash, erasing, closing unsaved
    {Kind::action, Risk::destructive, yes, {yes, yes, yes}, no},  // sending, opening, paying: never covered by a grant
    {Kind::fileWrite, Risk::destructive, no, {yes, yes, yes}, yes},
    {Kind::wholeDocument, Risk::document, no, {yes, yes, yes}, yes},
    {Kind::fileRead, Risk::read, no, {yes, yes, yes}, yes},
    {Kind::pageControl, Risk::read, no, {no, no, no}, no},
    {Kind::pageControl, Risk::destructive, yes, {yes, yes, yes}, no},
};

TEST(ConfirmationTest, TheTableIsTheRule) {
    const auto rules = Confirmation::rules();
    EXPECT_EQ(std::vector<Rule>(rules.begin(), rules.end()), expected);

    // Every step, in every mode, is decided by its rule; a step no rule names asks and is not
    // remembered, so a kind added without its rules is asked rather than let through.
    for (const auto kind : {Kind::plan, Kind::action, Kind::fileWrite, Kind::wholeDocument, Kind::fileRead, Kind::pageControl})
        for (const auto risk : {Risk::read, Risk::safe, Risk::document, Risk::destructive})
            for (const bool external : {false, true}) {
                const Step step{kind, risk, external};
                const auto rule = std::find_if(expected.begin(), expected.end(), [&](const Rule& row) {
                    return row.kind == kind && row.risk == risk && row.external == external;
                });
                for (std::size_t at = 0; at < allPermissionModes.size(); ++at) {
                    const auto mode = allPermissionModes[at];
                    SCOPED_TRACE(nameOf(kind) + " " + std::string(rawValue(risk)) + (external ? " external " : " ") +
                                 std::string(rawValue(mode)));
                    const Decision decision = rule == expected.end() ? Decision{true, false} : Decision{rule->asks[at], rule->remembered};
                    EXPECT_EQ(Confirmation::decide(step, mode), decision);
                }
            }
}

TEST(ConfirmationTest, AModeAsksAtLeastWhatAMoreTrustingOneAsks) {
    for (const auto& rule : Confirmation::rules()) {
        SCOPED_TRACE(testing::PrintToString(rule));
        EXPECT_GE(rule.asks[0], rule.asks[1]);
        EXPECT_GE(rule.asks[1], rule.asks[2]);
        // What nothing brings back is asked every time, in every mode.
        if (rule.external) {
            EXPECT_EQ(rule.asks, (std::array<bool, 3>{yes, yes, yes}));
            EXPECT_FALSE(rule.remembered);
        }
    }
}

}  // namespace
}  // namespace kestrune
