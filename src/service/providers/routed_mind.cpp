/*
 * Picks a provider by vendor in two steps: choose resolves the vendor and records a refusal in the
 * choice instead of throwing, and complete later acts on that choice.
 */
#include "service/providers/routed_mind.h"

#include "service/service_error.h"

namespace kestrune {

// The order must match Vendors::served, whose positions index this array.
RoutedMind::RoutedMind(Mind& gemini, Mind& openAI, Mind& anthropic, Mind& chatGPT)
    : providers_{&gemini, &openAI, &anthropic, &chatGPT} {}

MindChoice RoutedMind::choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const {
    std::string named = Vendors::named(vendor);
    if (const auto position = Vendors::position(named)) return providers_[*position]->choose(model, named, chatgptToken);
    MindChoice choice;
    // The front entry is Gemini; blank arguments make it name its own model.
    choice.model = providers_.front()->choose({}, {}, {}).model;
    choice.refusal = Vendors::refusal(named);
    choice.vendor = std::move(named);
    return choice;
}

MindOutput RoutedMind::complete(const Round& round) {
    if (round.choice.refusal) throw ServiceError(*round.choice.refusal, 400);
    return providers_[Vendors::position(round.choice.vendor).value_or(0)]->complete(round);
}

}  // namespace kestrune
