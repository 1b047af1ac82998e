#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/adapters/glyphs/glyphs_link.h"

namespace kestrune {

// A plugin link in memory: it answers what the test queued, in order, and records every action
// with its payload. A call that finds nothing queued goes to the test's answer function when one
// is set, and otherwise fails with GlyphsLinkError, as a plugin that is not running does. A set
// cancel flag fails the call with Cancelled before anything is taken from the queue.
class FakeGlyphsTransport final : public GlyphsTransport {
public:
    struct Call {
        std::string action;
        nlohmann::json payload;                     // the members sent besides the action
    };
    using Answer = std::function<GlyphsReport(std::string_view action, const nlohmann::json& payload)>;

    // The next call answers this report.
    void reply(GlyphsReport report) {
        std::lock_guard guard(lock_);
        queued_.emplace_back(std::move(report));
    }
    // The next call throws this error (GlyphsLinkError{}, or a KestruneError with a sentence).
    template <class Error>
    void fail(Error error) {
        std::lock_guard guard(lock_);
        queued_.emplace_back(std::make_exception_ptr(std::move(error)));
    }
    // Answers every call that finds nothing queued.
    void answer(Answer answer) {
        std::lock_guard guard(lock_);
        answer_ = std::move(answer);
    }

    GlyphsReport invoke(std::string_view action, const nlohmann::json::object_t& payload, const CancelFlag& cancel) override {
        if (isCancelled(cancel)) throw Cancelled();
        const nlohmann::json members(payload);
        Answer answer;
        {
            std::lock_guard guard(lock_);
            calls_.push_back({std::string(action), members});
            if (!queued_.empty()) {
                auto next = std::move(queued_.front());
                queued_.pop_front();
                if (auto* error = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*error);
                return std::get<GlyphsReport>(std::move(next));
            }
            answer = answer_;
        }
        if (!answer) throw GlyphsLinkError();
        return answer(action, members);
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    mutable std::mutex lock_;                       // guards everything below
    std::deque<std::variant<GlyphsReport, std::exception_ptr>> queued_;
    Answer answer_;
    std::vector<Call> calls_;
};

}  // namespace kestrune
