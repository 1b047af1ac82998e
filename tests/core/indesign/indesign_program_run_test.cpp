/*
 * Runs parsed programs against the fixture's document and compares the list of changes they
 * produce, or the message of the failure. runProgram carries a text through parse() and run(),
 * with an Environment that holds the bound values and the anchors of the latest find. The model is
 * a snapshot: a run records changes and leaves the document as it was, so later statements still
 * see the old pages and bounds. Further tests call the parts on their own, such as loopRefs,
 * matches, condition and oppositeWords, and the last two cover the limits of a run and the JSON
 * form of a Change.
 */
#include "core/indesign/indesign_program_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/indesign/indesign_program_fixture.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

// The order is top, left, bottom, right, as in Change and Model::Item, so the braced lists in the
// cases must keep it.
struct Bounds { double top, left, bottom, right; };

// A move changes the page alone, so the old bounds are repeated as the next ones.
Change moved(std::int64_t item, std::int64_t from, std::int64_t to, Bounds at) {
    return {item, from, to, at.top, at.left, at.bottom, at.right, at.top, at.left, at.bottom, at.right};
}

// A resize stays on its page, so the same id is both origin and target. The program gives width
// before height: "resize image to 120 180" turns bounds at 0, 0 into bottom 180 and right 120.
Change resized(std::int64_t item, std::int64_t page, Bounds at, Bounds next) {
    return {item, page, page, at.top, at.left, at.bottom, at.right, next.top, next.left, next.bottom, next.right};
}

// The fixture's bounds of the items that move or resize below.
constexpr Bounds logo{0, 0, 100, 50}, square{10, 20, 50, 60}, intro{0, 0, 20, 100}, portraitA{0, 0, 80, 40},
                 portraitB{0, 0, 90, 30}, caption{0, 0, 10, 40}, wide{0, 0, 40, 80}, tall{0, 0, 60, 20};

// Parses and runs a program from the top level: an empty environment, no spread scope, no item.
Outcome<std::vector<Change>> runProgram(std::string_view program, const Model& model, Environment& env) {
    const auto parsed = parse(program);
    // A program that doesn't parse returns its failure as the outcome of the run, so the callers
    // handle both kinds of failure alike.
    if (const auto* failure = std::get_if<Failure>(&parsed)) return *failure;
    return run(std::get<Body>(parsed), model, env, std::nullopt, std::nullopt);
}

// For tests that look at the outcome alone; the bindings are dropped with the local environment.
Outcome<std::vector<Change>> runProgram(std::string_view program, const Model& model) {
    Environment env;
    return runProgram(program, model, env);
}

using InDesignProgramFixture::failureOf;

