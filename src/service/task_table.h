#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "service/task_rounds.h"

namespace kestrune {

class AccountBook;
class Clock;
class Mind;
class ModelGateway;

// The running tasks of every account, kept in memory until they finish, and their model rounds:
// one round of a task at a time. Its callers have checked the session; each answer carries the
// standing of the task's account as the account book has it then. One per process.
class TaskTable {
public:
    // The rounds reach `mind` through a gateway of this object's own, whose ledger lies in
    // `directory`. Never throws.
    TaskTable(AccountBook& accounts, std::filesystem::path directory, Mind& mind, Clock& clock);
    ~TaskTable();
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // Opens a task for the signed-in `email` and runs its first model round; the answer carries
    // the model's calls, its text, or a failure sentence ("Couldn't finish.", or the sentence of a
    // ServiceError from the model). ServiceError: a request text that is blank or longer than
    // TaskRounds::promptLimit characters (400, "Type what you want changed."), a vendor that is not
    // connected (400), an account that is gone (401). A model failure that is not a ServiceError
    // passes unchanged; the task stays either way.
    CloudReply start(std::string email, std::string_view prompt, std::string_view note, std::string_view page,
                     const HostContext& context, std::string_view model, std::string_view vendor, bool strong, bool localOnly,
                     std::string_view chatgptToken);
    // Adds the tool results (and the new front application, when given) to the task and runs its
    // next round. A round of the same task that is still running is waited for first, so the two
    // never overwrite each other's turns. ServiceError: a task that is unknown, finished, untouched
    // for a day or another account's (404); an account that is gone (401). Model failures as for
    // start.
    CloudReply resume(const std::string& email, std::string_view id, const std::vector<CloudResult>& results,
                      const std::optional<HostContext>& context);
    // Drops the task when it is `email`'s; any other id changes nothing. Never throws.
    void finish(std::string_view email, std::string_view id);

private:
    // The one round that a task may run at a time. Claimed under lock_ (claimLocked()), held while
    // the round calls the model without the lock, and given back, waking any round that waits,
    // when it goes out of scope.
    class TaskTurn {
    public:
        TaskTurn(TaskTable& table, std::string id);
        ~TaskTurn();
        TaskTurn(const TaskTurn&) = delete;
        TaskTurn& operator=(const TaskTurn&) = delete;
        void claimLocked();  // caller holds lock_ and has seen that no round of the task runs

    private:
        TaskTable& table_;
        const std::string id_;
        bool claimed_ = false;
    };

    // Model rounds of a task until one can be answered: calls, a text, or a failure sentence.
    CloudReply advance(const std::string& id);
    // The task's answer with the standing of its account. ServiceError: the task is gone (404),
    // its account is gone (401).
    CloudReply reply(const std::string& id, std::vector<CloudCall> calls, std::optional<std::string> text,
                     std::optional<std::string> failure);
    // Puts what the round took from the task back into its record, as masked as it is now; a
    // task that is gone is left gone.
    void giveBack(const std::string& id, Round& round);
    void giveBackLocked(TaskRecord& stored, Round& round);
    TaskRecord& taskLocked(std::string_view id);  // ServiceError (404) when it is gone
    // Forgets the tasks untouched for TaskRounds::untouchedLimit, as if they were finished.
    void dropUntouchedTasksLocked(std::chrono::system_clock::time_point now);

    AccountBook& accounts_;  // answers the standing of a task's account
    Clock& clock_;           // every task's last touch is taken from it
    const std::unique_ptr<ModelGateway> gateway_;  // every model round goes through it

    // Guards the tables below. Not re-entrant: the ...Locked helpers never take it. Model calls
    // never happen while it is held.
    std::mutex lock_;
    std::map<std::string, TaskRecord, std::less<>> tasks_;  // by task id; never written to disk
    std::set<std::string, std::less<>> runningTasks_;        // ids of the tasks whose round runs now
    std::condition_variable roundEnded_;                     // signalled when a task's round ends
};

}  // namespace kestrune
