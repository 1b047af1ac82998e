#include "core/learning/knowledge_compare.h"

namespace kestrune {

bool KnowledgeCompare::promote(const Measurement& candidate, const Measurement& kept) {
    if (candidate.verifiedSuccess < kept.verifiedSuccess) return false;
    if (kept.reversible && !candidate.reversible) return false;
    if (candidate.modelCalls > kept.modelCalls) return false;
    if (candidate.steps > kept.steps) return false;
    // Replacing a way with an identical one would only churn the kept knowledge.
    return candidate != kept;
}

}  // namespace kestrune
