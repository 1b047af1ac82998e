#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fakes/text_round.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "service/providers/mind.h"

namespace kestrune {

// A model provider for suites that link the service: it records every call and answers the
// outcomes a test queued, in order. With nothing queued it fails with a KestruneError, so an
// unexpected round shows. Thread-safe; a held mind keeps every call waiting until release().
class ScriptedMind final : public Mind {
public:
    // The round as it reached the provider, its conversation and declarations as compact JSON.
    struct Call {
        std::string system, contents, tools;
        bool fast = false;
    };

    // The parts the model answers with, as the text of a JSON array of objects; any other text
    // answers no parts, as a provider does with an answer it cannot read.
    void answer(std::string_view parts) {
        push(MindOutput{JsonText::lenient(parts, JsonText::Shape::arrayOfObjects).get<std::vector<MindPart>>()});
    }
    // A failure such as ServiceError("…", 400) or KestruneError("…").
    template <class Error>
    void fail(Error error) {
        push(std::make_exception_ptr(std::move(error)));
    }

    // Calls wait inside complete() until release(); a test sees them arrive with waitForCalls().
    void hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        std::lock_guard guard(lock_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until `count` calls have reached complete(), held or not.
    void waitForCalls(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return calls_.size() >= count; });
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }

    MindOutput complete(const Round& round) override {
        Call call{round.system, contentsText(round), JsonText::dump(round.tools), round.fast};
        std::unique_lock guard(lock_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
        changed_.wait(guard, [&] { return !held_; });
        if (queued_.empty()) throw KestruneError("The scripted mind has no answer queued.");
        auto next = std::move(queued_.front());
        queued_.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&next)) std::rethrow_exception(*error);
        return std::get<MindOutput>(std::move(next));
    }

private:
    void push(std::variant<MindOutput, std::exception_ptr> outcome) {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(outcome));
    }

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::deque<std::variant<MindOutput, std::exception_ptr>> queued_;
    std::vector<Call> calls_;
    bool held_ = false;
};

}  // namespace kestrune
