#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrune {

// One action on a page, as the model asks for it: controls are named by the number the page text
// gave them. Two actions are equal when they are the same kind with equal values.
struct EnvironmentAction {
    struct Click {
        std::int64_t element = 0;
        bool operator==(const Click&) const = default;
    };
    struct Type {
        std::int64_t element = 0;
        std::string text;
        bool operator==(const Type&) const = default;
    };
    struct Select {
        std::int64_t element = 0;
        std::string option;
        bool operator==(const Select&) const = default;
    };
    struct Scroll {
        std::optional<std::int64_t> element;  // none scrolls the page itself
        bool operator==(const Scroll&) const = default;
    };
    struct Navigate {
        std::string address;
        bool operator==(const Navigate&) const = default;
    };
    struct Wait {
        std::int64_t milliseconds = 0;
        bool operator==(const Wait&) const = default;
    };
    struct Observe {
        bool operator==(const Observe&) const = default;
    };
    struct Back {
        bool operator==(const Back&) const = default;
    };
    struct Screenshot {
        bool operator==(const Screenshot&) const = default;
    };
    using Kind = std::variant<Click, Type, Select, Scroll, Navigate, Wait, Observe, Back, Screenshot>;

    template <class Action>
        requires std::is_constructible_v<Kind, Action>
    EnvironmentAction(Action action) : kind(std::move(action)) {}

    Kind kind;
    bool operator==(const EnvironmentAction&) const = default;
};

}  // namespace kestrune
