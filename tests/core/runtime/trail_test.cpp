#include "core/runtime/trail.h"

#include "core/model/json_box.h"

#include "fakes/failure_sentence.h"
#include "runtime_hosts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Runtime::Trail;

TEST(TrailTest, FillsMissingKeysWithTheirDefaults) {
    struct Case { std::string_view json; Trail trail; };
    const Case cases[] = {
        {R"({"bundleID":"com.apple.TextEdit"})", {"com.apple.TextEdit", -1, 0, "", "undo", "", ""}},
        {R"({"bundleID":"com.adobe.Photoshop","marker":3})", {"com.adobe.Photoshop", 3, 0, "", "history", "", ""}},
        {R"({"bundleID":"x","marker":0,"steps":2,"script":"a\n\nb"})", {"x", 0, 2, "a\n\nb", "history", "", ""}},
        {R"({"bundleID":"x","marker":5,"strategy":"file","copyPath":"/c","sourcePath":"/s"})", {"x", 5, 0, "", "file", "/c", "/s"}},
        {R"({"bundleID":"x","strategy":"","marker":null,"unknown":1})", {"x", -1, 0, "", "", "", ""}},  // a strategy given stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JSONBox::decode<Trail>(c.json), c.trail);
    }
}

TEST(TrailTest, WritesAllSevenKeysAndReadsThemBack) {
    const auto empty = trailFor("com.apple.TextEdit");
    EXPECT_EQ(nlohmann::json(empty), nlohmann::json::parse(R"({"bundleID":"com.apple.TextEdit","marker":-1,"steps":0,"script":"",
                                                               "strategy":"","copyPath":"","sourcePath":""})"));
    EXPECT_EQ(JSONBox::encode(empty),
              R"({"bundleID":"com.apple.TextEdit","copyPath":"","marker":-1,"script":"","sourcePath":"","steps":0,"strategy":""})");
    // An empty strategy is written, so it reads back empty rather than as a default.
    EXPECT_EQ(JSONBox::decode<Trail>(JSONBox::encode(empty)), empty);

    const Trail full{"com.apple.iWork.Pages", 9, 4, "set a to 1\n\nset \"b\" to 2", "file", "/stash/checkpoint-X-a.pages", "/d/a.pages"};
    EXPECT_EQ(JSONBox::decode<Trail>(JSONBox::encode(full)), full);
}

TEST(TrailTest, RefusesAMissingIdentifierOrAMistypedField) {
    struct Case { std::string_view json, sentence; };
    const Case cases[] = {
        {R"({"marker":3})", "The \"bundleID\" field is missing."},
        {R"({"bundleID":"x","marker":"3"})", "The \"marker\" field has the wrong type."},
        {R"({"bundleID":"x","steps":1.5})", "The \"steps\" field has the wrong type."},
        {R"({"bundleID":"x","script":[]})", "The \"script\" field has the wrong type."},
        {R"(["bundleID"])", "The record is not a JSON object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(failureOf([&] { (void)JSONBox::decode<Trail>(c.json); }), c.sentence);
    }
}

}  // namespace
}  // namespace kestrune
