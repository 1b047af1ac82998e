/*
 * Checks the fixed table of chat engines and the vendor functions that go with it. The table's
 * order carries meaning, because a lookup that finds no exact model falls back to the vendor's
 * first row. The tests therefore name rows by position, and also pin the titles on offer, the
 * vendors' default models and their text form in JSON.
 */
#include "core/model/chat_engine.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/model/model_vendor.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// Rows are numbered from 1, so row(13) is the last of thirteen. A number outside the table makes
// at() throw instead of reading past the end.
const ChatEngine& row(std::size_t number) {
    return ChatEngine::all().at(number - 1);
}

TEST(ChatEngineTest, TableHoldsThirteenEnginesInOrder) {
    const auto& all = ChatEngine::all();
    // Checked with ASSERT because the rows read below have to exist.
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(row(1), (ChatEngine{"ChatGPT", ModelVendor::chatGPT, "gpt-6.1-sol", std::nullopt}));
    EXPECT_EQ(row(2), (ChatEngine{"Gemini 3.5 Flash", ModelVendor::gemini, "gemini-3.5-flash", 1048576}));
    EXPECT_EQ(row(4).limit, 1047576);  // the GPT-4.1 rows differ from the Gemini row
    EXPECT_EQ(row(5), (ChatEngine{"GPT-4.1 mini", ModelVendor::openAI, "gpt-4.1-mini", 1047576}));
    EXPECT_EQ(row(11), (ChatEngine{"Claude Sonnet 4.5", ModelVendor::anthropic, "claude-sonnet-4-5", 200000}));
    EXPECT_EQ(row(13), (ChatEngine{"Grok 4.7", ModelVendor::grok, "grok-4.7", std::nullopt}));
    // Every vendor's default model but onDevice's is the model of one of its rows.
    for (const auto vendor : allModelVendors) {
        SCOPED_TRACE(rawValue(vendor));
        const bool hasRow = std::any_of(all.begin(), all.end(), [&](const ChatEngine& engine) {
            return engine.vendor == vendor && engine.model == defaultModel(vendor);
        });
        // The comparison works both ways: the other vendors need a row for their default model,
        // and onDevice must not have one.
        EXPECT_EQ(hasRow, vendor != ModelVendor::onDevice);
    }
}

TEST(ChatEngineTest, EnabledTitlesAreTheCloudEnginesAndChatGPTWhenConnected) {
    // These are eleven of the thirteen rows. Grok is never offered, and ChatGPT joins only when
    // connected, although neither counts as running on the cloud.
    const std::set<std::string> cloud{"Gemini 3.5 Flash", "GPT-4o", "GPT-4.1", "GPT-4.1 mini", "o3", "o3-mini",
                                      "o4-mini", "Claude Opus 5", "Claude Sonnet 5", "Claude Sonnet 4.5",
                                      "Claude Haiku 4.5"};
    EXPECT_EQ(ChatEngine::enabledTitles(false), cloud);
    auto connected = cloud;
    connected.insert("ChatGPT");
    EXPECT_EQ(ChatEngine::enabledTitles(true), connected);
    EXPECT_FALSE(ChatEngine::enabledTitles(true).contains("Grok 4.7"));
    EXPECT_FALSE(row(1).runsOnCloud());
    EXPECT_FALSE(row(13).runsOnCloud());
    EXPECT_TRUE(row(9).runsOnCloud());
}

TEST(ChatEngineTest, MatchTakesTheExactRowElseTheVendorsFirst) {
    // The row is the 1-based position in the table, or empty where no engine may be found. The
    // member shares its name with the helper function, which the loop below still reaches because
    // the member is only seen through c.
    struct Case { ModelVendor vendor; std::string_view model; std::optional<std::size_t> row; };
    const Case cases[] = {
        {ModelVendor::openAI, "o3", 6},
        {ModelVendor::openAI, "o3 ", 3},                  // no trimming
        {ModelVendor::openAI, "gpt-9", 3},
        {ModelVendor::openAI, "claude-opus-5", 3},        // another vendor's model
        {ModelVendor::anthropic, "claude-haiku-4-5", 12},
        {ModelVendor::anthropic, "CLAUDE-HAIKU-4-5", 9},  // case-sensitive: the vendor's first row
        {ModelVendor::gemini, "", 2},
        {ModelVendor::grok, "", 13},
        {ModelVendor::chatGPT, "", 1},
        {ModelVendor::onDevice, "", std::nullopt},
        {ModelVendor::onDevice, "gpt-4o", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.vendor) << " " << c.model);
        const auto found = ChatEngine::match(c.vendor, c.model);
        if (c.row) {
            // The result is dereferenced on the next line, so an empty one has to end the test
            // here.
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, row(*c.row));
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(ChatEngineTest, VendorRawValuesTitlesAndDefaults) {
    struct Case { ModelVendor vendor; std::string_view raw, title, model; };
    const Case cases[] = {
        {ModelVendor::onDevice, "onDevice", "On-device planner", ""},
        {ModelVendor::openAI, "openAI", "OpenAI", "gpt-4.1-mini"},
        {ModelVendor::anthropic, "anthropic", "Anthropic", "claude-sonnet-5"},
        {ModelVendor::gemini, "gemini", "Gemini", "gemini-3.5-flash"},
        {ModelVendor::grok, "grok", "Grok", "grok-4.7"},
        {ModelVendor::chatGPT, "chatgpt", "ChatGPT", "gpt-6.1-sol"},
    };
    // The loop indexes both lists together, so their lengths must agree first. It also fixes the
    // order of allModelVendors.
    ASSERT_EQ(allModelVendors.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allModelVendors[i], c.vendor);
        EXPECT_EQ(rawValue(c.vendor), c.raw);
        EXPECT_EQ(title(c.vendor), c.title);
        EXPECT_EQ(defaultModel(c.vendor), c.model);
        EXPECT_EQ(modelVendorFromRaw(c.raw), c.vendor);
        EXPECT_EQ(nlohmann::json(c.vendor), c.raw);
    }
    // Only the exact raw value is accepted. For ChatGPT that is "chatgpt", so neither the
    // enumerator's spelling "chatGPT" nor the title "ChatGPT" will do.
    for (const auto* text : {"chatGPT", "ChatGPT", "CHATGPT", "openai", "Gemini", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(modelVendorFromRaw(text), std::nullopt);
        // The plain lookup reports unknown text with an empty result, but reading it from JSON
        // throws the program's own error type.
        EXPECT_THROW(nlohmann::json(text).get<ModelVendor>(), KestruneError);
    }
}

}  // namespace
}  // namespace kestrune
