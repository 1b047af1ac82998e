/*
 * Runs a table of texts through JsonText::lenient, some well formed and some not, and checks that
 * the caller gets either the parsed value or an empty value of the requested shape, without an
 * error to handle.
 */
#include "platform/json_text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(JsonTextTest, LenientReadsAnswerTheValueOfTheShapeOrItsEmptyValue) {
    using Shape = JsonText::Shape;
    // Built by name because empty braces would make a JSON null, which is neither fallback.
    const auto object = nlohmann::json::object();
    const auto array = nlohmann::json::array();
    struct Case {
        std::string_view text;
        Shape shape;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {R"({"a":[1]})", Shape::object, {{"a", {1}}}},
        {R"({"a":1)", Shape::object, object},    // cut short
        {"[{}]", Shape::object, object},         // another kind
        {"null", Shape::object, object},
        {"", Shape::object, object},
        {R"({"a":1} x)", Shape::object, object},  // anything after the value spoils it
        {R"([{"role":"user"},{}])", Shape::arrayOfObjects, nlohmann::json::array({{{"role", "user"}}, object})},
        {"[]", Shape::arrayOfObjects, array},
        {R"([{"role":"user"},"text"])", Shape::arrayOfObjects, array},  // one element of another kind
        {R"({"role":"user"})", Shape::arrayOfObjects, array},
        {"nope", Shape::arrayOfObjects, array},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " as " << (c.shape == Shape::object ? "object" : "array of objects"));
        const auto read = JsonText::lenient(c.text, c.shape);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(read.type(), c.expected.type());
        // The fallback has to satisfy the shape too: an empty array counts as an array of objects,
        // having no element that breaks the rule.
        EXPECT_TRUE(JsonText::hasShape(read, c.shape));
    }
}

}  // namespace
}  // namespace kestrune
