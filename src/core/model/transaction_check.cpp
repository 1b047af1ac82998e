/*
 * Passes the caller's success text through, or words the mismatch when the actual count differs
 * from the expected one in either direction.
 */
#include "core/model/transaction_check.h"

#include "core/model/count_text.h"

namespace kestrune {

std::string TransactionCheck::outcome(std::optional<std::int64_t> expected, std::int64_t actual,
                                      std::string_view success) {
    if (!expected || *expected == actual) return std::string(success);
    std::string sentence = actual == 0 ? "None of the " : std::to_string(actual) + " of ";
    sentence += formatCount(*expected);
    // The noun follows the expected count: "None of the 1 change landed".
    sentence += *expected == 1 ? " change" : " changes";
    sentence += " landed";
    return sentence;
}

}  // namespace kestrune
