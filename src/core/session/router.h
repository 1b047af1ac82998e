#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The kind of work a request needs: a quick answer, longer reasoning, or a look at the screen.
enum class Engine { fast, reason, vision };

std::string_view rawValue(Engine engine);
// Exact, case-sensitive match of "fast", "reason" or "vision"; any other text gives none.
std::optional<Engine> engineFromRaw(std::string_view raw);

// Classes a typed request from fixed phrases alone, without a model or a look at the application.
namespace Router {

// The engine of a request as typed (it is lower-cased here); never throws.
Engine select(std::string_view request);
// The refusal of a request the session cannot carry out (only `vision`), else none.
std::optional<std::string> hold(Engine engine);
// Whether an already lower-cased text asks for a look at the screen.
bool looksVisual(std::string_view lowered);
// Whether an already lower-cased text asks for long work.
bool looksLong(std::string_view lowered);

}  // namespace Router
}  // namespace kestrune