TEST(InDesignProgramRunTest, ProducesTheChangesOfEachProgram) {
    const auto document = InDesignProgramFixture::document();
    struct Case { std::string name, program; std::vector<Change> changes; };
    // The document has three spreads with pages 101, then 201 and 202, then 301 and 302. The
    // portrait images are 1001, 2001, 2003 and 3002, each on a different page. In the example
    // program only the second spread counts more than one portrait, so 2001 and 2003 move to 301,
    // the first page of the next spread. In "moves against the snapshot" the target is again a
    // spread's first page: going to 101 leaves 1001 in place, going to 201 leaves 2001, and no
    // portrait is on 301, which makes 3 + 3 + 4 = 10 changes.
    const Case cases[] = {
        {"the example program",
         "for spread\nlet portraits = find image where portrait\nlet nxt = next spread\nlet n = count image where portrait\n"
         "if n > 1\nmove portraits to nxt\nend\nend\nfor image\nif landscape\nresize image to 120 180\nend\nend",
         {moved(2001, 201, 301, portraitA), moved(2003, 202, 301, portraitB), resized(3001, 301, wide, {0, 0, 180, 120})}},
        // The last spread has no next one, so its portrait stays.
        {"moves to the next spread and to none",
         "for spread\nlet p = find image where portrait\nlet nxt = next spread\nmove p to nxt\nend",
         {moved(1001, 101, 201, logo), moved(2001, 201, 301, portraitA), moved(2003, 202, 301, portraitB)}},
        // An item on the target page stays; one moved again keeps the snapshot's page as its origin.
        {"moves against the snapshot",
         "let all = find image where portrait\nfor spread\nmove all to spread\nend",
         {moved(2001, 201, 101, portraitA), moved(2003, 202, 101, portraitB), moved(3002, 302, 101, tall),
          moved(1001, 101, 201, logo), moved(2003, 202, 201, portraitB), moved(3002, 302, 201, tall),
          moved(1001, 101, 301, logo), moved(2001, 201, 301, portraitA), moved(2003, 202, 301, portraitB),
          moved(3002, 302, 301, tall)}},
        {"a move to a name that holds no spread", "let n = count image where portrait\nlet all = find image where portrait\nmove all to n\nmove all to nobody", {}},
        {"a resize keeps the top-left corner",
         "for image\nif n > 0\nelse\nresize image to 120 180\nend\nlet n = count image where portrait\nend",
         {resized(1001, 101, logo, {0, 0, 180, 120}), resized(1002, 101, square, {10, 20, 190, 140}),
          resized(2001, 201, portraitA, {0, 0, 180, 120}), resized(2003, 202, portraitB, {0, 0, 180, 120}),
          resized(3001, 301, wide, {0, 0, 180, 120}), resized(3002, 302, tall, {0, 0, 180, 120})}},
        {"a resize of found items, frames among them", "let f = find frame where aspect = 0\nresize f to 5 6",
         {resized(2002, 201, {0, 10, 30, 10}, {0, 10, 6, 15}), resized(3003, 302, {5, 0, 5, 40}, {5, 0, 11, 5})}},
        // Each loop iteration starts from the bindings before the loop, however often it rebinds them.
        {"names rebound in nested loops",
         "let x = count image where portrait\nfor spread\nlet x = count text where words > 0\nfor page\n"
         "let x = count image where landscape\nlet x = count frame where portrait\nend\nif x = 1\nlet t = find text where words > 0\n"
         "resize t to 7 7\nend\nlet x = count image where landscape\nend\nif x = 4\nlet all = find image where portrait\nresize all to 8 8\nend",
         {resized(1003, 101, intro, {0, 0, 7, 7}), resized(2004, 202, caption, {0, 0, 7, 7}), resized(1001, 101, logo, {0, 0, 8, 8}),
          resized(2001, 201, portraitA, {0, 0, 8, 8}), resized(2003, 202, portraitB, {0, 0, 8, 8}), resized(3002, 302, tall, {0, 0, 8, 8})}},
        // "image" and "text" fall back to the loop's item when they hold no item.
        {"falls back to the current item",
         "for text\nlet image = find image where name contains xyz\nresize image to 10 10\nend",
         {resized(1003, 101, intro, {0, 0, 10, 10}), resized(2004, 202, caption, {0, 0, 10, 10})}},
        {"no fallback for other names", "for text\nlet pic = find image where name contains xyz\nresize pic to 10 10\nend", {}},
        {"no fallback to a page", "for page\nresize image to 100 100\nend", {}},
        {"no fallback at the top level", "resize image to 100 100\nresize text to 1 1", {}},
        // Only a spread loop narrows what the loops, finds and counts inside it see.
        {"an image loop inside a page loop visits every image once per page",
         "for page\nfor image\nif landscape\nresize image to 1 1\nend\nend\nend",
         std::vector<Change>(5, resized(3001, 301, wide, {0, 0, 1, 1}))},
        {"a spread loop inside a spread loop visits the outer spread",
         "for spread\nfor spread\nfor text\nresize text to 2 2\nend\nend\nend",
         {resized(1003, 101, intro, {0, 0, 2, 2}), resized(2004, 202, caption, {0, 0, 2, 2})}},
        {"a scope names the spread searched",
         "let s = next spread\nfor spread\nlet k = count text where words > 10\nlet nxt = next spread\n"
         "let p = find image where portrait in nxt\nlet q = find image where portrait in s\nif k = 1\nresize p to 1 1\nresize q to 3 3\nend\nend",
         {resized(2001, 201, portraitA, {0, 0, 1, 1}), resized(2003, 202, portraitB, {0, 0, 1, 1}),
          resized(1001, 101, logo, {0, 0, 3, 3})}},
        {"a scope bound to none searches the spreads in scope",
         "for spread\nlet nxt = next spread\nlet p = find image where portrait in nxt\nresize p to 1 1\nend",
         {resized(2001, 201, portraitA, {0, 0, 1, 1}), resized(2003, 202, portraitB, {0, 0, 1, 1}),
          resized(3002, 302, tall, {0, 0, 1, 1}), resized(3002, 302, tall, {0, 0, 1, 1})}},
        // Facing pages: the words of the page without the found items.
        {"the words of the opposite page",
         "let top = count words of opposite\nif top > 0\nresize all to 9 9\nend\nfor spread\nlet p = find image where name contains portrait b\n"
         "let c = count words of opposite\nif c = 30\nresize p to 4 4\nend\nend",
         {resized(2003, 202, portraitB, {0, 0, 4, 4})}},
    };
    for (const auto& c : cases) {
        // The case's name labels a mismatch, as the programs themselves are long.
        SCOPED_TRACE(c.name);
        const auto outcome = runProgram(c.program, document);
        // Stops before std::get, which would throw on a failure, and prints the message of the
        // run.
        ASSERT_TRUE(std::holds_alternative<std::vector<Change>>(outcome)) << failureOf(outcome);
        // The comparison includes the order of the changes: they are listed as the statements ran
        // and, within one statement, in document order.
        EXPECT_EQ(std::get<std::vector<Change>>(outcome), c.changes);
    }
}

