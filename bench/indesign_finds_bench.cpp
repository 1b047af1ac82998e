// What the InDesign names proposal costs over a long story: a 120,000-character story holding 300
// distinct names, about four times each. The proposal finds the names (NameFinder::people) and,
// when the page locations cannot be had, counts their whole-word occurrences with one pattern per
// name over the whole text (NameFinder::occurrences); beside it, one compiled alternation of all
// the names scanning the same text once, and the whole proposal with a location run that fails.

#include "core/indesign/indesign_finds.h"
#include "core/indesign/indesign_frame.h"
#include "core/model/name_finder.h"
#include "platform/regex.h"

#include "fakes/fake_application_hosts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

const std::vector<std::string>& firstNames() {
    static const std::vector<std::string> names = {"Ada",     "Alan",  "Grace",    "Donald", "Barbara", "John",  "Niklaus",
                                                   "Frances", "Ken",   "Dennis",   "Margaret", "Tony",  "Edsger", "Leslie",
                                                   "Radia",   "Butler", "Sophie",  "Robin",  "Karen",   "Hedy"};
    return names;
}

const std::vector<std::string>& lastNames() {
    static const std::vector<std::string> names = {"Lovelace", "Turing",  "Hopper",   "Knuth", "Liskov", "Backus",   "Wirth",   "Allen",
                                                   "Thompson", "Ritchie", "Hamilton", "Hoare", "Dijkstra", "Lamport", "Perlman"};
    return names;
}

// Every first name with every last name: 300 people.
std::vector<std::string> people() {
    std::vector<std::string> names;
    for (const auto& last : lastNames())
        for (const auto& first : firstNames()) names.push_back(first + " " + last);
    return names;
}

// Sentences of plain lower-case prose, each naming one person, the people in turn, until the
// story passes 120,000 characters.
std::string story(const std::vector<std::string>& names) {
    static const std::string fillers[] = {
        " spoke with the committee about the budget and the figures for the spring issue. ",
        " read the draft aloud, and nobody objected to the changes in the second chapter. ",
        " asked for the photographs to be placed before the captions were written. ",
    };
    std::string text;
    for (std::size_t index = 0; text.size() < 120'000; ++index) text += "Yesterday " + names[index % names.size()] + fillers[index % 3];
    return text;
}

struct Fixture {
    std::vector<std::string> names = people();
    std::string text = story(names);
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

void BM_NamePeople(benchmark::State& state) {
    const auto& text = fixture().text;
    std::size_t found = 0;
    for (auto _ : state) {
        found = NameFinder::people(text).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["names"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NamePeople)->Unit(benchmark::kMillisecond);

void BM_NameOccurrences(benchmark::State& state) {
    const auto& [names, text] = fixture();
    std::size_t found = 0;
    for (auto _ : state) {
        found = NameFinder::occurrences(names, text);
        benchmark::DoNotOptimize(found);
    }
    state.counters["occurrences"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NameOccurrences)->Unit(benchmark::kMillisecond);

void BM_NameAlternationOnly(benchmark::State& state) {
    const auto& [names, text] = fixture();
    std::string pattern = "\\b(?:";
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) pattern += '|';
        pattern += Regex::literal(names[index]);
    }
    pattern += ")\\b";
    std::size_t found = 0;
    for (auto _ : state) {
        // Compiled each time, as the per-name patterns are.
        const Regex alternation(pattern);
        found = alternation.all(text).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["occurrences"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NameAlternationOnly)->Unit(benchmark::kMillisecond);

void BM_NamesProposal(benchmark::State& state) {
    const auto& [names, text] = fixture();
    FakeApplicationHosts fakes;
    fakes.workspace.install(std::string(InDesignAdapter::bundleID), InDesignAdapter::bundlePath);
    fakes.scripts.rule([](std::string_view) -> std::optional<ScriptReply> {
        return ScriptReply::failure({-1712, "InDesign got an error: Can't get parent text frames.", std::nullopt});
    });
    const InDesignAdapter::Hosts hosts{fakes.hosts};
    for (auto _ : state) {
        const auto turn = InDesignAdapter::nameProposal(text, hosts);
        benchmark::DoNotOptimize(&turn);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NamesProposal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
