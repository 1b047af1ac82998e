#include "core/learning/learning_report.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_report_internal.h"
#include "core/learning/learning_rules_internal.h"
#include "core/learning/relation_ledger.h"
#include "core/runtime/fast_path.h"
#include "platform/clock.h"
#include "platform/local_calendar.h"
#include "platform/text.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestrune {

namespace {

using TimePoint = std::chrono::system_clock::time_point;
using Section = std::pair<std::string_view, std::string>;

constexpr std::chrono::seconds window{2'592'000};  // 30 days of 86,400 seconds

std::string fraction(std::size_t part, std::size_t whole) { return std::to_string(part) + " of " + std::to_string(whole); }

std::string modelCalls(std::int64_t median) { return median == 1 ? "1 model call" : std::to_string(median) + " model calls"; }

std::vector<std::int64_t> latencies(const std::vector<ExecutionTrace>& traces) {
    std::vector<std::int64_t> figures;
    figures.reserve(traces.size());
    for (const auto& trace : traces) figures.push_back(trace.latencyMs);
    return figures;
}

std::int64_t medianCalls(const std::vector<ExecutionTrace>& traces) {
    std::vector<std::int64_t> calls;
    calls.reserve(traces.size());
    for (const auto& trace : traces) calls.push_back(trace.modelCalls);
    return LearningEngine::median(std::move(calls)).value_or(0);
}

std::string timeText(const std::vector<std::int64_t>& latencies) {
    const auto middle = LearningEngine::median(latencies);
    return middle ? LearningEngine::span(*middle) : std::string("none accepted");
}

// Each section is its heading and its value on the next line; an empty line parts them.
std::string sections(const std::vector<Section>& list) {
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const auto& [heading, value] : list) texts.push_back(std::string(heading) + "\n" + value);
    return Text::join(texts, "\n\n");
}

// The moment of a stamp, held inside the years the clock can count (about 1685 to 2255), so that
// no number a damaged file holds overflows it; such a stamp is never today or in a recent window
// anyway.
TimePoint momentOf(double seconds) {
    constexpr double limit = 9e9;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(std::clamp(seconds, -limit, limit))));
}

// A moment whose day the calendar cannot tell stands for a day of its own.
TimePoint dayOf(TimePoint moment, const LocalCalendar& calendar) { return calendar.startOfDay(moment).value_or(moment); }

// The first moment after the day that starts at `day`; none when the calendar cannot step there.
std::optional<TimePoint> dayAfter(TimePoint day, const LocalCalendar& calendar) {
    const auto next = calendar.addingDays(day, 1);
    if (!next) return std::nullopt;
    return calendar.startOfDay(*next);
}

// The distinct days the moments fall on. The calendar is asked once per day rather than once per
// moment: a busy month holds thousands of stamps on some thirty days.
std::set<TimePoint> daysOf(std::vector<TimePoint> moments, const LocalCalendar& calendar) {
    std::ranges::sort(moments);
    std::set<TimePoint> days;
    std::optional<TimePoint> dayEnd;
    for (const auto moment : moments) {
        if (dayEnd && moment < *dayEnd) continue;
        const auto day = dayOf(moment, calendar);
        days.insert(day);
        dayEnd = dayAfter(day, calendar);
    }
    return days;
}

std::string laterDays(std::size_t count) {
    if (count == 0) return "No return day yet.";
    return count == 1 ? "1 later day" : std::to_string(count) + " later days";
}

// The days after the first own request ever on which the user's own requests of the window came.
std::string cameBack(const std::vector<TimePoint>& recentMoments, const std::vector<double>& stamps, const std::vector<bool>& invented,
                     const LocalCalendar& calendar) {
    const auto days = daysOf(recentMoments, calendar);
    std::optional<double> first;
    for (std::size_t i = 0; i < std::min(stamps.size(), invented.size()); ++i)
        if (invented[i] && stamps[i] > 0 && (!first || stamps[i] < *first)) first = stamps[i];
    const bool firstDayInside = first && days.contains(dayOf(momentOf(*first), calendar));
    return laterDays(days.size() - (firstDayInside ? 1 : 0));
}