// Passes its own environment in so that the bindings left after the run can be inspected. A branch
// writes into the surrounding environment, while a loop's bindings end with each iteration.
TEST(InDesignProgramRunTest, KeepsBindingsOfBranchesAndDropsThoseOfLoops) {
    const auto document = InDesignProgramFixture::document();
    Environment env;
    // "if seen > 0" stands before "seen" is bound, so it is false in each iteration unless a
    // binding leaks from the one before. With no current item "landscape" is false at the top
    // level, so the else-body runs and binds "t".
    const auto outcome = runProgram(
        "let all = find image where portrait\n"
        "for spread\n"
        "  if seen > 0\n    resize all to 1 1\n  end\n"  // a leftover of the iteration before would resize
        "  let seen = count image where portrait\n"
        "  let l = find image where landscape\n"
        "end\n"
        "for image\nend\n"
        "if landscape\nelse\n  let t = find text where words > 5\nend\n"
        "let nxt = next spread\n"
        "let c = count words of opposite\n",
        document, env);
    ASSERT_TRUE(std::holds_alternative<std::vector<Change>>(outcome)) << failureOf(outcome);
    EXPECT_TRUE(std::get<std::vector<Change>>(outcome).empty());
    // A Ref holds the indexes of a spread, a page in it and an item on that page, so {1, 1, 0} is
    // item 2003 on page 202. "seen" and "l" are absent because they were bound inside the loop. A
    // next spread that doesn't exist is stored as std::monostate, and counts are stored as
    // doubles.
    const Environment expected{
        {{"all", std::vector<Ref>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}},
         {"t", std::vector<Ref>{{0, 0, 2}}},
         {"nxt", std::monostate{}},
         {"c", 0.0}},
        {{0, 0, 2}},  // the anchors of the latest find outside a loop
    };
    EXPECT_EQ(env, expected);
}

TEST(InDesignProgramRunTest, SearchesNoSpreadForAScopePastTheEnd) {
    const auto document = InDesignProgramFixture::document();
    // The document's spreads have the indexes 0 to 2, so 3 lies just past the end. Such an index
    // can't come from "next spread", which gives none there, so the test binds it by hand. The two
    // differ: a scope of none falls back to the spreads in scope, while an index past the end
    // searches nothing.
    Environment env{{{"far", SpreadIndex{3}}}, {{0, 0, 0}}};
    const auto outcome = runProgram("let p = find image where portrait in far\nlet n = count image where portrait in far\n"
                                    "let all = find image where portrait\nmove all to far",
                                    document, env);
    ASSERT_TRUE(std::holds_alternative<std::vector<Change>>(outcome)) << failureOf(outcome);
    EXPECT_TRUE(std::get<std::vector<Change>>(outcome).empty());
    // The names are still bound, to an empty list and to zero, so later statements see a result
    // and not an unknown name.
    EXPECT_EQ(env.values.at("p"), Value(std::vector<Ref>{}));
    EXPECT_EQ(env.values.at("n"), Value(0.0));
}

