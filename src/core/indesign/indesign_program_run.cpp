#include "core/indesign/indesign_program_run.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

// Items looked at by loops, finds, counts, moves and resizes in one run. Loop iterations alone do
// not bound a run's time: each iteration of a nested loop may search every item of the document
// again. A document of a thousand pages searched once per page stays far below this.
constexpr std::int64_t mostItemsExamined = 100'000'000;

Failure runsTooLong() {
    return Failure{"The program runs too long."};
}

// A run of spreads [first, end) of the model.
struct SpreadSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};

// The spreads in scope: the scope's spread alone when there is one (none when it lies past the
// end), else every spread.
SpreadSpan inScope(const Model& model, std::optional<std::int64_t> scope) {
    if (!scope) return {0, model.spreads.size()};
    if (!spreadAt(model, *scope)) return {};
    return {static_cast<std::size_t>(*scope), static_cast<std::size_t>(*scope) + 1};
}

Ref refOf(std::size_t spread, std::size_t page, std::int64_t item) {
    return Ref{static_cast<std::int64_t>(spread), static_cast<std::int64_t>(page), item};
}

// The result of comparing with ">", "<" or "=" (exact equality); none for any other comparison.
std::optional<bool> compared(double value, std::string_view comparison, double number) {
    if (comparison == ">") return value > number;
    if (comparison == "<") return value < number;
    if (comparison == "=") return value == number;
    return std::nullopt;
}

// A predicate read once, so that a search tests every item without reading the text again.
struct Predicate {
    enum class Test { portrait, landscape, nameContains, words, aspect, never };
    Test test = Test::never;
    std::string fragment;    // for nameContains, lower-cased
    std::string comparison;  // for words and aspect: ">", "<" or "="
    double number = 0;
};

Predicate readPredicate(std::string_view text) {
    using Test = Predicate::Test;
    Predicate read;
    auto lowered = Text::lower(text);
    constexpr std::string_view nameContains = "name contains ";
    if (lowered == "portrait") {
        read.test = Test::portrait;
    } else if (lowered == "landscape") {
        read.test = Test::landscape;
    } else if (lowered.starts_with(nameContains)) {
        read.test = Test::nameContains;
        read.fragment = lowered.substr(nameContains.size());
    } else if (lowered.starts_with("words ") || lowered.starts_with("aspect ")) {
        auto parts = Text::split(lowered, " ");
        const auto number = parts.size() == 3 ? Decimal::finiteNumber(parts[2]) : std::nullopt;
        if (number && compared(0, parts[1], 0)) {  // a comparison that compared() knows
            read.test = parts[0] == "words" ? Test::words : Test::aspect;
            read.comparison = std::move(parts[1]);
            read.number = *number;
        }
    }
    return read;
}

bool holds(const Predicate& predicate, const Model::Item& item) {
    using enum Predicate::Test;
    switch (predicate.test) {
    case portrait: return item.portrait();
    case landscape: return item.landscape();
    case nameContains: return Text::lower(item.name).find(predicate.fragment) != std::string::npos;
    case words: return *compared(static_cast<double>(item.words), predicate.comparison, predicate.number);
    case aspect: return *compared(item.width() == 0 ? 0 : item.height() / item.width(), predicate.comparison, predicate.number);
    case never: return false;
    }
    return false;
}

// The references a loop of `kind` visits, adding to `examined` every spread, page or item it looks at.
std::vector<Ref> visited(std::string_view kind, const Model& model, std::optional<std::int64_t> scope, std::int64_t& examined) {
    std::vector<Ref> refs;
    const bool items = kind == "image" || kind == "text";
    if (kind != "spread" && kind != "page" && !items) return refs;
    const auto span = inScope(model, scope);
    for (auto spread = span.first; spread < span.end; ++spread) {
        const auto& pages = model.spreads[spread];
        ++examined;
        if (kind == "spread") {
            refs.push_back(refOf(spread, 0, -1));
            continue;
        }
        for (std::size_t page = 0; page < pages.size(); ++page) {
            ++examined;
            if (!items) {
                refs.push_back(refOf(spread, page, -1));
                continue;
            }
            const auto& list = pages[page].items;
            examined += static_cast<std::int64_t>(list.size());
            for (std::size_t item = 0; item < list.size(); ++item)
                if (list[item].kind == kind) refs.push_back(refOf(spread, page, static_cast<std::int64_t>(item)));
        }
    }
    return refs;
}

