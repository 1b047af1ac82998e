/*
 * Carries scripts to InDesign and turns their replies into turns, for reads, changes and undos
 * alike. Everything passes through runScript, which folds a thrown error and an "ERR" reply into
 * one failure turn, so its callers test a single variant. A read hands the reply's data to a step
 * that builds the answer or proposal; a change has its reply split into a count and undo rows,
 * which become the record that runUndo's callers later build a script from. The plan's expected
 * count, set in proposal, is compared with the landed count in changed.
 */
#include "core/indesign/indesign_frame.h"

#include <utility>
#include <variant>

#include "core/access/osa.h"
#include "core/access/script_reply.h"
#include "core/indesign/indesign_payloads.h"
#include "core/model/json_box.h"
#include "core/model/transaction_check.h"
#include "platform/application_hosts.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {

// Success returns the raw reply with its status line still on it: read strips that line, while
// readChangeReply counts on it being there. Exceptions other than KestruneError pass through to
// the caller.
std::variant<std::string, Turn> InDesignAdapter::runScript(std::string_view script, double timeout, const ApplicationHosts& hosts) {
    std::string reply;
    try {
        reply = OSA::run(script, timeout, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
    if (auto message = ScriptReply::errorMessage(reply)) return Turn::failure(std::move(*message));
    return reply;
}

bool InDesignAdapter::isRunning(const ApplicationHosts& hosts) {
    return OSA::isRunning(bundleID, hosts.workspace);
}

// An empty optional means InDesign is running; a string is the sentence to show the user.
std::optional<std::string> InDesignAdapter::launch(const Hosts& hosts) {
    switch (AppLaunch::ensureRunning(bundleID, bundlePath, 50, hosts.pause, hosts.applications.workspace)) {
    case AppLaunch::Outcome::running: return std::nullopt;
    case AppLaunch::Outcome::notInstalled: return "InDesign isn't installed.";
    case AppLaunch::Outcome::didNotOpen: break;
    }
    return "InDesign didn't open.";
}

// The step is not called when the run fails, so it can assume a reply without an error.
Turn InDesignAdapter::read(std::string_view script, const ApplicationHosts& hosts, const std::function<Turn(const std::string& text)>& step) {
    auto outcome = runScript(script, readTimeout, hosts);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    return step(ScriptReply::data(std::get<std::string>(outcome)));
}

// Pieces are told apart by position: "OK", "2", "a", "b" on four lines gives landed 2 and the rows
// a and b. A missing or unreadable count is 0, yet the rows after it are still kept, so recorded
// changes stay undoable.
InDesignAdapter::ChangeReply InDesignAdapter::readChangeReply(std::string_view reply) {
    const auto pieces = Text::splitLineFeeds(reply, true);
    ChangeReply change;
    if (pieces.size() > 1) change.landed = Decimal::parse(pieces[1]).value_or(0);
    for (std::size_t index = 2; index < pieces.size(); ++index)
        if (!pieces[index].empty()) change.rows.emplace_back(pieces[index]);
    return change;
}

Turn InDesignAdapter::mutate(std::string_view script, const ActionPlan& plan, std::string_view undoAction, const Title& title,
                             const ApplicationHosts& hosts) {
    auto outcome = runScript(script, changeTimeout, hosts);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    auto change = readChangeReply(std::get<std::string>(outcome));
    // The title is made before change is moved into the next call.
    const auto success = title(change.landed);
    return changed(plan, undoAction, std::move(change), success);
}

// The rows, not the landed count, decide whether there is an undo record: without rows the success
// carries none. Rows are stored in the order the script wrote them, which matters to an undo such
// as that of the prices, which replays them backwards.
Turn InDesignAdapter::changed(const ActionPlan& plan, std::string_view undoAction, ChangeReply change, std::string_view success) {
    auto outcomeTitle = TransactionCheck::outcome(plan.expectedCount, change.landed, success);
    if (change.rows.empty()) return Turn::success(std::move(outcomeTitle), "");
    return Turn::success(std::move(outcomeTitle), "",
                         UndoRecord{
                             .id = Uuid::make(),
                             .summary = plan.title,
                             .adapter = std::string(adapterID),
                             .action = std::string(undoAction),
                             .payload = JSONBox::encodeOrEmpty(UndoRows{std::move(change.rows)}),
                         });
}

// Any reply without an error counts as undone; the number of steps the script reports is not
// looked at.
Turn InDesignAdapter::runUndo(std::string_view script, const UndoRecord& record, const ApplicationHosts& hosts) {
    auto outcome = runScript(script, undoTimeout, hosts);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    return Turn::success("Undone", record.summary);
}

std::vector<std::string> InDesignAdapter::rows(std::string_view reply) {
    const auto lines = Text::splitLineFeeds(reply);
    return {lines.begin(), lines.end()};
}

// Five items with a limit of 3 read "a, b, c, and 2 more"; the subtraction cannot wrap because the
// shorter lists have already returned.
std::string InDesignAdapter::list(const std::vector<std::string>& items, std::size_t limit) {
    if (items.size() <= limit) return Text::join(items, ", ");
    return Text::join({items.begin(), items.begin() + static_cast<std::ptrdiff_t>(limit)}, ", ") + ", and " +
           std::to_string(items.size() - limit) + " more";
}

// A size that is missing, unreadable, zero or negative gives the fallback, so "0" and "-4" both
// do.
double InDesignAdapter::sizeArgument(const std::map<std::string, std::string>& arguments, double fallback) {
    const auto found = arguments.find("size");
    if (found == arguments.end()) return fallback;
    const auto size = Decimal::finiteNumber(found->second);
    return size && *size > 0 ? *size : fallback;
}

// Stamps the plan with this adapter's id and document risk. Without an expectedCount, as for a
// phrase to make bold, changed passes no expectation on to the outcome check.
Turn InDesignAdapter::proposal(std::string title, std::string detail, std::string preview, std::string_view action, std::string payload,
                               std::optional<std::int64_t> expectedCount) {
    return Turn::proposal(ActionPlan{
        .title = std::move(title),
        .detail = std::move(detail),
        .preview = std::move(preview),
        .risk = Risk::document,
        .adapter = std::string(adapterID),
        .action = std::string(action),
        .payload = std::move(payload),
        .expectedCount = expectedCount,
    });
}

}  // namespace kestrune
