#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;

// What every InDesign skill shares around its scripts: whether InDesign runs and its start, the
// running of read, change and undo scripts with the reading of their replies, and the small texts
// and values the skills build their turns from. The message of an "ERR" reply is
// ScriptReply::message. Nothing here throws: every failure is a failure turn or an answered
// sentence.
namespace InDesignAdapter {

inline constexpr std::string_view adapterID = "indesign";
inline constexpr std::string_view bundleID = "com.adobe.InDesign";
// Where InDesign is opened from when a change needs it started.
inline constexpr std::string_view bundlePath = "/Applications/Adobe InDesign 2026/Adobe InDesign 2026.app";

inline constexpr std::string_view notRunning = "InDesign isn't running.";

// Seconds a script may take: reads and undos are quicker than changes, which walk every hit.
inline constexpr double readTimeout = 90;
inline constexpr double undoTimeout = 90;
inline constexpr double changeTimeout = 120;

// Whether a process of InDesign runs.
bool isRunning(const ApplicationHosts& hosts);
// Makes sure InDesign runs: none when it runs or comes up within 50 checks, pausing 0.2 s after
// each check that finds it not running; else "InDesign isn't installed." when nothing lies at
// `bundlePath`, or "InDesign didn't open." after the 50th check.
std::optional<std::string> launch(const Hosts& hosts);

// Runs a script with the time-out in seconds and answers its reply, or the failure turn of a run
// that threw (its sentence) or of a reply that begins with "ERR" (its message).
std::variant<std::string, Turn> runScript(std::string_view script, double timeout, const ApplicationHosts& hosts);

// Runs a read script (90 s) and hands the text of its reply to `step`: the reply after a leading
// "OK" without the line breaks at both ends, or a reply that begins with neither marker whole. A
// run that throws is the failure of its sentence, a reply that begins with "ERR" the failure of
// its message; `step` is not called then.
Turn read(std::string_view script, const ApplicationHosts& hosts, const std::function<Turn(const std::string& text)>& step);

// What a change reply says: "OK", then the landed count, then one undo row per line.
struct ChangeReply {
    std::int64_t landed = 0;                        // 0 when the second line is missing or no whole number
    std::vector<std::string> rows;                  // the non-empty lines from the third on, in order
    bool operator==(const ChangeReply&) const = default;
};
// The change reply read from the text; the first line is not looked at. Never throws.
ChangeReply readChangeReply(std::string_view reply);

// The turn of a change that landed: a success titled `success`, or the sentence that sets the
// landed count against the plan's expected one, with an empty detail and, when there are undo rows,
// an undo record: a new UUID, the plan's title as summary, this adapter, `undoAction`, and the rows
// as UndoRows (an empty payload when they cannot be written). Without rows the change cannot be
// undone and carries no record.
Turn changed(const ActionPlan& plan, std::string_view undoAction, ChangeReply change, std::string_view success);

// The success title of a change for the count that landed.
using Title = std::function<std::string(std::int64_t landed)>;
// The change protocol: runs a change script (120 s). A run that throws is the failure of its
// sentence, an "ERR" reply the failure of its message. Any other reply is read as a change reply
// and answered as `changed` does, titled `title(landed)`.
Turn mutate(std::string_view script, const ActionPlan& plan, std::string_view undoAction, const Title& title, const ApplicationHosts& hosts);

// Runs an undo script (90 s): a run that throws is the failure of its sentence, an "ERR" reply the
// failure of its message, and any other reply "Undone" with the record's summary and no record.
// The reply's count and rows are not read.
Turn runUndo(std::string_view script, const UndoRecord& record, const ApplicationHosts& hosts);

// The reply's non-empty lines in order (cut at line feeds; a CR LF pair stays inside its line).
std::vector<std::string> rows(std::string_view reply);
// The first `limit` items joined with ", ", then ", and ", the number left out in plain digits and
// " more" when there are more: five items with the limit 3 give "a, b, c, and 2 more".
std::string list(const std::vector<std::string>& items, std::size_t limit);

// The "size" argument: a finite number above 0 written in decimal, else `fallback` (missing,
// empty, "abc", "nan", "inf", "0", "-2"). A size reaches scripts, titles and payloads, none of which
// can carry a number that is not finite.
double sizeArgument(const std::map<std::string, std::string>& arguments, double fallback);

// A proposal of this adapter: risk document, adapter "indesign", the action name, the payload bytes
// (empty when its record could not be written) and the changes it expects to land, if it says.
Turn proposal(std::string title, std::string detail, std::string preview, std::string_view action, std::string payload,
              std::optional<std::int64_t> expectedCount = std::nullopt);

}  // namespace InDesignAdapter
}  // namespace kestrune