// The items of the clause's kind that satisfy its predicate in the spreads of `span`, in document
// order, adding to `examined` every item looked at.
std::vector<Ref> found(const ObjectClause& clause, const Model& model, SpreadSpan span, std::int64_t& examined) {
    std::vector<Ref> refs;
    const auto predicate = readPredicate(clause.predicate);
    for (auto spread = span.first; spread < span.end; ++spread) {
        const auto& pages = model.spreads[spread];
        for (std::size_t page = 0; page < pages.size(); ++page) {
            const auto& list = pages[page].items;
            examined += static_cast<std::int64_t>(list.size()) + 1;
            for (std::size_t item = 0; item < list.size(); ++item)
                if (list[item].kind == clause.kind && holds(predicate, list[item]))
                    refs.push_back(refOf(spread, page, static_cast<std::int64_t>(item)));
        }
    }
    return refs;
}

// Runs statements over one model and one environment. A loop iteration runs in the environment as
// it stood before the loop: the first change of each name and of the anchors in an iteration is
// recorded with what it replaced and taken back when the iteration ends, so an iteration costs
// what its statements do, not a copy of every binding.
class Runner {
public:
    Runner(const Model& model, Environment& env) : model_(model), env_(env) {}

    std::vector<Change> changes;

    std::optional<Failure> block(const Body& statements, std::optional<std::int64_t> spread, std::optional<Ref> item) {
        for (const auto& statement : statements) {
            if (auto failure = run(statement, spread, item)) return failure;
            if (examined_ > mostItemsExamined) return runsTooLong();
        }
        return std::nullopt;
    }

private:
    struct SavedBinding {
        std::string name;
        std::optional<Value> value;  // none when the name was unbound
    };
    struct SavedAnchors {
        std::vector<Ref> anchors;
    };
    using Saved = std::variant<SavedBinding, SavedAnchors>;

    std::optional<Failure> run(const Statement& statement, std::optional<std::int64_t> spread, std::optional<Ref> item) {
        if (const auto* loop = std::get_if<Loop>(&statement.form)) return runLoop(*loop, spread, item);
        if (const auto* bind = std::get_if<Bind>(&statement.form)) {
            runBind(*bind, spread);
            return std::nullopt;
        }
        if (const auto* branch = std::get_if<Branch>(&statement.form)) {
            const auto chosen = condition(branch->condition, model_, env_, item);
            if (const auto* failure = std::get_if<Failure>(&chosen)) return *failure;
            return block(std::get<bool>(chosen) ? branch->thenBody : branch->elseBody, spread, item);
        }
        if (const auto* move = std::get_if<Move>(&statement.form)) return runMove(*move);
        return runResize(std::get<Resize>(statement.form), item);
    }

    std::optional<Failure> runLoop(const Loop& loop, std::optional<std::int64_t> spread, std::optional<Ref> item) {
        for (const Ref& ref : visited(loop.kind, model_, spread, examined_)) {
            if (++iterations_ > mostLoopIterations || examined_ > mostItemsExamined) return runsTooLong();
            open_.push_back({journal_.size(), ++serials_});
            auto bodySpread = spread;
            auto bodyItem = item;
            if (loop.kind == "spread") {
                bind(loop.kind, SpreadIndex{ref.spread});
                bodySpread = ref.spread;
            } else {
                if (loop.kind != "page") bind(loop.kind, std::vector<Ref>{ref});
                bodyItem = ref;
            }
            auto failure = block(loop.body, bodySpread, bodyItem);
            unwind();
            if (failure) return failure;
        }
        return std::nullopt;
    }

    void runBind(const Bind& binding, std::optional<std::int64_t> spread) {
        const auto& name = binding.name;
        if (const auto* find = std::get_if<Find>(&binding.expression)) {
            auto refs = found(find->clause, model_, searched(find->clause, spread), examined_);
            setAnchors(refs);
            bind(name, std::move(refs));
        } else if (const auto* count = std::get_if<CountItems>(&binding.expression)) {
            const auto refs = found(count->clause, model_, searched(count->clause, spread), examined_);
            bind(name, static_cast<double>(refs.size()));
        } else if (std::holds_alternative<OppositeWords>(binding.expression)) {
            bind(name, spread ? static_cast<double>(oppositeWords(*spread, env_.anchors, model_)) : 0.0);
        } else if (spread && spreadAt(model_, *spread + 1)) {
            bind(name, SpreadIndex{*spread + 1});
        } else {
            bind(name, std::monostate{});
        }
    }

