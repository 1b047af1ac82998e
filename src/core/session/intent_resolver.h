#pragma once

#include <string_view>

#include "core/model/host_context.h"
#include "core/planning/procedures/product.h"

namespace kestrune::IntentResolver {

// The compiled intent of the request for the context's application, without its execute steps.
// Never throws.
Product::Intent resolve(std::string_view prompt, const HostContext& context);

}  // namespace kestrune::IntentResolver
