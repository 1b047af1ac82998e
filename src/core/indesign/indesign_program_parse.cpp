#include "core/indesign/indesign_program_parse.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

constexpr std::array loopKinds{std::string_view("spread"), std::string_view("page"), std::string_view("image"),
                               std::string_view("text")};
constexpr std::array clauseKinds{std::string_view("image"), std::string_view("text"), std::string_view("frame")};

bool oneOf(std::string_view text, const auto& choices) {
    for (const auto choice : choices)
        if (text == choice) return true;
    return false;
}

// The words of a statement: only the space character separates, and runs of it give no empty
// words, so a tab stays inside its word.
std::vector<std::string> words(std::string_view text) {
    return Text::split(text, " ");
}

Failure cantRead(std::string_view line) {
    return Failure{"Can't read \u201C" + std::string(line) + "\u201D."};
}

// The program's lines as the reader sees them: cut at every line break, trimmed of spaces and
// tabs, with blank lines and comment lines left out.
std::vector<std::string> programLines(std::string_view program) {
    std::vector<std::string> kept;
    for (const auto line : Text::lines(program)) {
        auto trimmed = Text::trimExceptLineBreaks(line);
        if (!trimmed.empty() && !trimmed.starts_with('#')) kept.push_back(std::move(trimmed));
    }
    return kept;
}

// Reads blocks from one list of lines with one cursor, which every level of nesting advances.
class BlockReader {
public:
    explicit BlockReader(const std::vector<std::string>& lines) : lines_(lines) {}

    bool atEnd() const { return cursor_ == lines_.size(); }

    // Statements up to an "end" or "else" (left for the caller) or the end of the lines; `depth`
    // counts the blocks that enclose this one.
    Outcome<Body> block(int depth) {
        Body statements;
        while (!atEnd() && !at("end") && !at("else")) {
            const std::string& line = lines_[cursor_++];
            auto read = statement(line, depth);
            if (auto* failure = std::get_if<Failure>(&read)) return std::move(*failure);
            statements.push_back(std::move(std::get<Statement>(read)));
        }
        return statements;
    }

private:
    bool at(std::string_view keyword) const { return !atEnd() && lines_[cursor_] == keyword; }

    Outcome<Statement> statement(std::string_view line, int depth) {
        if (line.starts_with("for ")) return loop(line.substr(4), depth);
        if (line.starts_with("if ")) return branch(line.substr(3), depth);
        if (line.starts_with("let ")) {
            if (auto bind = parseLet(line)) return Statement{std::move(*bind)};
            return cantRead(line);
        }
        if (line.starts_with("move ")) {
            const auto parts = words(line.substr(5));
            if (parts.size() != 3 || parts[1] != "to") return Failure{"move looks like: move portraits to nxt"};
            return Statement{Move{parts[0], parts[2]}};
        }
        if (line.starts_with("resize ")) {
            const auto parts = words(line.substr(7));
            const auto width = parts.size() == 4 ? Decimal::finiteNumber(parts[2]) : std::nullopt;
            const auto height = parts.size() == 4 ? Decimal::finiteNumber(parts[3]) : std::nullopt;
            if (parts.size() != 4 || parts[1] != "to" || !width || !height)
                return Failure{"resize looks like: resize image to 120 180"};
            return Statement{Resize{parts[0], *width, *height}};
        }
        return cantRead(line);
    }

    Outcome<Statement> loop(std::string_view kind, int depth) {
        if (!oneOf(kind, loopKinds))
            return Failure{"for " + std::string(kind) + " is not an InDesign object. Use spread, page, image, or text."};
        if (depth == deepestNesting) return tooDeep();
        auto body = block(depth + 1);
        if (auto* failure = std::get_if<Failure>(&body)) return std::move(*failure);
        if (!at("end")) return Failure{"A for block needs end."};
        ++cursor_;
        return Statement{Loop{std::string(kind), std::move(std::get<Body>(body))}};
    }

    Outcome<Statement> branch(std::string_view condition, int depth) {
        if (depth == deepestNesting) return tooDeep();
        auto thenBody = block(depth + 1);
        if (auto* failure = std::get_if<Failure>(&thenBody)) return std::move(*failure);
        Body elseBody;
        if (at("else")) {
            ++cursor_;
            auto read = block(depth + 1);
            if (auto* failure = std::get_if<Failure>(&read)) return std::move(*failure);
            elseBody = std::move(std::get<Body>(read));
        }
        if (!at("end")) return Failure{"An if block needs end."};
        ++cursor_;
        return Statement{Branch{std::string(condition), std::move(std::get<Body>(thenBody)), std::move(elseBody)}};
    }

    static Failure tooDeep() { return Failure{"The program nests too deeply."}; }

    const std::vector<std::string>& lines_;
    std::size_t cursor_ = 0;
};

}  // namespace

Outcome<Body> InDesignProgram::parse(std::string_view program) {
    const auto lines = programLines(program);
    BlockReader reader(lines);
    auto statements = reader.block(0);
    if (std::holds_alternative<Failure>(statements)) return statements;
    // Whatever stopped the top block is an "end" or an "else" that nothing opened.
    if (!reader.atEnd()) return Failure{"The program has an extra end."};
    if (std::get<Body>(statements).empty()) return Failure{"The engine didn't write a program."};
    return statements;
}

std::optional<Bind> InDesignProgram::parseLet(std::string_view line) {
    constexpr std::string_view keyword = "let ", equals = " = ";
    const auto split = line.find(equals);
    if (!line.starts_with(keyword) || split == std::string_view::npos || split < keyword.size()) return std::nullopt;
    const auto name = line.substr(keyword.size(), split - keyword.size());
    if (!Text::isName(name)) return std::nullopt;
    const auto expression = line.substr(split + equals.size());
    if (expression == "count words of opposite") return Bind{std::string(name), OppositeWords{}};
    if (expression == "next spread") return Bind{std::string(name), NextSpread{}};
    if (expression.starts_with("find ")) {
        if (auto clause = objectClause(expression.substr(5))) return Bind{std::string(name), Find{std::move(*clause)}};
    } else if (expression.starts_with("count ")) {
        if (auto clause = objectClause(expression.substr(6))) return Bind{std::string(name), CountItems{std::move(*clause)}};
    }
    return std::nullopt;
}

std::optional<ObjectClause> InDesignProgram::objectClause(std::string_view text) {
    auto parts = words(text);
    if (parts.size() < 3 || parts[1] != "where" || !oneOf(parts[0], clauseKinds)) return std::nullopt;
    ObjectClause clause{std::move(parts[0]), {}, std::nullopt};
    // A scope is an "in" that is the second-to-last word and leaves at least one word of predicate;
    // a later "in" (the last word) keeps every "in" inside the predicate.
    std::size_t end = parts.size();
    for (std::size_t at = parts.size(); at-- > 0;) {
        if (parts[at] != "in") continue;
        if (at >= 3 && at + 2 == parts.size()) {
            clause.scope = std::move(parts.back());
            end = at;
        }
        break;
    }
    clause.predicate = Text::join(std::vector<std::string>(parts.begin() + 2, parts.begin() + static_cast<std::ptrdiff_t>(end)), " ");
    return clause;
}

}  // namespace kestrune
