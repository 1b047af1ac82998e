/*
 * Writes events as lines of a log, reads them back, and turns them into text for display. Loading
 * drops lines that do not decode, so the display functions work only on complete events. The
 * activity text sorts events into three day groups and builds each entry from a time, a label and
 * a detail, leaving out empty parts. No state is held between calls; the folder, the current time
 * and the calendar come from the caller.
 */
#include "core/release/release_log.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/release_files_internal.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/local_calendar.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::string_view eventsFile = "events.jsonl";
constexpr std::string_view activityFile = "activity.jsonl";

// Gives no moment when the timestamp does not parse; activity then files the event under "EARLIER"
// without a time.
std::optional<std::chrono::system_clock::time_point> momentOf(const ReleaseEvent& event) {
    const auto parsed = Iso8601::parse(event.timestamp);
    if (!parsed) return std::nullopt;
    return std::chrono::system_clock::time_point(*parsed);
}

// The lines that are not empty, joined by `separator`.
std::string joinFilled(const std::vector<std::string>& lines, std::string_view separator) {
    std::vector<std::string> filled;
    for (const auto& line : lines)
        if (!line.empty()) filled.push_back(line);
    return Text::join(filled, separator);
}

// Events without a wording of their own fall through to their raw name with underscores turned
// into spaces, so "application_detected" reads "Application detected".
std::string label(const ReleaseEvent& event) {
    if (event.event == "kestrune_updated") return "Kestrune updated";
    if (event.event == "application_changed") return "Application updated";
    // ReleaseTrace::execution writes "verified" for a passed run, so this exact text is what marks
    // a procedure as known.
    if (event.event == "procedure_execution") return event.result == "verified" ? "Known procedure" : "Procedure";
    return Text::capitalized(Text::replaceAll(event.event, "_", " "));
}

// May return the empty text, which the joinFilled call in activity drops without leaving a blank
// line.
std::string detail(const ReleaseEvent& event) {
    if (event.event == "kestrune_updated") return event.result;
    if (event.event == "application_changed") return joinFilled({event.result, "Compatibility checked"}, "\n");
    if (event.event == "procedure_execution") return joinFilled({event.appID, Text::capitalized(event.result)}, "\n");
    return joinFilled({event.appID, event.result}, "\n");
}

// "Result" gets nine spaces to reach 15 characters, which lines the values up. A label longer than
// 15 would be cut, so a new one has to stay shorter to keep a gap.
std::string padded(std::string_view label) {
    std::string out(label);
    out.resize(15, ' ');
    return out;
}

}  // namespace

void ReleaseLog::append(const ReleaseEvent& event, const std::filesystem::path& directory) {
    ReleaseFiles::appendQuietly(directory / eventsFile, event);
}

std::vector<ReleaseEvent> ReleaseLog::load(const std::filesystem::path& directory) {
    std::vector<ReleaseEvent> events;
    const auto text = Files::read(directory / eventsFile);
    if (!text) return events;
    // A last line without its line feed is one still being written, or cut short: no event yet.
    for (const auto& line : Text::split(Files::wholeLines(*text), "\n")) {
        // Text that is not JSON is skipped here; JSON of the wrong shape is caught by the handler
        // below.
        const auto parsed = JsonText::parse(line);
        if (!parsed) continue;
        try {
            events.push_back(JsonFields::decode<ReleaseEvent>(*parsed));
        } catch (const KestruneError&) {
            // A line that lacks a key or has a mistyped one is skipped; the rest of the log still loads.
        }
    }
    return events;
}

void ReleaseLog::clearActivity(const std::filesystem::path& directory) {
    std::error_code ignored;  // a missing file, or one that cannot be deleted, leaves nothing to do
    std::filesystem::remove(directory / eventsFile, ignored);
    std::filesystem::remove(directory / activityFile, ignored);
}

std::string ReleaseLog::activity(const std::vector<ReleaseEvent>& events, std::chrono::system_clock::time_point now,
                                 const LocalCalendar& calendar) {
    // The enumerators index both titles and entries, so their order must match the titles and sets
    // the order of the sections.
    enum Group { today, yesterday, earlier };
    const std::array<std::string_view, 3> titles{"TODAY", "YESTERDAY", "EARLIER"};
    std::array<std::vector<std::string>, 3> entries;
    // Steps back one calendar day, not 24 hours, so a day lengthened or shortened by a clock
    // change is still placed correctly. It may give no value, and then nothing counts as
    // yesterday.
    const auto dayBefore = calendar.addingDays(now, -1);
    for (const auto& event : events) {
        const auto moment = momentOf(event);
        Group group = earlier;
        if (moment && calendar.sameDay(*moment, now))
            group = today;
        else if (moment && dayBefore && calendar.sameDay(*moment, *dayBefore))
            group = yesterday;
        const std::string time = moment ? calendar.format(*moment, "HH:mm") : std::string();
        // Entries keep the order of the events passed in; nothing is sorted by time.
        entries[group].push_back(joinFilled({time, label(event), detail(event)}, "\n"));
    }
    std::vector<std::string> sections;
    // A group without entries gets no title, so no events at all give the empty text.
    for (std::size_t group = 0; group < titles.size(); ++group)
        if (!entries[group].empty()) sections.push_back(std::string(titles[group]) + "\n\n" + Text::join(entries[group], "\n\n"));
    return Text::join(sections, "\n\n");
}

std::string ReleaseLog::developerText(const ReleaseEvent& event) {
    // The error row becomes an empty string when there is no error class, and joinFilled then
    // removes it. The other rows stay even when their value is empty, because the padded label
    // fills them.
    return joinFilled(
        {
            event.event,
            padded("Kestrune") + event.kestruneVersion,
            padded("Application") + event.appID + " " + event.appVersion,
            padded("Adapter") + std::to_string(event.adapterVersion),
            padded("Procedure") + event.procedureID,
            padded("Intent") + event.intentID,
            padded("Result") + event.result,
            padded("Execution") + std::to_string(event.durationMs) + "ms",
            padded("Model") + (event.modelCalled ? "Called" : "Not called"),
            event.errorClass.empty() ? std::string() : padded("Error") + event.errorClass,
        },
        "\n");
}

}  // namespace kestrune
