#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/account_standing.h"
#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "core/release/release_gate.h"
#include "service/account_file.h"
#include "service/task_rounds.h"

namespace kestrune {

class Clock;
class Mind;
class ModelGateway;

// The service's application object: the user accounts and their sign-in sessions, kept in
// accounts.json and sessions.json in the service's data folder, and the running tasks, kept in
// memory until they finish, all behind one lock. One per process.
class KestruneAPI {
public:
    // Whether the password-less local account may be opened; the service follows the release gate.
    enum class LocalOpen { refused, allowed };

    // The answer of joining, signing in and opening the local account.
    struct AuthResult {
        std::string token;
        AccountStanding account;
    };

    // The e-mail of the password-less local account. It has no ".", so checked() refuses it and
    // nobody can join or sign in under it.
    static constexpr std::string_view localAccount = "local@kestrune";

    // Reads both files; an undecodable file is moved aside and read as empty. Never throws. The
    // task rounds reach the model through `mind` when it is a ModelGateway, else through a gateway
    // of this object's own over it, whose ledger lies in `directory`.
    KestruneAPI(std::filesystem::path directory, Mind& mind, std::string engine, Clock& clock,
                LocalOpen localOpen = ReleaseGate::allowsLocalOpen() ? LocalOpen::allowed : LocalOpen::refused);
    ~KestruneAPI();
    KestruneAPI(const KestruneAPI&) = delete;
    KestruneAPI& operator=(const KestruneAPI&) = delete;

    // Creates an account and signs it in. ServiceError: a bad address or short password (400), an
    // existing account (409).
    AuthResult join(std::string_view email, std::string_view password);
    // ServiceError: a bad address or short password (400); no such account, an unreadable salt or
    // a wrong password (401). A match in the older digest form upgrades the stored digest.
    AuthResult signIn(std::string_view email, std::string_view password);
    // Signs in to the local account, creating it on first use. ServiceError (401) unless local
    // open is allowed.
    AuthResult open();
    // ServiceError (401) for an unknown, empty or expired token or an account that is gone.
    AccountStanding account(std::string_view token);
    // Forgets the session; an unknown token is no error and writes nothing.
    void signOut(std::string_view token);

    // The e-mail as EmailAddress::normalized() gives it. ServiceError (400) "Enter the email for
    // your Kestrune account." when that refuses it, "Use at least 8 characters." when the password
    // has fewer than 8 user-perceived characters.
    static std::string checked(std::string_view email, std::string_view password);

    // Opens a task for the session's account and runs its first model round; the answer carries
    // the model's calls, its text, or a failure sentence ("Couldn't finish.", or the sentence of a
    // ServiceError from the model). ServiceError: no session or account (401), a request text that
    // is blank or longer than TaskRounds::promptLimit characters (400, "Type what you want
    // changed."), a vendor that is not connected (400). A model failure that is not a ServiceError
    // passes unchanged; the task stays either way.
    CloudReply start(std::string_view token, std::string_view prompt, std::string_view note, std::string_view page,
                     const HostContext& context, std::string_view model, std::string_view vendor, bool strong, bool localOnly,
                     std::string_view chatgptToken);
    // Adds the tool results (and the new front application, when given) to the task and runs its
    // next round. A round of the same task that is still running is waited for first, so the two
    // never overwrite each other's turns. ServiceError: no session (401); a task that is unknown,
    // finished, untouched for a day or another account's (404). Model failures as for start.
    CloudReply resume(std::string_view token, std::string_view id, const std::vector<CloudResult>& results,
                      const std::optional<HostContext>& context);
    // Drops the task when it is the session's account's; any other id changes nothing. Answers the
    // account's standing. ServiceError (401) only for the session.
    AccountStanding finish(std::string_view token, std::string_view id);

private:
    // One operation's change of the tables, from the moment it is made until a save has written it
    // to both files or failed to, and then undone it.
    struct Change {
        std::vector<std::function<void()>> undo;  // each run under lock_, newest first
        bool settled = false;                     // written, or undone; guarded by lock_
        std::optional<std::string> failure;       // the sentence of the write that failed
    };

