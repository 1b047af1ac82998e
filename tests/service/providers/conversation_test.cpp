/*
 * Checks how conversation turns and parts move between JSON and their typed form, and how they are
 * sized and written as text directly. Reading fills the typed fields; where these can't give back
 * the same JSON, the source is kept in `original` and written out again as it came. The last test
 * takes JsonText::dump() as the reference and requires the counted size and the appended text to
 * agree with it, for both typed values and kept originals.
 */
#include "service/providers/conversation.h"

#include <gtest/gtest.h>

#include "platform/json_text.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// These four plain forms fit the typed fields completely, so `original` stays null and the JSON
// written at the end is built from the fields alone.
TEST(ConversationTest, ReadsTheServiceFormsTypedAndWritesThemBackUnchanged) {
    const json turn = {
        {"role", "user"},
        {"parts",
         json::array({
             {{"text", "Rename it"}},
             {{"functionCall", {{"name", "press"}, {"args", {{"label", "Save"}, {"count", 2}}}}}},
             {{"functionResponse", {{"name", "read_file"}, {"response", {{"result", "ok"}}}}}},
             {{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBO"}}}},
         })},
    };
    const auto read = turn.get<MindTurn>();
    EXPECT_TRUE(read.original.is_null());
    EXPECT_EQ(read.role, "user");
    const std::vector<MindPart> expected = {
        MindPart::ofText("Rename it"),
        MindPart::ofCall("press", {{"label", "Save"}, {"count", 2}}),
        MindPart::ofResponse("read_file", "ok"),
        [] {
            // ofImage() sets image/jpeg, as the check further down shows, so the PNG type is put
            // in by hand.
            auto part = MindPart::ofImage("iVBO");
            part.image->mimeType = "image/png";
            return part;
        }(),
    };
    EXPECT_EQ(read.parts, expected);
    EXPECT_EQ(json(read), turn);
    EXPECT_EQ(json(MindPart::ofImage("/9j/")), json::parse(R"({"inlineData":{"mimeType":"image/jpeg","data":"/9j/"}})"));
    // Arguments that are no object are replaced by an empty one, so a written call has an object
    // under "args".
    EXPECT_EQ(json(MindPart::ofCall("done", "not an object")), json::parse(R"({"functionCall":{"name":"done","args":{}}})"));
}

// Reading is lenient about content but loses nothing: a member of the wrong kind leaves its field
// empty or at a default, while the whole source is kept for writing.
TEST(ConversationTest, KeepsOtherFormsAsTheyCameAndReadsThemLeniently) {
    struct Case {
        std::string name;
        json part;
        std::optional<std::string> text;
        bool thought;
        std::optional<FunctionCall> call;
        std::optional<FunctionResponse> response;
        std::optional<InlineImage> image;
    };
    // Each part here would change if it were rebuilt from its fields. A thought marked false reads
    // like one with no mark, and an image without a type would gain image/jpeg. A call needs a
    // name that is text, or no call is read; a response gets by with an empty name and an empty
    // result.
    const Case cases[] = {
        {"a thought with its signature", {{"text", "plan"}, {"thought", true}, {"thoughtSignature", "c2ln"}}, "plan", true, {}, {}, {}},
        {"a text with a call", {{"text", "Saving."}, {"functionCall", {{"name", "press"}, {"args", {{"x", 1}}}}}}, "Saving.", false,
         FunctionCall{"press", {{"x", 1}}}, {}, {}},
        {"a call with an id", {{"functionCall", {{"name", "a"}, {"args", json::object()}, {"call_id", "call_Xy7"}}}}, {}, false,
         FunctionCall{"a", json::object()}, {}, {}},
        {"arguments that are no object", {{"functionCall", {{"name", "a"}, {"args", "x"}}}}, {}, false, FunctionCall{"a", json::object()}, {}, {}},
        {"a call without arguments", {{"functionCall", {{"name", "a"}}}}, {}, false, FunctionCall{"a", json::object()}, {}, {}},
        {"a call without a name", {{"functionCall", {{"args", json::object()}}}}, {}, false, {}, {}, {}},
        {"a call named by a number", {{"functionCall", {{"name", 7}}}}, {}, false, {}, {}, {}},
        {"a response without one", {{"functionResponse", {{"name", "a"}}}}, {}, false, {}, FunctionResponse{"a", ""}, {}},
        {"a result that is a number", {{"functionResponse", {{"response", {{"result", 5}}}}}}, {}, false, {}, FunctionResponse{"", ""}, {}},
        {"an image without a type", {{"inlineData", {{"data", "iVBO"}}}}, {}, false, {}, {}, InlineImage{"image/jpeg", "iVBO"}},
        {"an image whose bytes are no text", {{"inlineData", {{"data", {{"text", "x"}}}}}}, {}, false, {}, {}, InlineImage{"image/jpeg", ""}},
        {"a text that is a number", {{"text", 5}}, {}, false, {}, {}, {}},
        {"a thought marked false", {{"text", "t"}, {"thought", false}}, "t", false, {}, {}, {}},
        {"a part of another kind", {{"executableCode", {{"code", "1"}}}}, {}, false, {}, {}, {}},
    };
    // The last two checks matter most to a later round: the source is held whole, and writing
    // gives it back, with members such as thoughtSignature and call_id that have no field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = c.part.get<MindPart>();
        EXPECT_EQ(part.text, c.text);
        EXPECT_EQ(part.thought, c.thought);
        EXPECT_EQ(part.call, c.call);
        EXPECT_EQ(part.response, c.response);
        EXPECT_EQ(part.image, c.image);
        EXPECT_EQ(part.original, c.part);
        EXPECT_EQ(json(part), c.part);
    }

    struct TurnCase {
        std::string name;
        json turn;
        std::string role;
        std::size_t parts;
    };
    // In a list of parts, an entry that is no object is skipped: [1, {"text": "a"}] gives one
    // part. The number is still in `original`, so the written turn has both entries.
    const TurnCase turns[] = {
        {"no role", {{"parts", json::array({{{"text", "a"}}})}}, "", 1},
        {"a role that is no text", {{"role", 1}, {"parts", json::array()}}, "", 0},
        {"no parts", {{"role", "user"}}, "user", 0},
        {"parts that are no list", {{"role", "user"}, {"parts", "a"}}, "user", 0},
        {"parts that are not all objects", {{"role", "model"}, {"parts", json::array({1, {{"text", "a"}}})}}, "model", 1},
        {"a member of another kind", {{"role", "user"}, {"parts", json::array()}, {"id", 3}}, "user", 0},
    };
    for (const auto& c : turns) {
        SCOPED_TRACE(c.name);
        const auto turn = c.turn.get<MindTurn>();
        EXPECT_EQ(turn.role, c.role);
        EXPECT_EQ(turn.parts.size(), c.parts);
        EXPECT_EQ(turn.original, c.turn);
        EXPECT_EQ(json(turn), c.turn);
    }
    // Leniency ends at the value itself: a part or turn that is no JSON object throws instead of
    // reading as empty.
    EXPECT_THROW(json(1).get<MindPart>(), KestruneError);
    EXPECT_THROW(json::array().get<MindTurn>(), KestruneError);
}

// dumpedSize(), conversationSize() and appendJson() have to match the dump byte for byte, escapes
// and replaced bytes included. A new escape rule in one of them must be made in the others too.
TEST(ConversationTest, CountsAndWritesItsJsonWithoutAJsonValue) {
    const std::string image(200'000, 'Q');
    const auto read = [](const char* text) { return json::parse(text).get<Conversation>(); };
    // The list mixes both ways of writing: the turn without a role keeps its original, while the
    // built turns have none. The byte cases include a valid four-byte character, an encoded
    // surrogate (ED A0 80), an overlong form (C0 AF) and sequences cut off at the end of a text.
    const Conversation conversations[] = {
        {},
        read(R"([{"role":"user","parts":[]}])"),
        read(R"([{"role":"user","parts":[{"text":"a \"quoted\" \\ path\n\ttab \u0001 \u007f"}]}])"),
        read(R"([{"role":"model","parts":[{"text":"plan","thought":true},{"functionCall":{"name":"a","args":{"n":1.5,"b":[true,null]}}}]}])"),
        read(R"([{"role":"user","parts":[{"functionResponse":{"name":"r","response":{"result":"é ü — ok"}}}]},{"parts":[{"text":"x"}]}])"),
        {MindTurn{"user", {MindPart::ofResponse("inspect", "done"), MindPart::ofImage(image), MindPart::ofText("\xFF broken \xC3")}, {}}},
        // Whole words of eight plain bytes before each byte that needs care.
        {MindTurn{"user",
                  {MindPart::ofText("abcdefgh\"ijklmnopqrstuvwx\\yz012345\x1f" "6789"), MindPart::ofText("0123456789abcdef\xC3\xA9 and \xE2"),
                   MindPart::ofText("0123456789abcdef\x7f\x7f")},
                  {}}},
        {MindTurn{"user", {MindPart{}, MindPart::ofText("\b\f\r\x0b\x1b/ \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF")}, {}},
         MindTurn{"model", {MindPart::ofCall("set \"x\"", {{"code", "a\nb"}, {"size", 12}})}, {}}},
        {MindTurn{"model", {[] {
                                // A part can have several fields at once, so text, thought and
                                // call must all be written, with the commas between them counted.
                                auto part = MindPart::ofText("both");
                                part.thought = true;
                                part.call = FunctionCall{"c", json::object()};
                                return part;
                            }()},
                  {}}},
    };
    for (const auto& conversation : conversations) {
        const std::string text = JsonText::dump(json(conversation));
        // Cut to 200 characters because the case with the image is over 200,000 long.
        SCOPED_TRACE(text.substr(0, 200));
        std::size_t turnsSize = 0;
        for (const auto& turn : conversation) turnsSize += dumpedSize(turn);
        // The total is the turns' own sizes plus two brackets and a comma between neighbours: no
        // turns give 2, and two turns give their sum plus 3.
        EXPECT_EQ(conversationSize(conversation.size(), turnsSize), text.size());
        // Starting with text already in the string shows that appendJson() adds to the end and
        // leaves what was there. The caller supplies the brackets and commas.
        std::string written = "[1,[";
        for (std::size_t turn = 0; turn < conversation.size(); ++turn) {
            if (turn > 0) written += ',';
            appendJson(written, conversation[turn]);
        }
        EXPECT_EQ(written + "]", "[1," + text);
    }
}

}  // namespace
}  // namespace kestrune
