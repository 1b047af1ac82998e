// Feeds arbitrary bytes to the adapters as the replies of the applications they drive: every
// script the recording script host is handed is answered with the next reply from the input, and
// the Glyphs plugin link answers its reports from the same replies, as the live link reads them.
// The first line names one operation of one adapter (every InDesign skill, change and undo of the
// adapter's tables and a layout program, every writing skill in Pages and TextEdit, the Glyphs previews and snapshot,
// the Photoshop, Keynote and perform skills and the Photoshop document summary); the rest is the
// call's arguments as a JSON object of texts, then each reply after a NUL byte. A reply beginning
// with byte 1 is a script that failed with the rest as its message. A proposal is applied and a
// success with an undo record undone, with the replies that are left.
// Beyond not crashing: no operation throws; a plan or undo record the adapter made itself always
// reads back (never "The plan is unreadable." nor "The undo record is unreadable."), and names
// the adapter that made it.

#include "fuzz_check.h"
#include "fuzz_hosts.h"

#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/glyphs/glyphs_link.h"
#include "core/adapters/keynote/keynote_adapter.h"
#include "core/adapters/photoshop/photoshop_adapter.h"
#include "core/adapters/writing/writing_adapter.h"
#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_program_parse.h"
#include "core/indesign/indesign_program_read.h"
#include "core/indesign/indesign_program_run.h"
#include "core/model/bundle_ids.h"
#include "core/model/host_context.h"
#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "core/session/live_session_adapters.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include "fakes/fake_font_styler.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace kestrune;
using FuzzCheck::fail;
using FuzzCheck::require;

namespace {

struct App {
    std::string_view bundleID, name, path;
};
constexpr App inDesign{"com.adobe.InDesign", "Adobe InDesign 2026", "/Applications/Adobe InDesign 2026/Adobe InDesign 2026.app"};
constexpr App pages{"com.apple.iWork.Pages", "Pages", "/Applications/Pages.app"};
constexpr App textEdit{"com.apple.TextEdit", "TextEdit", "/System/Applications/TextEdit.app"};
constexpr App photoshop{"com.adobe.Photoshop", "Adobe Photoshop 2026", "/Applications/Adobe Photoshop 2026/Adobe Photoshop 2026.app"};
constexpr App keynote{"com.apple.iWork.Keynote", "Keynote", "/Applications/Keynote.app"};
constexpr App glyphs{glyphsBundleID, "Glyphs 3", "/Applications/Glyphs 3.app"};

// The plugin link as the live one reads the plugin's answer: the body decoded as a report.
class ReplyingTransport final : public GlyphsTransport {
public:
    explicit ReplyingTransport(std::deque<std::string>& replies) : replies_(replies) {}
    GlyphsReport invoke(std::string_view, const nlohmann::json::object_t&, const CancelFlag&) override {
        if (replies_.empty()) throw GlyphsLinkError();
        auto body = std::move(replies_.front());
        replies_.pop_front();
        return JSONBox::decode<GlyphsReport>(body);
    }

private:
    std::deque<std::string>& replies_;
};

// Every application running, the script host answering from the replies, and the adapters.
struct Bench {
    explicit Bench(std::deque<std::string> given) : replies(std::move(given)) {
        for (const auto& app : {inDesign, pages, textEdit, photoshop, keynote, glyphs}) {
            fakes.workspace.install(std::string(app.bundleID), std::string(app.path));
            fakes.workspace.launch({500, std::string(app.bundleID), std::string(app.path), std::string(app.name)});
        }
        fakes.scripts.rule([this](std::string_view) -> std::optional<ScriptReply> {
            if (replies.empty()) return std::nullopt;
            auto reply = std::move(replies.front());
            replies.pop_front();
            if (reply.starts_with('\x01')) return ScriptReply::failure({-2700, reply.substr(1), std::nullopt});
            return ScriptReply::success(std::move(reply));
        });
    }
    std::deque<std::string> replies;
    FuzzHosts fakes;
    FakeFontStyler fonts;
    ReplyingTransport transport{replies};
    LiveSessionAdapters adapters{fakes.hosts, fonts, &transport, std::nullopt,
                                 [](const std::filesystem::path&) { return FinderAdapter::FileMetadata{}; }};