// Accepted repeats of a kind of task (its operation in its application) within the window, beside
// the first run of each kind repeated there, wherever that first run lies in time.
std::string sameKindAgain(const std::vector<ExecutionTrace>& traces, const std::vector<double>& stamps, TimePoint windowStart) {
    struct Kind {
        std::size_t first;
        bool repeated = false;
    };
    std::unordered_map<std::string, Kind> kinds;
    std::vector<ExecutionTrace> firsts, laters;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const auto& trace = traces[i];
        if (!LearningEngine::accepted(trace)) continue;
        // Keys compare as the engine compares every text: canonical equivalence, letter case kept.
        auto [kind, fresh] = kinds.try_emplace(Text::nfc(trace.operation) + "\n" + Text::nfc(trace.bundleID), Kind{i});
        if (fresh || momentOf(stamps[i]) < windowStart) continue;
        laters.push_back(trace);
        if (!kind->second.repeated) firsts.push_back(traces[kind->second.first]);
        kind->second.repeated = true;
    }
    if (firsts.empty()) return "No repeated task yet.";
    return "First: " + LearningEngine::pace(firsts) + "\nLater: " + LearningEngine::pace(laters);
}

bool novel(std::string_view grade) { return grade == "P2" || grade == "P3" || grade == "P4" || grade == "P5" || grade == "P6"; }

bool repeat(std::string_view grade) { return grade == "P0" || grade == "P1"; }

// What the learning folder holds for the report, read under the engine's lock.
struct Studied {
    std::vector<ExecutionTrace> traces;
    std::vector<std::string> grades;
    std::vector<double> stamps;
    std::vector<bool> invented;
};

Studied readStudied(const std::optional<std::filesystem::path>& folder) {
    Studied studied;
    if (!folder) return studied;
    const LearningEngine::LockedFolder files(*folder);
    studied.traces = files.read<ExecutionTrace>(LearningEngine::tracesFile).records;
    studied.grades = files.read<std::string>(LearningEngine::gradesFile).records;
    studied.stamps = files.read<double>(LearningEngine::whenFile).records;
    studied.invented = files.read<bool>(LearningEngine::inventedFile).records;
    return studied;
}

// Lists written before one of them existed, or cut short, are shorter than the traces; every trace
// still needs a grade, a stamp and a flag. Filled up here only: the report writes nothing back.
void fillUp(Studied& studied) {
    const auto count = studied.traces.size();
    if (studied.grades.size() < count) studied.grades.resize(count, "P2");
    if (studied.stamps.size() < count) studied.stamps.resize(count, 0);
    if (studied.invented.size() < count) studied.invented.resize(count, false);
}

std::size_t tasksToday(const std::vector<double>& stamps, TimePoint now, const LocalCalendar& calendar) {
    const auto today = calendar.startOfDay(now);
    const auto tomorrow = today ? dayAfter(*today, calendar) : std::nullopt;
    if (!tomorrow) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(stamps, [&](double stamp) {
        const auto moment = momentOf(stamp);
        return stamp > 0 && moment >= *today && moment < *tomorrow;
    }));
}

std::vector<Section> measures(const Studied& studied, std::int64_t relations, TimePoint now, const LocalCalendar& calendar) {
    const auto& traces = studied.traces;
    const auto n = traces.size();
    std::vector<ExecutionTrace> novelTraces, unknownTraces, first, later;
    std::vector<std::int64_t> acceptedLatencies;
    std::unordered_set<std::string> applications;
    std::size_t undone = 0, repeats = 0, frontier = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& trace = traces[i];
        const auto& grade = studied.grades[i];
        if (novel(grade)) novelTraces.push_back(trace);
        if (grade == "P4") unknownTraces.push_back(trace);
        if (repeat(grade)) ++repeats;
        if (LearningEngine::accepted(trace)) acceptedLatencies.push_back(trace.latencyMs);
        if (trace.userUndo) ++undone;
        if (trace.modelCalls >= 1) ++frontier;
        (applications.insert(Text::nfc(trace.bundleID)).second ? first : later).push_back(trace);
    }
    const auto completion = LearningEngine::median(acceptedLatencies);
    return {
        {"Novel-task success", LearningEngine::rate(novelTraces, LearningEngine::accepted)},
        {"Unknown-app success", LearningEngine::rate(unknownTraces, LearningEngine::accepted)},
        {"Median completion time", completion ? LearningEngine::span(*completion) : "No accepted task yet."},
        {"Human intervention", fraction(undone, n)},
        {"Tasks today", std::to_string(tasksToday(studied.stamps, now, calendar))},
        {"Repeat tasks", fraction(repeats, n)},
        {"Median model calls", std::to_string(medianCalls(traces))},
        {"First task in an application", LearningEngine::cohort(first, LearningEngine::accepted)},
        {"Later tasks in an application", later.empty() ? "No later task yet." : LearningEngine::cohort(later, LearningEngine::accepted)},
        {"Frontier reasoning", fraction(frontier, n)},
        {"Compiled execution", fraction(n - frontier, n)},
        {"Observed relationships", std::to_string(relations)},
    };
}

