#include "core/planning/tool_loop/intent_compiler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_learning.h"

namespace kestrune {
namespace {

TEST(IntentCompilerTest, CompilesByTheFirstRuleThatApplies) {
    struct Case {
        std::string request, rendered;
        std::int64_t steps;
    };
    const Case cases[] = {
        // No rule but the last: the operation class, lower-cased.
        {"", "OBJECTIVE: change\nEXECUTE: change\nVERIFY: result_matches_request", 3},
        {"Make the prices bold",
         "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"price\"\nSET text.style=\"bold\"\nVERIFY: changed == matched", 4},
        // Italic is tried before the colours; a headline has no role of its own.
        {"Make the headline red and italic",
         "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"text\"\nSET text.style=\"italic\"\nVERIFY: changed == matched", 4},
        {"Turn the photographer credits GREY",
         "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"credit\"\nSET text.color=\"grey\"\nVERIFY: changed == matched", 4},
        {"make the bolder captions blue",  // "bolder" is not the word bold
         "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"caption\"\nSET text.color=\"blue\"\nVERIFY: changed == matched", 4},
        {"Move the product photos to their own layer",
         "OBJECTIVE: move\nEXECUTE: FIND object WHERE semantic_role=\"product_image\"\nENSURE layer=\"product_image\"\n"
         "MOVE matched_objects \u2192 layer\nVERIFY: matched_objects == moved_objects", 5},
        {"move all pictures onto one layer",
         "OBJECTIVE: move\nEXECUTE: FIND object WHERE semantic_role=\"image\"\nENSURE layer=\"image\"\n"
         "MOVE matched_objects \u2192 layer\nVERIFY: matched_objects == moved_objects", 5},
        // Without a picture word the move rule passes it on, and the operation class decides.
        {"move the text to a layer", "OBJECTIVE: move\nEXECUTE: move\nVERIFY: result_matches_request", 3},
        {"Get this ready for the client",
         "OBJECTIVE: prepare_for_client\nCONSTRAINTS: preserve_visual_design, avoid_destructive_changes\nEXECUTE: safe_fixes\n"
         "VERIFY: document_integrity", 5},
        // "Already" holds "ready" but is not the word: no client preparation.
        {"already done for the client", "OBJECTIVE: change\nEXECUTE: change\nVERIFY: result_matches_request", 3},
        // "Clean" makes the request broad and asks for both constraints.
        {"Clean up this document for print",
         "OBJECTIVE: prepare_document_for_print\nCONSTRAINTS: preserve_visual_design, avoid_destructive_changes\n"
         "CHECK: missing_links, image_resolution, color_space, overset_text, bleed, fonts\nEXECUTE: safe_fixes\n"
         "VERIFY: preflight_pass, document_integrity", 12},
        // "Already" is enough to make a print request broad; "don't" adds one constraint.
        {"Print-ready already? Don't touch the design",
         "OBJECTIVE: prepare_document_for_print\nCONSTRAINTS: preserve_visual_design, avoid_destructive_changes\n"
         "CHECK: missing_links, image_resolution, color_space, overset_text, bleed, fonts\nEXECUTE: safe_fixes\n"
         "VERIFY: preflight_pass, document_integrity", 12},
        {"check where the bleed is",
         "OBJECTIVE: prepare_document_for_print\nCHECK: missing_links, image_resolution, color_space, overset_text, bleed, fonts\n"
         "EXECUTE: safe_fixes\nVERIFY: preflight_pass, document_integrity", 10},
        {"Print it", "OBJECTIVE: change\nEXECUTE: change\nVERIFY: result_matches_request", 3},
        // The last rule keeps the careful constraints; a typographic apostrophe is not "don't".
        {"please rename safely", "OBJECTIVE: rename\nCONSTRAINTS: avoid_destructive_changes\nEXECUTE: rename\nVERIFY: result_matches_request", 4},
        {"don\u2019t rename it", "OBJECTIVE: rename\nEXECUTE: rename\nVERIFY: result_matches_request", 3},
        {"\xff\xfe bold \xc3", "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"text\"\nSET text.style=\"bold\"\n"
                                "VERIFY: changed == matched", 4},  // bytes that are not UTF-8 separate words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto intent = IntentCompiler::compile(c.request);
        EXPECT_EQ(intent.render(), c.rendered);
        EXPECT_EQ(intent.steps(), c.steps);
    }
}

TEST(IntentCompilerTest, RendersOnlyThePartsPresent) {
    const IntentIR intent{.objective = "x", .constraints = {"a", "b"}, .checks = {}, .execute = {}, .verify = {"v", "w"}};
    EXPECT_EQ(intent.render(), "OBJECTIVE: x\nCONSTRAINTS: a, b\nVERIFY: v, w");
    EXPECT_EQ(intent.steps(), 5);
    EXPECT_EQ(IntentIR{}.render(), "OBJECTIVE: ");
}

TEST(IntentCompilerTest, OpensTheTaskWithTheLearnedIntentOnceTheOperationIsKnown) {
    const auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign");
    const std::string request = "Make the prices bold, password: hunter2";
    const std::string compiled =
        "OBJECTIVE: change_style\nEXECUTE: FIND object WHERE semantic_role=\"price\"\nSET text.style=\"bold\"\nVERIFY: changed == matched";
    struct Case {
        std::string label;
        std::optional<std::string> stage, winning;
        std::string intent;
        bool asksWinning;
    };
    const Case cases[] = {
        {"nothing known", std::nullopt, "OBJECTIVE: change_style\nEXECUTE: learned", compiled, false},  // a stage of "none" never asks
        {"trusted with a winner", "trusted", "OBJECTIVE: change_style\nEXECUTE: learned", "OBJECTIVE: change_style\nEXECUTE: learned", true},
        {"trusted without a winner", "trusted", std::nullopt, compiled, true},
        {"any other stage", "candidate", "learned", "learned", true},
    };
    const std::filesystem::path folder = "/learning";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeLearning learning;
        if (c.stage) learning.answers.stages[{"com.adobe.InDesign", "STYLE"}] = *c.stage;
        if (c.winning) learning.answers.winning[{"com.adobe.InDesign", "change_style"}] = *c.winning;
        const auto text = IntentCompiler::task(learning, request, context, folder);
        // The secret never reaches the model; the rest of the request does, unchanged.
        EXPECT_EQ(text, "INTENT\n" + c.intent + "\n\nHUMAN\nMake the prices bold, [SECRET]");
        std::vector<FakeLearning::Call> expected{{"stage", {"com.adobe.InDesign", "STYLE"}, folder}};
        if (c.asksWinning) expected.push_back({"winning", {"com.adobe.InDesign", "change_style"}, folder});
        EXPECT_EQ(learning.calls(), expected);
    }
}

}  // namespace
}  // namespace kestrune
