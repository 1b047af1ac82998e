#pragma once

#include <optional>
#include <string>
#include <string_view>

// The essay draft of the writing applications. The topic finder lives here, below the adapters,
// because the planner takes a writing request's topic with it and the writing adapter must find
// the same one.
namespace kestrune::EssayDraft {

// What a request asks to write about: the rest of the request after "about", "regarding" or "on"
// (tried in that order, a pattern giving nothing sending the search on), without surrounding
// spaces, full stops and commas and without endings such as " in this style" or " please". None
// when no pattern gives a topic. Never throws.
std::optional<std::string> topic(std::string_view request);

}  // namespace kestrune::EssayDraft
