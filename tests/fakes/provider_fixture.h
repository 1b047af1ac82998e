#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/scoped_variable.h"
#include "fakes/service_failure.h"
#include "platform/cancellation.h"
#include "platform/http_client.h"
#include "platform/kestrune_error.h"
#include "service/service_error.h"

namespace kestrune {

// A status the API refuses a round with, the JSON body it sends, and the sentence the user reads.
struct Refusal {
    int status;
    nlohmann::json body;
    std::string sentence;
};

// One provider's model API played by a FakeModelApi, the provider's base-address variable pointing
// at it for the life of the test, and the HTTP client the provider sends through. A provider
// reads the variable when it is built, so a suite builds its providers as members after this
// base. `Base` lets a suite put the API on top of a fixture of its own.
template <class Base = testing::Test>
class ProviderFixture : public Base {
protected:
    // `variable` names the provider's base-address variable; `suffix` follows the fake's address
    // (a trailing "/" checks that the provider drops it).
    explicit ProviderFixture(const std::string& variable, std::string_view suffix = "")
        : base_(variable, api_.baseUrl() + std::string(suffix)) {}

    // Answers one round per refusal with its status and body, and expects each round to fail with
    // that refusal's sentence (400).
    void expectRefusals(const std::vector<Refusal>& refusals, const std::function<void()>& round) {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.status);
            api_.reply(FakeModelApi::Reply::json(refusal.status, refusal.body));
            EXPECT_EQ(serviceFailure(round), ServiceError(refusal.sentence, 400));
        }
    }

    // Queues `held`, a reply that waits for release (hold or holdAfter), sets the cancel flag once
    // the round's request has arrived, and expects the round to end with Cancelled.
    void expectCancelledInFlight(const FakeModelApi::Reply& held, const std::function<void(const CancelFlag&)>& round) {
        api_.reply(held);
        auto flag = std::make_shared<std::atomic<bool>>(false);
        const std::size_t before = api_.requestCount();
        std::thread canceller([&] {
            if (api_.waitForRequests(before + 1)) flag->store(true);
        });
        EXPECT_THROW(round(flag), Cancelled);
        canceller.join();
    }

    FakeModelApi api_;
    ScopedVariable base_;
    CurlHttpClient http_;
};

// A base address where nothing listens: the address of a fake API that has stopped.
inline std::string closedBaseUrl() {
    FakeModelApi gone;
    return gone.baseUrl();
}

// Expects `round` to fail with the transport's own KestruneError, not with a ServiceError, and
// that failure's sentence not to quote `secret`.
inline void expectTransportFailureWithout(const std::function<void()>& round, std::string_view secret) {
    try {
        round();
        FAIL() << "answered";
    } catch (const ServiceError&) {
        FAIL() << "a transport failure became a ServiceError";
    } catch (const KestruneError& error) {
        EXPECT_EQ(std::string(error.sentence()).find(secret), std::string::npos);
    }
}

}  // namespace kestrune
