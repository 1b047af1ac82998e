#include "service/task_table.h"

#include "service/account_book.h"
#include "service/providers/model_gateway.h"
#include "service/service_error.h"
#include "core/planning/tool_loop/prompt.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <utility>

namespace kestrune {

namespace {

ServiceError requestEnded() { return ServiceError("That request ended. Ask again.", 404); }

// The failure of a task that ran out of rounds, or whose model neither acted nor said anything.
constexpr std::string_view couldNotFinishTask = "Couldn't finish.";

}  // namespace

TaskTable::TaskTable(AccountBook& accounts, std::filesystem::path directory, Mind& mind, Clock& clock)
    : accounts_(accounts),
      clock_(clock),
      gateway_(std::make_unique<ModelGateway>(mind, std::move(directory), clock)) {}

TaskTable::~TaskTable() = default;


CloudReply TaskTable::start(std::string email, std::string_view prompt, std::string_view note, std::string_view page,
                            const HostContext& context, std::string_view model, std::string_view vendor, bool strong,
                            bool localOnly, std::string_view chatgptToken) {
    const auto request = Text::trim(prompt);
    if (request.empty()) throw ServiceError("Type what you want changed.", 400);
    // Counted only when it may be too long: a character takes at least one byte.
    if (request.size() > TaskRounds::promptLimit && Text::count(request) > TaskRounds::promptLimit)
        throw ServiceError("Type what you want changed.", 400);
    auto route = TaskRounds::route(vendor, model);
    // The markers count wherever they stand in the note, also beyond the cut that the model sees.
    const auto steering = TaskRounds::steering(note, strong);

    TaskRecord record;
    record.email = std::move(email);
    record.conversation.push_back(TaskRounds::opening(request, note, page));
    record.fast = steering.fast;
    record.controls = steering.controls;
    record.model = std::move(route.model);
    record.vendor = std::move(route.vendor);
    record.context = context;
    record.pixels = !localOnly;
    record.chatgptToken = std::string(chatgptToken);
    record.touched = clock_.now();

    const auto id = Uuid::make();
    TaskTurn turn(*this, id);
    {
        std::lock_guard guard(lock_);
        dropUntouchedTasksLocked(record.touched);
        tasks_.emplace(id, std::move(record));
        turn.claimLocked();
    }
    return advance(id);
}

CloudReply TaskTable::resume(const std::string& email, std::string_view id, const std::vector<CloudResult>& results,
                             const std::optional<HostContext>& context) {
    const std::string key(id);
    TaskTurn turn(*this, key);
    bool hurried = false, pixels = true, fast = false;
    std::string bundleID;
    {
        // A client that posts again before its earlier round has answered would otherwise put its
        // results in the conversation before the model's answer that they follow. So the second
        // waits here, without holding the lock while the first calls the model.
        std::unique_lock guard(lock_);
        roundEnded_.wait(guard, [&] { return !runningTasks_.contains(key); });
        dropUntouchedTasksLocked(clock_.now());
        const auto found = tasks_.find(key);
        if (found == tasks_.end() || found->second.email != email) throw requestEnded();
        // The conversation stays where it is: this round only adds a turn to it.
        const TaskRecord& record = found->second;
        hurried = record.hurried;
        pixels = record.pixels;
        fast = record.fast;
        bundleID = record.context.bundleID;
        turn.claimLocked();
    }

    const bool hurry = !hurried && TaskRounds::readsOnly(results);
    MindTurn answer{"user", TaskRounds::resultParts(results, pixels, hurry), {}};
    {
        std::lock_guard guard(lock_);
        // A task finished meanwhile stays finished: its record is not put back.
        auto& stored = taskLocked(key);
        stored.conversation.push_back(std::move(answer));
        // Another application in front needs the inspection tools again.
        const bool stillFast = fast && (!context || context->bundleID == bundleID);
        if (stillFast != stored.fast || (context && *context != stored.context)) {
            // The system text and the declarations are built anew for the new context or steering.
            stored.instructions.reset();
            stored.masked.system = stored.masked.tools = false;
        }
        stored.fast = stillFast;
        stored.hurried = stored.hurried || hurry;
        stored.touched = clock_.now();
        if (context) stored.context = *context;
    }
    return advance(key);
}

void TaskTable::finish(std::string_view email, std::string_view id) {
    std::lock_guard guard(lock_);
    // An unknown id, the empty one, or another account's task is no error and changes nothing.
    if (const auto found = tasks_.find(id); found != tasks_.end() && found->second.email == email) tasks_.erase(found);
}

CloudReply TaskTable::advance(const std::string& id) {
    while (true) {
        // The caller holds the task's turn, so nothing but finish() changes the record until this
        // round gives back what it takes: the conversation and the instructions, moved into the
        // round without the lock and put back, masked as far as the gateway got, whatever the
        // outcome. The answer's turns are appended to them.
        Round round;
        int rounds = 0;
        bool nudged = false, controls = false;
        std::optional<HostContext> context;  // when the instructions are to be built
        std::string model, vendor, chatgptToken;
        {
            std::lock_guard guard(lock_);
            auto& stored = taskLocked(id);
            rounds = stored.rounds;
            if (rounds < TaskRounds::roundLimit) {
                round.conversation = std::move(stored.conversation);
                if (stored.instructions) {
                    round.system = std::move(stored.instructions->first);
                    round.tools = std::move(stored.instructions->second);
                    stored.instructions.reset();
                } else {
                    context = stored.context;
                }
                round.masked = stored.masked;
                round.written = std::move(stored.written);
                round.fast = stored.fast;
                controls = stored.controls;
                nudged = stored.nudged;
                model = stored.model;
                vendor = stored.vendor;
                chatgptToken = stored.chatgptToken;
            }
        }
        if (rounds >= TaskRounds::roundLimit) return reply(id, {}, std::nullopt, std::string(couldNotFinishTask));
        if (context) {
            round.system = Prompt::system(*context, round.fast, controls);
            round.tools = Prompt::declarations(*context, round.fast, controls);
        }
        round.choice = gateway_->select(model, vendor, chatgptToken);

        MindOutput output;
        try {
            output = gateway_->complete(round);
        } catch (const ServiceError& error) {
            giveBack(id, round);
            // The client shows the sentence; the round does not count and the task stays.
            return reply(id, {}, std::nullopt, std::string(error.message()));
        } catch (...) {
            giveBack(id, round);
            throw;
        }

        auto calls = TaskRounds::calls(output.parts);
        std::string text;
        bool nudge = false;
        if (calls.empty()) {
            text = TaskRounds::answerText(output.parts);
            // A model that talks instead of acting is sent back to work once per task.
            nudge = !nudged && !text.empty();
        }
        {
            std::lock_guard guard(lock_);
            auto& stored = taskLocked(id);
            giveBackLocked(stored, round);
            stored.conversation.push_back(MindTurn{"model", std::move(output.parts), {}});
            if (nudge) {
                const auto words = controls ? TaskRounds::controlsNudge : TaskRounds::dictionaryNudge;
                stored.conversation.push_back(MindTurn{"user", {MindPart::ofText(std::string(words))}, {}});
            }
            stored.rounds = rounds + 1;
            stored.nudged = stored.nudged || nudge;
            stored.touched = clock_.now();
        }
        if (nudge) continue;
        if (!calls.empty()) return reply(id, std::move(calls), std::nullopt, std::nullopt);
        auto failure = text.empty() ? std::optional<std::string>(couldNotFinishTask) : std::nullopt;
        return reply(id, {}, std::move(text), std::move(failure));
    }
}

void TaskTable::giveBack(const std::string& id, Round& round) {
    std::lock_guard guard(lock_);
    // A task finished meanwhile stays finished.
    if (const auto found = tasks_.find(id); found != tasks_.end()) giveBackLocked(found->second, round);
}

void TaskTable::giveBackLocked(TaskRecord& stored, Round& round) {
    stored.conversation = std::move(round.conversation);
    stored.masked = round.masked;
    stored.written = std::move(round.written);
    // Instructions masked only in part are built anew.
    if (round.masked.system && round.masked.tools) stored.instructions.emplace(std::move(round.system), std::move(round.tools));
    else stored.masked.system = stored.masked.tools = false;
}

CloudReply TaskTable::reply(const std::string& id, std::vector<CloudCall> calls, std::optional<std::string> text,
                            std::optional<std::string> failure) {
    std::string email;
    {
        std::lock_guard guard(lock_);
        email = taskLocked(id).email;
    }
    return {id, std::move(calls), std::move(text), std::move(failure), accounts_.standing(email)};
}

void TaskTable::dropUntouchedTasksLocked(std::chrono::system_clock::time_point now) {
    // A task whose round runs now is in use, however long ago it was last stored.
    std::erase_if(tasks_, [&](const auto& task) {
        return now - task.second.touched >= TaskRounds::untouchedLimit && !runningTasks_.contains(task.first);
    });
}

TaskRecord& TaskTable::taskLocked(std::string_view id) {
    const auto found = tasks_.find(id);
    if (found == tasks_.end()) throw requestEnded();
    return found->second;
}

TaskTable::TaskTurn::TaskTurn(TaskTable& table, std::string id) : table_(table), id_(std::move(id)) {}

TaskTable::TaskTurn::~TaskTurn() {
    if (!claimed_) return;
    {
        std::lock_guard guard(table_.lock_);
        table_.runningTasks_.erase(id_);
    }
    table_.roundEnded_.notify_all();
}

void TaskTable::TaskTurn::claimLocked() {
    table_.runningTasks_.insert(id_);
    claimed_ = true;
}

}  // namespace kestrune
