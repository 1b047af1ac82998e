#include "platform/finder_order.h"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace kestrune {
namespace {

// The root collation with numeric ordering at secondary strength: the secondary level keeps
// accents apart and leaves the tertiary level, letter case, out. Building a collator loads rule
// data, so each thread keeps one of its own for its lifetime.
const icu::Collator* finderCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        made->setStrength(icu::Collator::SECONDARY);
        return U_SUCCESS(status) ? std::move(made) : std::unique_ptr<icu::Collator>();
    }();
    return collator.get();
}

}  // namespace

int FinderOrder::compare(std::string_view a, std::string_view b) {
    const icu::Collator* collator = finderCollator();
    // Without collation data (never expected: it ships inside ICU) the bytes decide.
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                          icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

bool FinderOrder::before(std::string_view a, std::string_view b) {
    return compare(a, b) < 0;
}

}  // namespace kestrune
