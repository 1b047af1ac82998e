/*
 * Swaps one font for another in two scripts that hand over font names rather than font objects.
 * replaceFont runs a read that turns two name fragments into full names and counts the ranges set
 * in the source; applyFont later runs a change on the full names kept in the plan's payload. Both
 * scripts look the fonts up afresh in InDesign's list and both search with sourceFontSearch, so
 * the ranges counted and the ranges changed come from the same kind of search.
 */
#include "core/indesign/indesign_fonts.h"

#include <cstdint>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_reads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/planning/tool_loop/tool_run.h"

namespace kestrune {
namespace {

// The search for the text set in the source font.
constexpr std::string_view sourceFontSearch = "set applied font of find text preferences to sourceFont\n";

}  // namespace

// The missing-value tests make the first match stick: with "Serif Light" listed before "Serif
// Bold", the fragment "serif" takes the light one and the later font is passed over. Source and
// target are matched independently in one pass, so a single font can fill both. The "ERR" returns
// stand before the search, so a fragment without a font ends the script before any find preference
// is set.
std::string InDesignAdapter::fontPreviewScript(std::string_view from, std::string_view to) {
    return readScript("set fromText to " + appleQuotedLine(from) + "\n"
                      "set toText to " + appleQuotedLine(to) + "\n"
                      "set sourceFont to missing value\n"
                      "set targetFont to missing value\n"
                      "repeat with f in fonts\n"
                      "\tset fontName to name of f as string\n"
                      "\tset fullName to full name of f as string\n"
                      "\tignoring case\n"
                      "\t\tif sourceFont is missing value and (fontName contains fromText or fullName contains fromText) then\n"
                      "\t\t\tset sourceFont to contents of f\n"
                      "\t\t\tset sourceName to fullName\n"
                      "\t\tend if\n"
                      "\t\tif targetFont is missing value and (fontName contains toText or fullName contains toText) then\n"
                      "\t\t\tset targetFont to contents of f\n"
                      "\t\t\tset targetName to fullName\n"
                      "\t\tend if\n"
                      "\tend ignoring\n"
                      "end repeat\n"
                      "if sourceFont is missing value then return \"ERR\" & linefeed & \"InDesign doesn't have a font matching \" & fromText & \".\"\n"
                      "if targetFont is missing value then return \"ERR\" & linefeed & \"InDesign doesn't have a font matching \" & toText & \".\"\n" +
                      searchHitsWith("text", sourceFontSearch) + "set hitCount to count of hits\n" + searchReset("text") +
                      "set payload to payload & linefeed & hitCount & linefeed & sourceName & linefeed & targetName\n");
}

// Names are compared whole here, not by fragment. Both fonts must be found before the search
// begins, so one removed since the proposal ends the script with no range changed. The row keeps
// the old font's full name because a font object could not travel in a line of text.
std::string InDesignAdapter::fontApplyScript(std::string_view from, std::string_view to) {
    // A later font of the same full name replaces an earlier one, as InDesign lists them.
    return changeScript("set fromName to " + appleQuotedLine(from) + "\n"
                        "set toName to " + appleQuotedLine(to) + "\n"
                        "set sourceFont to missing value\n"
                        "set targetFont to missing value\n"
                        "repeat with f in fonts\n"
                        "\tset fullName to full name of f as string\n"
                        "\tif fullName is fromName then set sourceFont to contents of f\n"
                        "\tif fullName is toName then set targetFont to contents of f\n"
                        "end repeat\n"
                        "if sourceFont is missing value or targetFont is missing value then "
                        "return \"ERR\" & linefeed & \"Those fonts aren't available anymore.\"\n" +
                        searchHitsWith("text", sourceFontSearch) +
                        eachHit("full name of applied font of h as string", "set applied font of h to targetFont\n") + searchReset("text"));
}

// The lambda runs only after a successful read, and its text holds the count first, then the
// source's full name, then the target's.
Turn InDesignAdapter::replaceFont(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto script = fontPreviewScript(ModelPlanner::argument(intent.arguments, "from"), ModelPlanner::argument(intent.arguments, "to"));
    return read(script, hosts.applications, [](const std::string& text) { return fontProposal(text); });
}

// Decoding comes first, so an unreadable payload is answered without a script reaching InDesign.
Turn InDesignAdapter::applyFont(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<FontPayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    // The title uses the count the script reports, not the one the plan expected. It may hold
    // payload by reference because mutate calls it before returning.
    return mutate(fontApplyScript(payload->from, payload->to), plan, "font",
                  [&](std::int64_t landed) { return plural(landed, "text range") + " changed to " + payload->to; }, hosts.applications);
}

}  // namespace kestrune
