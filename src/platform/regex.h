#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// An ICU regular expression: the same syntax and Unicode rules everywhere a pattern is written.
// A compiled pattern is immutable and may be shared between threads.
class Regex {
public:
    enum class Case { sensitive, insensitive };
    struct Match {
        std::string text;                               // the whole match
        std::size_t begin = 0, end = 0;                 // byte offsets in the searched text
        std::vector<std::optional<std::string>> groups; // capture groups 1..n; absent when a group took no part
    };

    // A pattern that matches the text itself, every character taken literally.
    static std::string literal(std::string_view text);

    // Throws KestruneError when the pattern does not compile.
    explicit Regex(std::string_view pattern, Case letterCase = Case::sensitive);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Whether the pattern matches anywhere in the text.
    bool search(std::string_view text) const;
    // Whether the pattern matches the whole text.
    bool matchesWhole(std::string_view text) const;
    std::optional<Match> first(std::string_view text) const;
    std::vector<Match> all(std::string_view text) const;
    // Replaces every match; `replacement` may use $1-style group references.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace kestrune
