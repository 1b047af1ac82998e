/*
 * Reduces free text to a structured intent by keyword tests and builds the opening text of the
 * model's task from it. The rules run from the most specific to the most general and the first
 * match wins, with the request's operation class as the last resort, so every request gets an
 * intent. The task text then takes either that intent or a learned one for the same objective,
 * followed by the masked request. Moving a rule or changing a test from substring to whole word
 * changes which requests reach the rules below it.
 */
#include "core/planning/tool_loop/intent_compiler.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <set>

#include "core/model/privacy_firewall.h"
#include "core/planning/tool_loop/work_memory.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The request as the rules read it: lower-cased, and its words (maximal runs of letters and
// digits) for the whole-word tests.
struct Request {
    std::string text;
    std::set<std::string> words;

    // The text is lower-cased once here, so the literals passed to the tests must be lower case to
    // match.
    explicit Request(std::string_view raw) : text(Text::lower(raw)) {
        for (auto& word : Text::words(text)) words.insert(std::move(word));
    }
    bool contains(std::string_view part) const { return text.find(part) != std::string::npos; }
    bool containsAny(std::initializer_list<std::string_view> parts) const {
        return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return contains(part); });
    }
    // Whole words keep short terms from matching by accident: "red" is not found in "rendered",
    // whereas the substring test would find it.
    bool has(std::string_view word) const { return words.contains(std::string(word)); }
    bool hasAny(std::initializer_list<std::string_view> list) const {
        return std::any_of(list.begin(), list.end(), [&](std::string_view word) { return has(word); });
    }
};

bool printing(const Request& request) {
    return request.containsAny({"print", "preflight", "bleed"});
}

// "Ready" is a substring test here, so "already" counts: a broad request is any tidy-up wording.
bool broad(const Request& request) {
    // The second group needs whole words because "where" also sits inside "somewhere" and
    // "nowhere".
    return request.containsAny({"clean", "weird", "ready"}) || request.hasAny({"image", "images", "where"});
}

// The two constraints are chosen independently: "clean" or "weird" brings both, "design" only the
// first and "safe" only the second. A plain "print ready" brings none, and the rendered intent
// then has no constraints line.
std::vector<std::string> careful(const Request& request) {
    std::vector<std::string> constraints;
    if (request.containsAny({"weird", "preserve", "design", "clean"})) constraints.emplace_back("preserve_visual_design");
    // "don't" and "do not" can only be substring tests, since the apostrophe and the space split
    // them into separate words.
    if (request.containsAny({"weird", "don't", "do not", "safe", "clean"})) constraints.emplace_back("avoid_destructive_changes");
    return constraints;
}

// The first group that matches decides, so "product names and prices" gives "price". The fallback
// "text" means the find statement always has a role.
std::string role(const Request& request) {
    if (request.hasAny({"price", "prices"})) return "price";
    if (request.hasAny({"credit", "credits", "photographer"})) return "credit";
    if (request.hasAny({"caption", "captions"})) return "caption";
    if (request.hasAny({"name", "names"})) return "name";
    return "text";
}

std::optional<IntentIR> moved(const Request& request) {
    // All three groups must be present as whole words, so "layers" or "moving" does not match and
    // the request goes on to the style rule.
    if (!request.has("move") || !request.has("layer") ||
        !request.hasAny({"image", "images", "photo", "photos", "shot", "shots", "picture", "pictures"}))
        return std::nullopt;
    // One target serves as both the role to find and the layer to ensure. "Move the product photos
    // to a layer" uses product_image for both.
    const auto target = Text::quoted(request.has("product") ? "product_image" : "image");
    return IntentIR{
        .objective = "move",
        .constraints = {},
        .checks = {},
        .execute = {"FIND object WHERE semantic_role=" + target, "ENSURE layer=" + target, "MOVE matched_objects \u2192 layer"},
        .verify = {"matched_objects == moved_objects"},
    };
}

