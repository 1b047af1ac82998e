#pragma once

#include <utility>

#include "platform/cancellation.h"
#include "platform/http_client.h"

// Sending one request where the transport's own words must not reach the user: they describe the
// network, and may name the address or quote what was sent.
namespace kestrune::HttpAttempt {

// The response to `request`, sent through `send` (an HttpClient's send, or a transport's). A
// cancellation passes as it is. Any other failure of the transport is the cancellation when
// `request.cancel` is set by then (a request stopped on purpose stays a cancellation whatever
// broke off), else the error `failure()` returns, the caller's own sentence. `failure` runs while
// the transport's exception is being handled, so it may rethrow it (`throw;`) to tell kinds apart.
template <class Send, class Failure>
HttpResponse send(Send&& send, const HttpRequest& request, Failure&& failure) {
    try {
        return std::forward<Send>(send)(request);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Whatever the transport threw (its sentence, or a fault of a stand-in) becomes ours.
        if (isCancelled(request.cancel)) throw Cancelled();
        throw std::forward<Failure>(failure)();
    }
}

}  // namespace kestrune::HttpAttempt
