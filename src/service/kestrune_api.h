#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/account_standing.h"
#include "core/release/release_gate.h"
#include "service/account_file.h"

namespace kestrune {

class Clock;
class Mind;
class ModelGateway;

// The service's application object: the user accounts and their sign-in sessions behind one lock,
// kept in accounts.json and sessions.json in the service's data folder. One per process.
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
    // Forgets the session; an unknown token is no error. Never throws.
    void signOut(std::string_view token);

    // The e-mail trimmed and lower-cased. ServiceError (400) when it lacks "@" or "." or begins
    // with "@", or when the password has fewer than 8 user-perceived characters.
    static std::string checked(std::string_view email, std::string_view password);

private:
    // Holds lock_ for one operation. When the operation changed the tables, both files are written
    // after the lock is let go (also while a failure is on its way out), before the operation
    // answers. So no request waits on the disk for another's change, and sign-ins on several cores
    // do not queue behind each other's writes. Every operation that may change accounts or
    // sessions takes the lock through it, the session checks included: they remove an expired
    // session.
    class LockAndSave {
    public:
        explicit LockAndSave(KestruneAPI& api);
        ~LockAndSave();
        LockAndSave(const LockAndSave&) = delete;
        LockAndSave& operator=(const LockAndSave&) = delete;

    private:
        KestruneAPI& api_;
        std::unique_lock<std::mutex> guard_;
        std::uint64_t before_;
    };

    // Makes and stores a new session for `email` and answers its token.
    std::string issueLocked(const std::string& email);
    // The e-mail of a live session. ServiceError (401) when the token is unknown or expired; an
    // expired session is removed.
    std::string sessionEmailLocked(std::string_view token);
    // ServiceError (401) when no account has exactly this e-mail.
    StoredAccount requireEmailLocked(std::string_view email) const;
    StoredAccount* findLocked(std::string_view email);
    // Records that the tables changed; LockAndSave writes the files once it lets go of the lock.
    void markChangedLocked();
    // Writes both files unless a write of `generation` or a later one was already made. Takes
    // saveLock_ and then lock_ briefly, for a copy of the tables; never called holding lock_.
    void saveUpTo(std::uint64_t generation);
    AccountStanding standing(const StoredAccount& account) const;
    double nowSeconds() const;

    const std::filesystem::path directory_;
    const std::string engine_;  // the engine named in every account standing
    Clock& clock_;              // every expiry is computed and checked with it
    const LocalOpen localOpen_;
    const std::unique_ptr<ModelGateway> ownGateway_;  // when the given provider was not a gateway
    ModelGateway& gateway_;                           // every model round goes through it

    // Guards the tables below. Not re-entrant: the ...Locked helpers never take it. Neither key
    // derivations nor file writes happen while it is held.
    mutable std::mutex lock_;
    std::vector<StoredAccount> accounts_;  // in the order of creation
    SessionTable sessions_;
    std::uint64_t generation_ = 0;  // counts changes of the tables

    // Serialises the writes of accounts.json and sessions.json, so that the newest tables are the
    // last written. Taken before lock_, never while holding it.
    std::mutex saveLock_;
    std::uint64_t written_ = 0;  // guarded by saveLock_: the generation the files last received
};

}  // namespace kestrune
