#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Words the outcome of a change from how many changes were expected and how many landed.
namespace kestrune::TransactionCheck {

// `success` unchanged when nothing was expected or the counts agree; otherwise a sentence
// without a final period: "None of the 5 changes landed", "2 of 5 changes landed",
// "1500 of 2,000 changes landed" (only the expected count is grouped). Never throws.
std::string outcome(std::optional<std::int64_t> expected, std::int64_t actual, std::string_view success);

}  // namespace kestrune::TransactionCheck
