#include "platform/http_attempt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

// What a transport did with one request, and what the caller should see of it.
struct Case {
    std::string name;
    std::function<HttpResponse(const HttpRequest&)> send;
    bool cancelled;          // the request's flag is set when the transport returns or throws
    std::string expected;    // the response's body, "Cancelled", or the caller's sentence
};

HttpResponse answered(const HttpRequest&) {
    return HttpResponse{200, {}, "answer"};
}

// The error is captured by value, so the transport can be called after the argument is gone. The
// return type must be spelled out: a body that only throws would deduce void, which does not fit a
// function returning HttpResponse.
template <class Error>
std::function<HttpResponse(const HttpRequest&)> throwing(Error error) {
    return [error](const HttpRequest&) -> HttpResponse { throw error; };
}

TEST(HttpAttemptTest, KeepsCancellationsAndWordsEveryOtherFailureAsTheCaller) {
    const std::string ours = "Kestrune can't reach your account.";
    const Case cases[] = {
        {"an answer", answered, false, "answer"},
        {"an answer after the flag was set is still the answer", answered, true, "answer"},
        {"a refused status is an answer", [](const HttpRequest&) { return HttpResponse{503, {}, "busy"}; }, false, "busy"},
        {"the transport's sentence is replaced", throwing(KestruneError("Couldn't connect to 10.0.0.7.")), false, ours},
        {"a stand-in's own fault is replaced", throwing(std::out_of_range("index")), false, ours},
        {"a cancellation passes", throwing(Cancelled()), false, "Cancelled"},
        {"a failure while the flag is set is the cancellation", throwing(KestruneError("Connection reset.")), true, "Cancelled"},
        {"any failure while the flag is set is the cancellation", throwing(std::out_of_range("index")), true, "Cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is set before the attempt starts, not during it, so the row that expects
        // "answer" with the flag set also shows that the transport is still called.
        auto flag = std::make_shared<std::atomic<bool>>(c.cancelled);
        HttpRequest request;
        request.cancel = flag;
        std::string seen;
        try {
            seen = HttpAttempt::send(c.send, request, [&] { return KestruneError(ours); }).body;
        } catch (const Cancelled&) {
            seen = "Cancelled";
        } catch (const KestruneError& error) {
            seen = error.sentence();
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(HttpAttemptTest, SendsTheRequestAsGivenAndThrowsTheCallersOwnType) {
    // Unrelated to KestruneError and std::exception, so it can only be caught below if the
    // factory's result is thrown as its own type.
    struct Refusal {
        int status;
    };
    HttpRequest request;
    request.url = "https://example.test/v1";
    request.body = "{}";
    std::string sentUrl, sentBody;
    const auto send = [&](const HttpRequest& sent) {
        sentUrl = sent.url;
        sentBody = sent.body;
        return HttpResponse{204, {}, ""};
    };
    EXPECT_EQ(HttpAttempt::send(send, request, [] { return Refusal{400}; }).status, 204);
    EXPECT_EQ(sentUrl, request.url);
    EXPECT_EQ(sentBody, request.body);

    // Without a flag a failure is never the cancellation; the error is of the type the caller made.
    try {
        HttpAttempt::send(throwing(KestruneError("Timed out.")), HttpRequest{}, [] { return Refusal{400}; });
        FAIL() << "answered";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.status, 400);
    }

    // The caller may rethrow the transport's failure to word each kind its own way.
    const auto worded = [](const HttpRequest& sent, auto send) {
        try {
            HttpAttempt::send(send, sent, [] {
                try {
                    // A bare throw rethrows the exception being handled, so this works only while
                    // HttpAttempt::send calls the factory from inside its catch block. With no
                    // exception being handled it would end the program through std::terminate.
                    throw;
                } catch (const std::out_of_range&) {
                    return KestruneError("Too much.");
                } catch (...) {
                    return KestruneError("Out of reach.");
                }
            });
        } catch (const KestruneError& error) {
            return std::string(error.sentence());
        }
        return std::string("answered");
    };
    EXPECT_EQ(worded(request, throwing(std::out_of_range("index"))), "Too much.");
    EXPECT_EQ(worded(request, throwing(KestruneError("Timed out."))), "Out of reach.");
}

}  // namespace
}  // namespace kestrune
