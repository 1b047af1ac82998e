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

// One provider's model API played by a FakeModelApi, and the HTTP client the provider sends
// through; a suite builds its provider as a member after this base, on `api_.baseUrl()`. `Base`
// lets a suite put the API on top of a fixture of its own.
template <class Base = testing::Test>
class ProviderFixture : public Base {
protected:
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
