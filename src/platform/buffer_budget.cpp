#include "platform/buffer_budget.h"

#include <algorithm>
#include <new>

namespace kestrune {

bool BufferBudget::append(std::string& buffer, std::size_t& counted, std::string_view bytes) {
    const auto needed = buffer.size() + bytes.size();
    if (needed > buffer.capacity()) {
        const auto grown = std::max(needed, 2 * buffer.capacity());  // as the text would grow itself
        const auto holds = grown - std::min(grown, free_);
        const auto total = held_.fetch_add(holds - counted) + (holds - counted);
        counted = holds;
        if (total > most_) return false;
    }
    try {
        buffer.append(bytes);
    } catch (const std::bad_alloc&) {
        // Memory ran out before the budget did: the request is refused the same way.
        return false;
    }
    return true;
}

void BufferBudget::release(std::size_t& counted) {
    held_ -= counted;
    counted = 0;
}

}  // namespace kestrune