TEST(InDesignProgramRunTest, ListsWhatEachLoopVisits) {
    const auto document = InDesignProgramFixture::document();
    struct Case { std::string kind; std::optional<std::int64_t> scope; std::vector<Ref> refs; };
    // An item index of -1 marks a Ref to a page or spread itself; for a spread the page index is
    // 0. Unknown kinds and scopes outside the document give an empty list, not a failure, so a
    // loop over them simply doesn't run.
    const Case cases[] = {
        {"spread", std::nullopt, {{0, 0, -1}, {1, 0, -1}, {2, 0, -1}}},
        {"spread", 1, {{1, 0, -1}}},
        {"page", std::nullopt, {{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {2, 0, -1}, {2, 1, -1}}},
        {"page", 2, {{2, 0, -1}, {2, 1, -1}}},
        {"image", 1, {{1, 0, 0}, {1, 1, 0}}},
        {"text", std::nullopt, {{0, 0, 2}, {1, 1, 1}}},
        {"frame", std::nullopt, {}},  // frames are found, never looped over
        {"Image", std::nullopt, {}},
        {"image", 3, {}},
        {"image", -1, {}},
    };
    for (const auto& c : cases) {
        // A case without a scope is shown as "all", since reading an empty optional would be
        // undefined.
        SCOPED_TRACE(c.kind + " in " + (c.scope ? std::to_string(*c.scope) : "all"));
        EXPECT_EQ(loopRefs(c.kind, document, c.scope), c.refs);
    }
    // A document without pages must not be indexed, even for its first spread.
    EXPECT_TRUE(loopRefs("page", Model{}, std::nullopt).empty());
}

TEST(InDesignProgramRunTest, MatchesItemsByPredicate) {
    // The fields after the kind are top, left, bottom, right, the number of words and the name.
    // This item is 100 high and 50 wide, and since aspect is height divided by width, its aspect
    // is 2.
    const Model::Item portrait{1, "image", 0, 0, 100, 50, 0, "Logo Main"};
    const Model::Item text{2, "text", 0, 0, 20, 100, 12, "\u00C9T\u00C9"};
    // Each has one side of length zero. Their aspect counts as 0, so a missing width doesn't lead
    // to a division by zero.
    const Model::Item noWidth{3, "frame", 0, 10, 30, 10, 0, ""}, noHeight{4, "frame", 5, 0, 5, 40, 0, ""};
    const Model::Item square{5, "image", 10, 20, 50, 60, 0, ""};
    struct Case { const Model::Item& item; std::string predicate; bool matches; };
    // A predicate that can't be read matches nothing, where a condition of the same quality would
    // fail the run. Names are compared without regard to case, accented letters included, and an
    // empty search text is found in any name. The operator and the number must be separate words,
    // so "words >5" is false even for a text of 12 words.
    const Case cases[] = {
        {portrait, "portrait", true},
        {portrait, "PORTRAIT", true},
        {portrait, "landscape", false},
        {text, "landscape", true},
        {square, "portrait", false},
        {square, "landscape", false},
        {portrait, "name contains logo", true},
        {portrait, "Name Contains LOGO M", true},
        {portrait, "name contains logos", false},
        {text, "name contains \u00E9t\u00E9", true},
        {portrait, "name contains ", true},
        {text, "words > 5", true},
        {text, "words = 12", true},
        {text, "words < 12", false},
        {text, "words >5", false},
        {text, "words > 5 6", false},
        {text, "words ~ 5", false},
        {text, "words > nan", false},
        {text, "words < inf", false},
        {text, "words > -1e2", true},
        {portrait, "aspect = 2", true},
        {portrait, "aspect > 1.5", true},
        {portrait, "aspect < 1", false},
        {noWidth, "aspect = 0", true},
        {noHeight, "aspect = 0", true},
        {square, "aspect = 0", false},
        {portrait, "shape", false},
        {portrait, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(c.item, c.predicate), c.matches) << c.predicate;
}

TEST(InDesignProgramRunTest, TestsConditionsOrSaysWhyNot) {
    const auto document = InDesignProgramFixture::document();
    // One binding of each kind of value, of which only "n" holds a number and can be compared.
    const Environment env{{{"n", 3.0}, {"items", std::vector<Ref>{{0, 0, 0}}}, {"s", SpreadIndex{1}}, {"none", std::monostate{}}}, {}};
    const Ref portrait{0, 0, 0}, wide{2, 0, 0}, page{0, 0, -1};
    struct Case { std::string text; std::optional<Ref> item; std::variant<bool, std::string> answer; };
    // Three answers are possible, and the order of the checks decides between them. "portrait" and
    // "landscape" are tested on the current item and are false without one. Next the name is
    // looked up: "x ~ 3" is false because x is unbound, while "n ~ 3" gets as far as the operator
    // and fails. "2 < n" fails outright, although nothing is bound to 2 either. Unlike in item
    // predicates, case matters here, and the message quotes the condition with its spaces
    // untrimmed.
    const Case cases[] = {
        {"portrait", portrait, true},
        {"portrait", wide, false},
        {"landscape", wide, true},
        {" landscape\t", wide, true},
        {"portrait", std::nullopt, false},
        {"portrait", page, false},
        {"portrait", Ref{9, 0, 0}, false},
        {"n > 2", std::nullopt, true},
        {"n < 2", std::nullopt, false},
        {"n = 3", std::nullopt, true},
        {"n = 3.0", std::nullopt, true},
        {" n > 2", std::nullopt, true},
        {"n  >  2", std::nullopt, true},
        {"x > 2", std::nullopt, false},      // unbound
        {"items > 0", std::nullopt, false},  // bound to something other than a number
        {"s = 1", std::nullopt, false},
        {"none = 0", std::nullopt, false},
        {"x ~ 3", std::nullopt, false},  // unbound: false before the comparison is read
        {"n ~ 3", std::nullopt, "Can't test \u201Cn ~ 3\u201D."},
        {" n ~ 3", std::nullopt, "Can't test \u201C n ~ 3\u201D."},
        {"n > x", std::nullopt, "Can't test \u201Cn > x\u201D."},
        {"n > nan", std::nullopt, "Can't test \u201Cn > nan\u201D."},
        {"n < inf", std::nullopt, "Can't test \u201Cn < inf\u201D."},
        {"2 < n", std::nullopt, "Can't test \u201C2 < n\u201D."},
        {"n>2", std::nullopt, "Can't test \u201Cn>2\u201D."},
        {"n > 2 3", std::nullopt, "Can't test \u201Cn > 2 3\u201D."},
        {"Portrait", portrait, "Can't test \u201CPortrait\u201D."},
        {"", std::nullopt, "Can't test \u201C\u201D."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto outcome = condition(c.text, document, env, c.item);
        // The alternative held by the expected answer decides whether a result or a failure is
        // demanded.
        if (const auto* expected = std::get_if<bool>(&c.answer)) {
            ASSERT_TRUE(std::holds_alternative<bool>(outcome)) << std::get<Failure>(outcome).message;
            EXPECT_EQ(std::get<bool>(outcome), *expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
            EXPECT_EQ(std::get<Failure>(outcome).message, std::get<std::string>(c.answer));
        }
    }
}

TEST(InDesignProgramRunTest, FailsTheRunOnAConditionItCannotTest) {
    const auto document = InDesignProgramFixture::document();
    Environment env;
    // Changes made before the failure are dropped with the run.
    const auto outcome = runProgram("for image\nresize image to 1 1\nend\nlet n = count image where portrait\nfor spread\nif  n ~ 3\nend\nend",
                                    document, env);
    EXPECT_EQ(failureOf(outcome), "Can't test \u201C n ~ 3\u201D.");
    // failureOf returns "(succeeded)" for an outcome without a failure.
    EXPECT_EQ(failureOf(runProgram("if n ~ 3\nresize image to 1 1\nend", document)), "(succeeded)");  // n is unbound
}

TEST(InDesignProgramRunTest, CountsTheWordsOfTheFacingPages) {
    const auto document = InDesignProgramFixture::document();
    struct Case { std::int64_t spread; std::vector<Ref> anchors; std::int64_t words; };
    // The count is that of the fullest page in the spread that holds no anchor. The second
    // spread's pages have 30 and 50 words: an anchor on the second page leaves 30, one on the
    // first leaves 50, and one on each leaves no page and so 0. An index past the last spread also
    // gives 0.
    const Case cases[] = {
        {0, {}, 0},                           // a single page faces nothing
        {1, {}, 50},                          // no anchor in the spread: the fuller page
        {1, {{0, 0, 0}, {2, 1, 0}}, 50},      // anchors elsewhere
        {1, {{1, 1, 0}}, 30},                 // the page opposite the anchor
        {1, {{1, 0, 0}}, 50},
        {1, {{1, 0, 0}, {1, 1, 1}}, 0},       // every page holds one
        {2, {{2, 1, 0}}, 7},
        {3, {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(oppositeWords(c.spread, c.anchors, document), c.words) << c.spread;
}

// One spread of `pages` pages of id 0 but the last, of id 1, which holds `images` landscape images
// and `frames` landscape frames.
Model crowded(std::size_t pages, std::size_t images, std::size_t frames = 0) {
    // pages must be at least 1, because back() on an empty vector is undefined.
    Model model{{std::vector<Model::Page>(pages)}};
    auto& last = model.spreads[0].back();
    // The last page needs an id of its own: moves go to the spread's first page, and an item
    // already on a page with that id would not count as a change.
    last.id = 1;
    // At 10 high and 20 wide the items are landscape, so "landscape" finds them all and "portrait"
    // has to test each one and finds none.
    for (std::size_t at = 0; at < images; ++at) last.items.push_back({static_cast<std::int64_t>(at), "image", 0, 0, 10, 20, 0, ""});
    for (std::size_t at = 0; at < frames; ++at) last.items.push_back({static_cast<std::int64_t>(at), "frame", 0, 0, 10, 20, 0, ""});
    return model;
}

TEST(InDesignProgramRunTest, StopsARunThatLoopsOrChangesTooMuch) {
    // A page loop around an image loop: 1,000 iterations of the pages and 999 of the images in each.
    const auto pagesAndImages = crowded(1'000, 999);
    // 1,000 page iterations and 1,000 times 999 image iterations make exactly 1,000,000, which is
    // still allowed. The spread loop in the next program adds one more and crosses the limit.
    EXPECT_EQ(failureOf(runProgram("for page\nfor image\nend\nend", pagesAndImages)), "(succeeded)");
    EXPECT_EQ(failureOf(runProgram("for page\nfor image\nend\nend\nfor spread\nend", pagesAndImages)),
              "The program runs too long.");

    const auto images = crowded(2, 100'000);
    EXPECT_EQ(failureOf(runProgram("for image\nresize image to 1 1\nend", images)), "(succeeded)");
    // The first resize makes exactly 100,000 changes. The second adds nothing, as "image" is
    // unbound and there is no current item, so it must not trip the limit.
    EXPECT_EQ(failureOf(runProgram("let all = find image where landscape\nresize all to 1 1\nresize image to 2 2", images)), "(succeeded)");
    const auto oneMore = crowded(2, 100'001);
    EXPECT_EQ(failureOf(runProgram("for image\nresize image to 1 1\nend", oneMore)), "The program makes too many changes.");
    // Moves count towards the same limit as resizes: the items are on page 1 and the target is
    // page 0, so all 100,001 would change page.
    EXPECT_EQ(failureOf(runProgram("let all = find image where landscape\nfor spread\nmove all to spread\nend", oneMore)),
              "The program makes too many changes.");

    // Few iterations, each searching a hundred thousand items, also run too long.
    EXPECT_EQ(failureOf(runProgram("for image\nlet n = count frame where portrait\nend", crowded(1, 1'000, 100'000))),
              "The program runs too long.");
}

TEST(InDesignProgramRunTest, WritesChangesWithEveryKeyRequired) {
    // The values all differ, so two swapped fields would show.
    const Change change{7, 101, 201, 0.5, 1, 2, 3, 4, 5, 6, 7.25};
    const nlohmann::json json = change;
    // The JSON library compares numbers by value, so the whole numbers written here equal the
    // doubles that Change stores.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"item":7,"fromPage":101,"toPage":201,"top":0.5,"left":1,"bottom":2,"right":3,)"
                                          R"("nextTop":4,"nextLeft":5,"nextBottom":6,"nextRight":7.25})"));
    EXPECT_EQ(json.get<Change>(), change);
    for (const auto& [key, value] : json.items()) {
        // Works on a copy, because erasing from json itself would disturb the iteration over it.
        auto missing = json;
        missing.erase(key);
        // Expects the program's own error type; an exception of the JSON library passing through
        // would fail the test.
        EXPECT_THROW(missing.get<Change>(), KestruneError) << key;
        auto mistyped = json;
        // A number written as a string must be refused, not converted.
        mistyped[key] = "1";
        EXPECT_THROW(mistyped.get<Change>(), KestruneError) << key;
    }
    auto fraction = json;
    // Ids must be whole numbers. The JSON library's plain conversion to an integer would cut 7.5
    // down to 7 without an error, so the reader has to check for it.
    fraction["item"] = 7.5;
    EXPECT_THROW(fraction.get<Change>(), KestruneError);
}

}  // namespace
}  // namespace kestrune
