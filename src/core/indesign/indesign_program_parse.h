#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The layout programs that the model writes: a small line-oriented language of loops over spreads,
// pages, images and text frames, bindings, conditions, moves and resizes. The parser is a pure
// function of the text; it never touches a document. Predicates and conditions stay text in the
// tree and are read by the interpreter.
namespace kestrune::InDesignProgram {

// Why a program could not be read or run: one whole sentence for the user.
struct Failure {
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The result of parsing or running: the value, or the failure.
template <class T>
using Outcome = std::variant<T, Failure>;

// The clause after "find " or "count ": which items, the predicate they must satisfy, and the name
// of the spread to search when one is given.
struct ObjectClause {
    std::string kind;                  // "image", "text" or "frame"
    std::string predicate;             // the words after "where", joined by single spaces
    std::optional<std::string> scope;  // the name after a closing "in"
    bool operator==(const ObjectClause&) const = default;
};

// The right-hand sides of a binding.
struct Find {  // the matching items
    ObjectClause clause;
    bool operator==(const Find&) const = default;
};
struct CountItems {  // how many items match
    ObjectClause clause;
    bool operator==(const CountItems&) const = default;
};
struct OppositeWords {  // the word count of the facing pages
    bool operator==(const OppositeWords&) const = default;
};
struct NextSpread {  // the spread after the current one
    bool operator==(const NextSpread&) const = default;
};
using Expression = std::variant<Find, CountItems, OppositeWords, NextSpread>;

struct Statement;
using Body = std::vector<Statement>;

// The statements of a program.
struct Loop {
    std::string kind;  // "spread", "page", "image" or "text"
    Body body;
    bool operator==(const Loop&) const = default;
};
struct Bind {
    std::string name;
    Expression expression;
    bool operator==(const Bind&) const = default;
};
struct Branch {
    std::string condition;  // exactly as written after "if "
    Body thenBody;
    Body elseBody;  // empty when the program has no "else"
    bool operator==(const Branch&) const = default;
};
struct Move {  // the items of `variable` to the first page of the spread bound to `target`
    std::string variable;
    std::string target;
    bool operator==(const Move&) const = default;
};
struct Resize {  // in the document's units; the top-left corner stays
    std::string variable;
    double width = 0;
    double height = 0;
    bool operator==(const Resize&) const = default;
};
struct Statement {
    std::variant<Loop, Bind, Branch, Move, Resize> form;
    bool operator==(const Statement&) const = default;
};

// How deeply "for" and "if" blocks may nest. Reading a block calls itself once per level, and the
// text comes from a model, so the depth is bounded before it can exhaust the stack.
inline constexpr int deepestNesting = 64;

// The top-level statements of a program, or the failure of its first faulty line ("Can't read
// “…”.", a missing "end", "The program has an extra end.", "The engine didn't write a program.",
// "The program nests too deeply." and the forms' own messages). Never throws but for memory.
Outcome<Body> parse(std::string_view program);
// The binding of a trimmed line that begins with "let ", or none when the line is not a
// well-formed binding (a number cannot be bound directly).
std::optional<Bind> parseLet(std::string_view line);
// The clause of the text after "find " or "count ", or none when it is not "<kind> where …" with a
// kind of image, text or frame.
std::optional<ObjectClause> objectClause(std::string_view text);

}  // namespace kestrune::InDesignProgram