// Yields a single style even when several are named: italic goes before bold, and bold before any
// colour, so "bold and red" sets only bold.
std::optional<IntentIR> styled(const Request& request) {
    std::optional<std::string> style;
    // As a substring this also catches "italics" and "italicize".
    if (request.contains("italic")) {
        style = "text.style=" + Text::quoted("italic");
    } else if (request.has("bold")) {
        style = "text.style=" + Text::quoted("bold");
    } else {
        constexpr std::array<std::string_view, 9> colours{"red", "blue", "green", "black", "white", "gray", "grey", "orange", "yellow"};
        // The order of the list decides, not the order in the request: "blue and red" finds red.
        const auto found = std::find_if(colours.begin(), colours.end(), [&](std::string_view colour) { return request.has(colour); });
        if (found != colours.end()) style = "text.color=" + Text::quoted(*found);
    }
    if (!style) return std::nullopt;
    return IntentIR{
        .objective = "change_style",
        .constraints = {},
        .checks = {},
        .execute = {"FIND object WHERE semantic_role=" + Text::quoted(role(request)), "SET " + *style},
        .verify = {"changed == matched"},
    };
}

}  // namespace

std::string IntentIR::render() const {
    std::vector<std::string> lines{"OBJECTIVE: " + objective};
    if (!constraints.empty()) lines.push_back("CONSTRAINTS: " + Text::join(constraints, ", "));
    if (!checks.empty()) lines.push_back("CHECK: " + Text::join(checks, ", "));
    if (!execute.empty()) lines.push_back("EXECUTE: " + Text::join(execute, "\n"));
    if (!verify.empty()) lines.push_back("VERIFY: " + Text::join(verify, ", "));
    return Text::join(lines, "\n");
}

// The 1 stands for the objective. A layer move counts 1 + 0 + 0 + 3 + 1 = 5.
std::int64_t IntentIR::steps() const {
    return static_cast<std::int64_t>(1 + constraints.size() + checks.size() + execute.size() + verify.size());
}

IntentIR IntentCompiler::compile(std::string_view raw) {
    const Request request(raw);
    // Both tests must hold, so a bare "print this" falls through to the later rules. Standing
    // first, this rule also takes "ready to print for the client" ahead of client preparation.
    if (printing(request) && broad(request)) {
        return IntentIR{
            .objective = "prepare_document_for_print",
            .constraints = careful(request),
            .checks = {"missing_links", "image_resolution", "color_space", "overset_text", "bleed", "fonts"},
            .execute = {"safe_fixes"},
            .verify = {"preflight_pass", "document_integrity"},
        };
    }
    // Here "ready" must be a whole word, so "already sent to the client" does not match.
    if (request.has("ready") && request.containsAny({"client", "presentation", "deck"})) {
        return IntentIR{
            .objective = "prepare_for_client",
            .constraints = {"preserve_visual_design", "avoid_destructive_changes"},
            .checks = {},
            .execute = {"safe_fixes"},
            .verify = {"document_integrity"},
        };
    }
    // Moves go before styles, so "move the red photos to a layer" is a move and not a colour
    // change.
    if (auto intent = moved(request)) return *intent;
    if (auto intent = styled(request)) return *intent;
    // The operation class is the only thing known at this point, so it serves as both the
    // objective and the single step.
    const auto operation = Text::lower(WorkMemory::operation(raw));
    return IntentIR{
        .objective = operation,
        .constraints = careful(request),
        .checks = {},
        .execute = {operation},
        .verify = {"result_matches_request"},
    };
}

std::string IntentCompiler::task(Learning& learning, std::string_view prompt, const HostContext& context,
                                 const Learning::Folder& directory) {
    const auto intent = compile(prompt);
    const auto operation = WorkMemory::operation(prompt);
    std::string text = intent.render();
    // Two different keys are used: the stage is looked up by operation class, the winning intent
    // by compiled objective. While the operation is at "none" the lookup is skipped, and when no
    // winner exists the freshly compiled text stays.
    if (learning.stage(context.bundleID, operation, directory) != "none") {
        if (auto learned = learning.winning(context.bundleID, intent.objective, directory)) text = std::move(*learned);
    }
    return "INTENT\n" + text + "\n\nHUMAN\n" + PrivacyFirewall::secrets(prompt).text;
}

}  // namespace kestrune