    // The spreads a find or count searches: the spread its scope names, else those in scope.
    SpreadSpan searched(const ObjectClause& clause, std::optional<std::int64_t> spread) const {
        if (clause.scope) {
            const auto value = env_.values.find(*clause.scope);
            if (value != env_.values.end())
                if (const auto* named = std::get_if<SpreadIndex>(&value->second)) return inScope(model_, named->index);
        }
        return inScope(model_, spread);
    }

    std::optional<Failure> runMove(const Move& move) {
        const auto target = env_.values.find(move.target);
        const auto* index = target == env_.values.end() ? nullptr : std::get_if<SpreadIndex>(&target->second);
        const auto* pages = index ? spreadAt(model_, index->index) : nullptr;
        if (!pages || pages->empty()) return std::nullopt;
        const auto toPage = pages->front().id;
        for (const Ref& ref : itemsOf(move.variable)) {
            ++examined_;
            const auto* item = itemAt(model_, ref);
            if (!item) continue;
            const auto fromPage = pageAt(model_, ref)->id;
            if (fromPage == toPage) continue;
            const Change change{item->id, fromPage, toPage, item->top, item->left, item->bottom, item->right,
                                item->top, item->left, item->bottom, item->right};
            if (auto failure = append(change)) return failure;
        }
        return std::nullopt;
    }

    std::optional<Failure> runResize(const Resize& resize, std::optional<Ref> current) {
        auto refs = itemsOf(resize.variable);
        // Inside an image or text loop, "image" or "text" names the loop's item even when a find
        // bound the name to nothing.
        const std::array<Ref, 1> fallback{current.value_or(Ref{})};
        if (refs.empty() && (resize.variable == "image" || resize.variable == "text") && current) refs = fallback;
        for (const Ref& ref : refs) {
            ++examined_;
            const auto* item = itemAt(model_, ref);
            if (!item) continue;
            const auto page = pageAt(model_, ref)->id;
            const Change change{item->id, page, page, item->top, item->left, item->bottom, item->right,
                                item->top, item->left, item->top + resize.height, item->left + resize.width};
            if (auto failure = append(change)) return failure;
        }
        return std::nullopt;
    }

    std::optional<Failure> append(const Change& change) {
        if (changes.size() == mostChanges) return Failure{"The program makes too many changes."};
        changes.push_back(change);
        return std::nullopt;
    }

    // The items a name is bound to; none when it is unbound or bound to something else.
    std::span<const Ref> itemsOf(const std::string& name) const {
        const auto value = env_.values.find(name);
        if (value == env_.values.end()) return {};
        const auto* refs = std::get_if<std::vector<Ref>>(&value->second);
        return refs ? std::span<const Ref>(*refs) : std::span<const Ref>();
    }

    void bind(const std::string& name, Value value) {
        auto bound = env_.values.find(name);
        if (!open_.empty()) {
            auto& saved = savedIn_[name];
            if (saved != open_.back().serial) {
                saved = open_.back().serial;
                journal_.push_back(SavedBinding{name, bound == env_.values.end() ? std::nullopt : std::optional(std::move(bound->second))});
            }
        }
        if (bound == env_.values.end()) env_.values.emplace(name, std::move(value));
        else bound->second = std::move(value);
    }

    void setAnchors(std::vector<Ref> anchors) {
        if (!open_.empty() && anchorsSavedIn_ != open_.back().serial) {
            anchorsSavedIn_ = open_.back().serial;
            journal_.push_back(SavedAnchors{std::move(env_.anchors)});
        }
        env_.anchors = std::move(anchors);
    }

    // Takes back, latest first, every change to the environment recorded in the innermost
    // iteration, and ends it.
    void unwind() {
        const auto mark = open_.back().mark;
        open_.pop_back();
        while (journal_.size() > mark) {
            auto& saved = journal_.back();
            if (auto* binding = std::get_if<SavedBinding>(&saved)) {
                if (binding->value) env_.values.insert_or_assign(binding->name, std::move(*binding->value));
                else env_.values.erase(binding->name);
            } else {
                env_.anchors = std::move(std::get<SavedAnchors>(saved).anchors);
            }
            journal_.pop_back();
        }
    }

