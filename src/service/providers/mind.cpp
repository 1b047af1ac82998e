/*
 * Supplies the fixed choice of providers that don't override choose.
 */
#include "service/providers/mind.h"

namespace kestrune {

MindChoice Mind::choose(std::string_view, std::string_view, std::string_view) const {
    return MindChoice{"stand-in", {}, {}, std::nullopt};
}

}  // namespace kestrune
