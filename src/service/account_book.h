#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/account_standing.h"
#include "service/account_file.h"

namespace kestrune {

class Clock;

// The user accounts and their sign-in sessions, kept in accounts.json and sessions.json in the
// service's data folder behind one lock. One per process.
class AccountBook {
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

    // Reads both files; an undecodable file is moved aside and read as empty. `localOpen` is the
    // development switch, read where the service starts. Never throws.
    AccountBook(std::filesystem::path directory, std::string engine, Clock& clock, LocalOpen localOpen);
    AccountBook(const AccountBook&) = delete;
    AccountBook& operator=(const AccountBook&) = delete;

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
    // The e-mail of a live session, whether or not its account exists. ServiceError (401) when the
    // token is unknown or expired; an expired session is removed.
    std::string sessionEmail(std::string_view token);
    // The standing of the account with exactly this e-mail. ServiceError (401) when there is none.
    AccountStanding standing(std::string_view email) const;

    // The e-mail as EmailAddress::normalized() gives it. ServiceError (400) "Enter the email for
    // your Kestrune account." when that refuses it, "Use at least 8 characters." when the password
    // has fewer than 8 user-perceived characters.
    static std::string checked(std::string_view email, std::string_view password);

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
    AccountStanding standingOf(const StoredAccount& account) const;
    double nowSeconds() const;

    const std::filesystem::path directory_;
    const std::string engine_;  // the engine named in every account standing
    Clock& clock_;              // every expiry is computed and checked with it
    const LocalOpen localOpen_;

    // Guards the tables below. Not re-entrant: the ...Locked helpers never take it. Neither key
    // derivations nor file writes happen while it is held.
    mutable std::mutex lock_;
    std::vector<StoredAccount> accounts_;  // in the order of creation
    SessionTable sessions_;
    std::shared_ptr<Change> running_;               // the change of the operation inside changing()
    std::deque<std::shared_ptr<Change>> unsaved_;  // changes not yet settled, oldest first

    // Serialises the writes of accounts.json and sessions.json, so that the newest tables are the
    // last written and a failed write is undone before the next begins. Taken before lock_, never
    // while holding it.
    std::mutex saveLock_;
};

}  // namespace kestrune