    const Model& model_;
    Environment& env_;
    std::int64_t iterations_ = 0;
    std::int64_t examined_ = 0;
    std::vector<Saved> journal_;
    // The loop iterations under way, innermost last: where each begins in the journal, and a serial
    // number that no other iteration of the run shares.
    struct Iteration {
        std::size_t mark = 0;
        std::uint64_t serial = 0;
    };
    std::vector<Iteration> open_;
    std::uint64_t serials_ = 0;
    // The iteration that last recorded each name, and the anchors: only the state before an
    // iteration is kept, so one that binds a name a thousand times holds one earlier value, not a
    // thousand.
    std::unordered_map<std::string, std::uint64_t> savedIn_;
    std::uint64_t anchorsSavedIn_ = 0;
};

}  // namespace

void InDesignProgram::to_json(nlohmann::json& out, const Change& change) {
    out = {{"item", change.item},
           {"fromPage", change.fromPage},
           {"toPage", change.toPage},
           {"top", change.top},
           {"left", change.left},
           {"bottom", change.bottom},
           {"right", change.right},
           {"nextTop", change.nextTop},
           {"nextLeft", change.nextLeft},
           {"nextBottom", change.nextBottom},
           {"nextRight", change.nextRight}};
}

void InDesignProgram::from_json(const nlohmann::json& in, Change& change) {
    change.item = JsonFields::required<std::int64_t>(in, "item");
    change.fromPage = JsonFields::required<std::int64_t>(in, "fromPage");
    change.toPage = JsonFields::required<std::int64_t>(in, "toPage");
    change.top = JsonFields::required<double>(in, "top");
    change.left = JsonFields::required<double>(in, "left");
    change.bottom = JsonFields::required<double>(in, "bottom");
    change.right = JsonFields::required<double>(in, "right");
    change.nextTop = JsonFields::required<double>(in, "nextTop");
    change.nextLeft = JsonFields::required<double>(in, "nextLeft");
    change.nextBottom = JsonFields::required<double>(in, "nextBottom");
    change.nextRight = JsonFields::required<double>(in, "nextRight");
}

Outcome<std::vector<Change>> InDesignProgram::run(const Body& statements, const Model& model, Environment& env,
                                                  std::optional<std::int64_t> spread, std::optional<Ref> item) {
    Runner runner(model, env);
    if (auto failure = runner.block(statements, spread, item)) return *std::move(failure);
    return std::move(runner.changes);
}

std::vector<Ref> InDesignProgram::loopRefs(std::string_view kind, const Model& model, std::optional<std::int64_t> spread) {
    std::int64_t examined = 0;
    return visited(kind, model, spread, examined);
}

bool InDesignProgram::matches(const Model::Item& item, std::string_view pred) {
    return holds(readPredicate(pred), item);
}

Outcome<bool> InDesignProgram::condition(std::string_view text, const Model& model, const Environment& env, std::optional<Ref> item) {
    const auto trimmed = Text::trimExceptLineBreaks(text);
    if (trimmed == "portrait" || trimmed == "landscape") {
        const auto* current = item ? itemAt(model, *item) : nullptr;
        if (!current) return false;
        return trimmed == "portrait" ? current->portrait() : current->landscape();
    }
    const auto parts = Text::split(trimmed, " ");
    if (const auto number = parts.size() == 3 ? Decimal::finiteNumber(parts[2]) : std::nullopt) {
        const auto value = env.values.find(parts[0]);
        const auto* bound = value == env.values.end() ? nullptr : std::get_if<double>(&value->second);
        if (!bound) return false;
        if (const auto answer = compared(*bound, parts[1], *number)) return *answer;
    }
    return Failure{"Can't test \u201C" + std::string(text) + "\u201D."};
}

std::int64_t InDesignProgram::oppositeWords(std::int64_t spread, const std::vector<Ref>& anchors, const Model& model) {
    const auto* pages = spreadAt(model, spread);
    if (!pages || pages->size() < 2) return 0;
    std::vector<bool> anchored(pages->size(), false);
    for (const Ref& anchor : anchors)
        if (anchor.spread == spread && pageAt(model, anchor)) anchored[static_cast<std::size_t>(anchor.page)] = true;
    const bool anyAnchored = std::find(anchored.begin(), anchored.end(), true) != anchored.end();
    std::optional<std::int64_t> most;
    for (std::size_t page = 0; page < pages->size(); ++page)
        if (!anyAnchored || !anchored[page]) most = std::max(most.value_or((*pages)[page].words), (*pages)[page].words);
    return most.value_or(0);
}

}  // namespace kestrune