const std::vector<Section>& withoutTraces() {
    static const std::vector<Section> list{
        {"Novel-task success", "No novel tasks yet."},
        {"Unknown-app success", "No unknown-app tasks yet."},
        {"Median completion time", "No finished tasks yet."},
        {"Human intervention", "No finished tasks yet."},
        {"Frontier reasoning", "No finished tasks yet."},
        {"Compiled execution", "No finished tasks yet."},
        {"Observed relationships", "None yet."},
    };
    return list;
}

}  // namespace

std::string LearningEngine::rate(const std::vector<ExecutionTrace>& traces, Acceptance accepted) {
    if (traces.empty()) return "No tasks in this class yet.";
    return fraction(static_cast<std::size_t>(std::ranges::count_if(traces, accepted)), traces.size());
}

std::string LearningEngine::cohort(const std::vector<ExecutionTrace>& traces, Acceptance accepted) {
    std::vector<std::int64_t> acceptedLatencies;
    for (const auto& trace : traces)
        if (accepted(trace)) acceptedLatencies.push_back(trace.latencyMs);
    return fraction(acceptedLatencies.size(), traces.size()) + ", " + timeText(acceptedLatencies) + ", " + modelCalls(medianCalls(traces));
}

std::string LearningEngine::span(std::int64_t milliseconds) {
    // The pace report writes a negative phase as "not run"; a task's latency is never negative but
    // in a damaged file, which the report shows as it stands.
    if (milliseconds < 0) return std::to_string(milliseconds) + " ms";
    return FastPath::span(milliseconds);
}

std::string LearningEngine::pace(const std::vector<ExecutionTrace>& traces) {
    return timeText(latencies(traces)) + ", " + modelCalls(medianCalls(traces));
}

std::string LearningEngine::recentUse(const std::vector<ExecutionTrace>& traces, const std::vector<double>& stamps,
                                      const std::vector<bool>& invented, TimePoint now, const LocalCalendar& calendar) {
    assert(stamps.size() >= traces.size() && invented.size() >= traces.size() && "the report fills the lists up to the traces");
    const auto windowStart = now - window;
    std::vector<ExecutionTrace> recent;
    std::vector<TimePoint> recentMoments;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        if (!invented[i] || momentOf(stamps[i]) < windowStart) continue;
        recent.push_back(traces[i]);
        if (stamps[i] > 0) recentMoments.push_back(momentOf(stamps[i]));
    }
    const std::string none = "No request from them yet.";
    const auto finished = static_cast<std::size_t>(std::ranges::count_if(recent, accepted));
    return "Last 30 days\n\n" + sections({
                                    {"Their requests", recent.empty() ? none : std::to_string(recent.size())},
                                    {"Their requests finished", recent.empty() ? none : fraction(finished, recent.size())},
                                    {"Came back", recent.empty() ? none : cameBack(recentMoments, stamps, invented, calendar)},
                                    {"Same kind of task, again", sameKindAgain(traces, stamps, windowStart)},
                                });
}

std::string LearningEngine::summary(const Learning::Folder& directory, Clock& clock, const LocalCalendar& calendar) {
    const auto now = clock.now();
    const auto resolved = folder(directory);
    auto studied = readStudied(resolved);
    fillUp(studied);
    // The engine's lock is released by now. Without a folder to name (no home, and the current
    // folder gone) there are no traces, and the pace report's relative path reads nothing either.
    const auto learningFolder = resolved.value_or(std::filesystem::path());
    const auto overall = studied.traces.empty() ? sections(withoutTraces())
                                                : sections(measures(studied, RelationLedger::count(learningFolder), now, calendar));
    return overall + "\n\n" + FastPath::report(learningFolder) + "\n\n" +
           recentUse(studied.traces, studied.stamps, studied.invented, now, calendar);
}

}  // namespace kestrune
