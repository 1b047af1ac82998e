#pragma once

#include <array>
#include <string_view>

#include "service/providers/mind.h"
#include "service/providers/vendors.h"

namespace kestrune {

// Sends each round to the provider of its vendor, one table from vendor to provider, or refuses it
// with a sentence the client shows.
class RoutedMind final : public Mind {
public:
    // The providers of Vendors::served, in that order: Gemini, OpenAI, Anthropic, ChatGPT.
    RoutedMind(Mind& gemini, Mind& openAI, Mind& anthropic, Mind& chatGPT);

    // The vendor as Vendors::named gives it, and the model and token as its provider chooses them.
    // A vendor with no provider is refused (Vendors::refusal) and runs with Gemini's own model.
    MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const override;
    // The round refused with its sentence (ServiceError, 400) and no request sent, or forwarded to
    // the provider of its vendor (Gemini for one without), whose answer or failure comes back
    // unchanged.
    MindOutput complete(const Round& round) override;

private:
    const std::array<Mind*, Vendors::served.size()> providers_;
};

}  // namespace kestrune
