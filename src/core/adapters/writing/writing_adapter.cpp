/*
 * Routes each writing request to the function that does the work and holds no document logic
 * itself. A preview is chosen by the intent's tool, but apply and undo see only the action stored
 * in the plan or record, so that string is what ties a proposal to its later steps. Skills adds
 * the hosts it was built with and forwards.
 */
#include "core/adapters/writing/writing_adapter.h"

#include "core/adapters/writing/writing_compose.h"
#include "core/adapters/writing/writing_fill.h"
#include "core/adapters/writing/writing_insertion.h"
#include "core/adapters/writing/writing_phrases.h"
#include "core/adapters/writing/writing_style.h"
#include "core/model/intent.h"

#include <cassert>

namespace kestrune {

const ApplicationAdapter& WritingAdapter::registration() {
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the writing adapter");
    return *row;
}

Turn WritingAdapter::preview(const Intent& intent, const HostContext& context, const Hosts& hosts) {
    // The last line is a catch-all: a tool matching none of these names is composed as a draft,
    // not refused.
    if (intent.tool == "writing.fill") return fillPreview(intent.arguments, context, hosts.applications);
    if (intent.tool == "writing.write") return writePreview(intent.arguments, context, hosts);
    if (intent.tool == "writing.styleShare") return stylePreview(intent.arguments, context, hosts);
    if (intent.tool == "writing.styleNames") return namesPreview(intent.arguments, context, hosts);
    if (intent.tool == "writing.edit") return editPreview(intent.arguments, context, hosts);
    return composePreview(intent.arguments, context, hosts.applications);
}

Turn WritingAdapter::apply(const ActionPlan& plan, const HostContext& context, const Hosts& hosts) {
    // Only this exact action leads to the style code. Other actions, such as "compose", are
    // treated as insertions, so a new kind of plan needs its own branch here and in undo.
    if (plan.action == "styleShare") return applyStyle(plan, context, hosts.applications);
    return applyInsertion(plan, context, hosts);
}

Turn WritingAdapter::undo(const UndoRecord& record, const HostContext& context, const Hosts& hosts) {
    if (record.action == "styleShare") return undoStyle(record, context, hosts.applications);
    return undoInsertion(record, context, hosts.applications);
}

Turn WritingAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return WritingAdapter::preview(intent, context, hosts_);
}

Turn WritingAdapter::Skills::apply(const ActionPlan& plan, const HostContext& context) {
    return WritingAdapter::apply(plan, context, hosts_);
}

Turn WritingAdapter::Skills::undo(const UndoRecord& record, const HostContext& context) {
    return WritingAdapter::undo(record, context, hosts_);
}

}  // namespace kestrune
