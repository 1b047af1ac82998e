/*
 * Compiles the request text alone, then attaches the context's bundle identifier and application
 * name to the result.
 */
#include "core/session/intent_resolver.h"

#include "core/planning/tool_loop/intent_compiler.h"

namespace kestrune {

Product::Intent IntentResolver::resolve(std::string_view prompt, const HostContext& context) {
    return Product::Intent::compiled(IntentCompiler::compile(prompt), context.bundleID, context.appName);
}

}  // namespace kestrune