    // The registered adapter of this identifier, as the session reaches it.
    SkillAdapter& adapter(std::string_view id) { return *adapters.registry().find(id); }
};

// One operation: how it begins, and how its adapter applies a plan and undoes a record.
struct Case {
    std::string name;  // what the input names it by
    std::string adapter;
    std::function<Turn(Bench&, const Intent&)> begin;
    std::function<Turn(Bench&, const ActionPlan&)> apply;
    std::function<Turn(Bench&, const UndoRecord&)> undo;
    bool own = true;  // the turn it begins with is the adapter's own, not the input's
};

HostContext contextOf(const App& app) {
    auto context = HostContext::make(std::string(app.bundleID), std::string(app.name));
    context.windowTitle = "Untitled";
    return context;
}

std::vector<Case> makeCases() {
    std::vector<Case> cases;
    const auto indesignApply = [](Bench& bench, const ActionPlan& plan) { return bench.adapter("indesign").apply(plan, contextOf(inDesign)); };
    const auto indesignUndo = [](Bench& bench, const UndoRecord& record) { return bench.adapter("indesign").undo(record, contextOf(inDesign)); };
    for (const auto& skill : InDesignAdapter::skills())
        cases.push_back({std::string(skill.tool), "indesign",
                         [tool = std::string(skill.tool)](Bench& bench, const Intent& intent) {
                             return bench.adapter("indesign").preview({tool, intent.arguments, ""}, contextOf(inDesign));
                         },
                         indesignApply, indesignUndo});
    // The payloads of plans and undo records, as the input writes them: the first argument's value.
    for (const auto& change : InDesignAdapter::changes())
        cases.push_back({"indesign apply " + std::string(change.action), "indesign",
                         [action = std::string(change.action)](Bench&, const Intent& intent) {
                             ActionPlan plan;
                             plan.title = "Change the layout";
                             plan.adapter = "indesign";
                             plan.action = action;
                             plan.risk = Risk::document;
                             plan.payload = intent.thinking;
                             return Turn::proposal(plan);
                         },
                         indesignApply, indesignUndo, false});
    for (const auto& restore : InDesignAdapter::restores())
        cases.push_back({"indesign undo " + std::string(restore.action), "indesign",
                         [action = std::string(restore.action)](Bench&, const Intent& intent) {
                             return Turn::success("Changed", "", UndoRecord{"4C1A5F5E-0000-4000-8000-000000000001", "Change the layout", "indesign",
                                                                            action, intent.thinking});
                         },
                         indesignApply, indesignUndo, false});
    // A layout program the model wrote (the "program" argument), run over the document its read
    // script answers; the changes it asks for are written and read back as an apply carries them.
    cases.push_back({"indesign.program", "indesign",
                     [](Bench& bench, const Intent& intent) {
                         const auto program = intent.arguments.contains("program") ? intent.arguments.at("program") : intent.thinking;
                         const auto body = InDesignProgram::parse(program);
                         InDesignProgram::Model model;
                         try {
                             model = InDesignProgram::readModel(bench.fakes.hosts);
                         } catch (const KestruneError& error) {
                             return Turn::failure(error.what());
                         }
                         if (const auto* statements = std::get_if<InDesignProgram::Body>(&body)) {
                             InDesignProgram::Environment env;
                             const auto ran = InDesignProgram::run(*statements, model, env, std::nullopt, std::nullopt);
                             if (const auto* changes = std::get_if<std::vector<InDesignProgram::Change>>(&ran)) {
                                 require(changes->size() <= InDesignProgram::mostChanges, "A program made more changes than allowed.", program);
                                 for (const auto& change : *changes)
                                     require(JsonFields::decode<InDesignProgram::Change>(nlohmann::json(change)) == change,
                                             "A program's change reads back as another.", program);
                             }
                         }
                         return Turn::answer("Ran", "");
                     },
                     indesignApply, indesignUndo});
    for (const auto* app : {&pages, &textEdit})
        for (const auto& skill : WritingAdapter::registration().skillIDs)
            cases.push_back({std::string(app->name) + " " + skill, "writing",
                             [app, skill](Bench& bench, const Intent& intent) {
                                 return bench.adapter("writing").preview({skill, intent.arguments, ""}, contextOf(*app));
                             },
                             [app](Bench& bench, const ActionPlan& plan) { return bench.adapter("writing").apply(plan, contextOf(*app)); },
                             [app](Bench& bench, const UndoRecord& record) { return bench.adapter("writing").undo(record, contextOf(*app)); }});
    const auto glyphsApply = [](Bench& bench, const ActionPlan& plan) { return bench.adapter("glyphs").apply(plan, contextOf(glyphs)); };
    const auto glyphsUndo = [](Bench& bench, const UndoRecord& record) { return bench.adapter("glyphs").undo(record, contextOf(glyphs)); };
    // By the case's name, the tool it previews.
    const std::pair<std::string, std::string> glyphsTools[] = {
        {"glyphs.baseline", "glyphs.baseline"},         {"glyphs.missingAnchors", "glyphs.missingAnchors"},
        {"glyphs.sidebearings", "glyphs.sidebearings"}, {"glyphs.inconsistent", "glyphs.inconsistentSidebearings"},
        {"glyphs.rename", "glyphs.rename"},
    };
    for (const auto& [name, tool] : glyphsTools)
        cases.push_back({name, "glyphs",
                         [tool = tool](Bench& bench, const Intent& intent) {
                             return bench.adapter("glyphs").preview({tool, intent.arguments, intent.thinking}, contextOf(glyphs));
                         },
                         glyphsApply, glyphsUndo});
    cases.push_back({"glyphs.snapshot", "glyphs",
                     [](Bench& bench, const Intent&) {
                         for (auto* transport : {static_cast<GlyphsTransport*>(&bench.transport), static_cast<GlyphsTransport*>(nullptr)})
                             (void)GlyphsAdapter::snapshot(glyphs.name, transport, bench.fakes.hosts);
                         return Turn::answer("Read", "");
                     },
                     glyphsApply, glyphsUndo});
    cases.push_back({"photoshop.edit", "photoshop",
                     [](Bench& bench, const Intent& intent) {
                         (void)PhotoshopAdapter::documentSummary(bench.fakes.hosts);
                         return bench.adapter("photoshop").preview({"photoshop.edit", intent.arguments, ""}, contextOf(photoshop));
                     },
                     [](Bench& bench, const ActionPlan& plan) { return bench.adapter("photoshop").apply(plan, contextOf(photoshop)); },
                     [](Bench& bench, const UndoRecord& record) { return bench.adapter("photoshop").undo(record, contextOf(photoshop)); }});
    cases.push_back({"keynote.moveFooter", "keynote",
                     [](Bench& bench, const Intent& intent) {
                         return bench.adapter("keynote").preview({"keynote.moveFooter", intent.arguments, ""}, contextOf(keynote));
                     },
                     [](Bench& bench, const ActionPlan& plan) { return bench.adapter("keynote").apply(plan, contextOf(keynote)); },
                     [](Bench& bench, const UndoRecord& record) { return bench.adapter("keynote").undo(record, contextOf(keynote)); }});
    cases.push_back({"perform", "perform",
                     [](Bench& bench, const Intent& intent) {
                         return bench.adapter("perform").preview({"perform", intent.arguments, ""}, contextOf(textEdit));
                     },
                     [](Bench& bench, const ActionPlan& plan) { return bench.adapter("perform").apply(plan, contextOf(textEdit)); },
                     [](Bench& bench, const UndoRecord& record) { return bench.adapter("perform").undo(record, contextOf(textEdit)); }});
    return cases;
}

// The call's arguments: the texts of the JSON object (other values left out); the first value is
// also the raw payload of the cases that read one.
Intent intentOf(std::string_view text) {
    Intent intent;
    const auto json = JsonText::parse(text);
    if (json && json->is_object())
        for (const auto& [name, value] : json->items())
            if (value.is_string()) intent.arguments[name] = value.get<std::string>();
    intent.thinking = intent.arguments.empty() ? std::string(text) : intent.arguments.begin()->second;
    return intent;
}

template <class Call>
Turn guarded(Call&& call, const std::string& shown) {
    try {
        return call();
    } catch (const std::exception& error) {
        fail("An adapter operation threw.", std::string(error.what()) + "\n" + shown);
    } catch (...) {
        fail("An adapter operation threw.", shown);
    }
}

void checkOwn(const Turn& turn, std::string_view adapter, bool own, const std::string& shown) {
    if (!own) return;
    if (const auto* plan = std::get_if<ActionPlan>(&turn.value))
        require(plan->adapter == adapter, "A plan names another adapter.", shown + "\n" + plan->adapter);
    if (const auto* success = std::get_if<Turn::Success>(&turn.value); success && success->undo)
        require(success->undo->adapter == adapter, "An undo record names another adapter.", shown + "\n" + success->undo->adapter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto cases = makeCases();
    // The first line names the case; a line that names none picks one by its bytes.
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = std::min(whole.find('\n'), whole.size());
    const auto named = std::find_if(cases.begin(), cases.end(), [&](const Case& each) { return each.name == whole.substr(0, lineEnd); });
    const auto& which = named != cases.end() ? *named : cases[std::hash<std::string_view>{}(whole.substr(0, lineEnd)) % cases.size()];
    const std::string input(whole.substr(std::min(lineEnd + 1, whole.size())));
    auto pieces = Text::split(input, std::string_view("\0", 1), true);
    const auto intent = intentOf(pieces.empty() ? std::string() : pieces.front());
    std::deque<std::string> replies;
    for (std::size_t at = 1; at < pieces.size(); ++at) replies.push_back(std::move(pieces[at]));
    Bench bench(std::move(replies));

    const auto first = guarded([&] { return which.begin(bench, intent); }, input);
    checkOwn(first, which.adapter, which.own, input);
    auto last = first;
    bool ownRecord = which.own;
    if (const auto* plan = std::get_if<ActionPlan>(&first.value)) {
        last = guarded([&] { return which.apply(bench, *plan); }, input);
        ownRecord = true;
        if (which.own) require(last.headline() != "The plan is unreadable.", "The adapter's own plan did not read back.", input);
        checkOwn(last, which.adapter, true, input);
    }
    if (const auto* success = std::get_if<Turn::Success>(&last.value); success && success->undo) {
        const auto undone = guarded([&] { return which.undo(bench, *success->undo); }, input);
        if (ownRecord)
            require(undone.headline() != "The undo record is unreadable.", "The adapter's own undo record did not read back.", input);
    }
    return 0;
}