    // Runs `operation` holding lock_. When it changed the tables, both files are written after the
    // lock is let go, and the operation answers only once they hold the change: so no request waits
    // on the disk for another's change, and one write takes the changes of every request that came
    // meanwhile. When the files cannot be written, the change is undone in memory (memory and files
    // agree again), one line goes to standard error, and the operation throws the write's
    // KestruneError; an operation that failed itself answers its own failure. Every operation that
    // may change accounts or sessions runs through it, the session checks included: they remove an
    // expired session.
    template <class Operation>
    auto changing(Operation operation) -> decltype(operation());
    // Records a change the running operation made, with what takes it back. Caller holds lock_
    // inside changing().
    void changedLocked(std::function<void()> undo);
    // Waits until a save settles `change`; KestruneError when it could not be written. Takes
    // saveLock_ and lock_ in turn; never called holding lock_.
    void save(const std::shared_ptr<Change>& change);

    // Makes and stores a new session for `email` and answers its token.
    std::string issueLocked(const std::string& email);
    // The e-mail of a live session. ServiceError (401) when the token is unknown or expired; an
    // expired session is removed.
    std::string sessionEmailLocked(std::string_view token);
    // ServiceError (401) when no account has exactly this e-mail.
    StoredAccount requireEmailLocked(std::string_view email) const;
    StoredAccount* findLocked(std::string_view email);
    AccountStanding standing(const StoredAccount& account) const;
    double nowSeconds() const;

    // The one round that a task may run at a time. Claimed under lock_ (claimLocked()), held while
    // the round calls the model without the lock, and given back, waking any round that waits,
    // when it goes out of scope.
    class TaskTurn {
    public:
        TaskTurn(KestruneAPI& api, std::string id);
        ~TaskTurn();
        TaskTurn(const TaskTurn&) = delete;
        TaskTurn& operator=(const TaskTurn&) = delete;
        void claimLocked();  // caller holds lock_ and has seen that no round of the task runs

    private:
        KestruneAPI& api_;
        const std::string id_;
        bool claimed_ = false;
    };

    // The account's e-mail for a live session whose account exists. ServiceError (401).
    std::string signedInEmail(std::string_view token);
    // Model rounds of a task until one can be answered: calls, a text, or a failure sentence.
    CloudReply advance(const std::string& id);
    // The task's answer with the standing of its account. ServiceError: the task is gone (404),
    // its account is gone (401).
    CloudReply reply(const std::string& id, std::vector<CloudCall> calls, std::optional<std::string> text,
                     std::optional<std::string> failure);
    // A copy of the task's record. ServiceError (404) when it is gone.
    TaskRecord snapshot(const std::string& id);
    TaskRecord& taskLocked(std::string_view id);  // ServiceError (404) when it is gone
    // Forgets the tasks untouched for TaskRounds::untouchedLimit, as if they were finished.
    void dropUntouchedTasksLocked(std::chrono::system_clock::time_point now);

    const std::filesystem::path directory_;
    const std::string engine_;  // the engine named in every account standing
    Clock& clock_;              // every expiry is computed and checked with it
    const LocalOpen localOpen_;
    const std::unique_ptr<ModelGateway> ownGateway_;  // when the given provider was not a gateway
    ModelGateway& gateway_;                           // every model round goes through it

    // Guards the tables below. Not re-entrant: the ...Locked helpers never take it. Neither key
    // derivations, file writes nor model calls happen while it is held.
    mutable std::mutex lock_;
    std::vector<StoredAccount> accounts_;  // in the order of creation
    SessionTable sessions_;
    std::shared_ptr<Change> running_;               // the change of the operation inside changing()
    std::deque<std::shared_ptr<Change>> unsaved_;  // changes not yet settled, oldest first
    std::map<std::string, TaskRecord, std::less<>> tasks_;  // by task id; never written to disk
    std::set<std::string, std::less<>> runningTasks_;        // ids of the tasks whose round runs now
    std::condition_variable roundEnded_;                     // signalled when a task's round ends

    // Serialises the writes of accounts.json and sessions.json, so that the newest tables are the
    // last written and a failed write is undone before the next begins. Taken before lock_, never
    // while holding it.
    std::mutex saveLock_;
};

}  // namespace kestrune
