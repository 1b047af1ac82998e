#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/indesign/indesign_program_model.h"
#include "core/indesign/indesign_program_parse.h"
#include "core/indesign/indesign_program_run.h"
#include "core/model/turn.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;
struct Intent;

// The layout program skill: the model writes a program, preview runs it over a fresh read of the
// open document and proposes its moves and resizes, apply carries them out by one script, and undo
// puts every changed item back on its old page with its old bounds. Nothing is kept between calls:
// the plan and the undo record carry the whole job, and scripts address items and pages only by
// their InDesign ids. Every operation answers a Turn and never throws.
namespace InDesignProgram {

// This skill's row of the skill registry: "indesign.program", InDesign's bundle identifier and the
// one skill "indesign.program". Its plans and undo records still name the adapter "indesign", with
// the action "program".
const ApplicationAdapter& registration();

// What a plan carries to apply and an undo record carries to undo.
struct Job {
    std::string summary;          // the plan's title
    std::string program;          // the program text as the model wrote it
    std::vector<Change> changes;  // in the order the run made them
    bool operator==(const Job&) const = default;
};
void to_json(nlohmann::json& out, const Job& job);
void from_json(const nlohmann::json& in, Job& job);  // KestruneError on a missing or mistyped key: all are required

// The proposal of the intent's "program", titled by its "summary" (both missing read as empty).
// Fails with the parser's or the interpreter's message, "Open the document in InDesign." when
// InDesign does not run, or the read's failure ("Open a document in InDesign." without a
// document); answers "Nothing in the document matched." when the program changes nothing.
Turn preview(const Intent& intent, const HostContext& context, const ApplicationHosts& hosts);
// Runs the plan's job by the apply script (90 s) and answers the job's summary with an undo record.
// "Kestrune lost that program." for a payload that is no job or holds no change, "Open the
// document in InDesign." when InDesign does not run, the message of an "ERR" reply, and the
// runner's sentence when the script fails part-way, after putting back what it had done.
Turn apply(const ActionPlan& plan, const ApplicationHosts& hosts);
// Runs the record's job's undo script (90 s) and answers "Undone.". "Kestrune can't undo that."
// for a payload that is no job, "Open InDesign to undo that." when InDesign does not run, and the
// runner's sentence when the script fails.
Turn undo(const UndoRecord& record, const ApplicationHosts& hosts);

// The plan's title from the model's summary: its first line, "." appended, or cut to 79
// characters and "…" past 80; "Updated the document." when the summary is blank.
std::string headline(std::string_view summary);
// One line per change of the program run over `model` ("resize 7", "move 7 to page 200"), or the
// parser's or the interpreter's failure. For a reader of what a program would do.
Outcome<std::vector<std::string>> explain(std::string_view program, const Model& model);

// The script that makes the changes in order; it answers "OK", or "ERR Open a document in
// InDesign." when no document is open.
std::string applyScript(const std::vector<Change>& changes);
// The script that undoes the changes last first, each step on its own so that an item or page
// that is gone is passed over; it answers "OK" and fails when no document is open.
std::string undoScript(const std::vector<Change>& changes);

// The layout program as the session registers it, over the application stand-ins given when it is
// made: the tool "indesign.program", and the plans and records of the adapter "indesign" with the
// action "program".
class Skills final : public SkillAdapter {
public:
    // The owner keeps the stand-ins alive while the object is used.
    explicit Skills(const ApplicationHosts& hosts) : hosts_(hosts) {}

    std::string_view id() const override { return registration().adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

private:
    const ApplicationHosts& hosts_;
};

}  // namespace InDesignProgram
}  // namespace kestrune
