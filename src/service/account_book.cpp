#include "service/account_book.h"

#include "service/email_address.h"
#include "service/service_error.h"
#include "core/model/count_text.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/error_output.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <cassert>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>

namespace kestrune {

namespace {

constexpr int derivationRounds = 120'000;
constexpr std::size_t derivedLength = 32;
constexpr std::size_t saltLength = 16;
constexpr double sessionLifetime = 1'209'600;  // 14 days, in seconds

ServiceError badAddress() { return ServiceError("Enter the email for your Kestrune account.", 400); }
ServiceError shortPassword() { return ServiceError("Use at least 8 characters.", 400); }
ServiceError accountExists() { return ServiceError("That account already exists. Sign in.", 409); }
ServiceError noMatch() { return ServiceError("That email or password doesn't match.", 401); }
ServiceError signInFirst() { return ServiceError("Sign in to Kestrune.", 401); }

// PBKDF2-HMAC-SHA256 of the password over the salt bytes, as stored: Base64 of 32 bytes.
std::string derivedDigest(std::string_view password, std::string_view salt) {
    return Base64::encode(Crypto::pbkdf2Sha256(password, salt, derivationRounds, derivedLength));
}

// The older form, still accepted once: Base64 of SHA-256 over the salt bytes and the password.
std::string legacyDigest(std::string_view password, std::string_view salt) {
    std::string input(salt);
    input += password;
    return Base64::encode(Crypto::sha256(input));
}

// A decimal number as a whole, its sign written or not ("+1700000000.5" reads too).
std::optional<double> expiryFrom(std::string_view text) {
    // from_chars takes a minus sign only; one plus sign before the digits is taken off here.
    if (text.starts_with('+') && !text.substr(1).starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

AccountBook::AccountBook(std::filesystem::path directory, std::string engine, Clock& clock, LocalOpen localOpen)
    : directory_(std::move(directory)), engine_(std::move(engine)), clock_(clock), localOpen_(localOpen) {
    auto tables = AccountFile::load(directory_);
    accounts_ = std::move(tables.accounts);
    sessions_ = std::move(tables.sessions);
}

std::string AccountBook::checked(std::string_view email, std::string_view password) {
    auto normal = EmailAddress::normalized(email);
    if (!normal) throw badAddress();
    if (Text::count(password) < 8) throw shortPassword();
    return std::move(*normal);
}

template <class Operation>
auto AccountBook::changing(Operation operation) -> decltype(operation()) {
    auto change = std::make_shared<Change>();
    std::optional<decltype(operation())> result;
    std::exception_ptr refusal;
    {
        std::lock_guard guard(lock_);
        running_ = change;
        try {
            result.emplace(operation());
        } catch (...) {
            // Held until what the operation changed on its way (an expired session it removed) is saved.
            refusal = std::current_exception();
        }
        running_.reset();
        if (!change->undo.empty()) unsaved_.push_back(change);
    }
    if (!change->undo.empty()) {
        try {
            save(change);
        } catch (const KestruneError&) {
            // An operation that failed answers its own failure; the change it made was undone.
            if (!refusal) throw;
        }
    }
    if (refusal) std::rethrow_exception(refusal);
    return std::move(*result);
}

AccountBook::AuthResult AccountBook::join(std::string_view email, std::string_view password) {
    const auto normal = checked(email, password);
    {
        std::lock_guard guard(lock_);
        if (findLocked(normal)) throw accountExists();
    }
    // The derivation costs 120,000 rounds; running it unlocked lets sign-ups on several cores go
    // side by side and keeps every other request from waiting on it. A join of the same address
    // that lands meanwhile is caught by the second look below, with the same answer.
    const auto salt = Crypto::randomBytes(saltLength);
    StoredAccount account{normal, Base64::encode(salt), derivedDigest(password, salt), "pbkdf2"};

    return changing([&] {
        if (findLocked(normal)) throw accountExists();
        accounts_.push_back(std::move(account));
        changedLocked([this, normal] { std::erase_if(accounts_, [&](const StoredAccount& stored) { return stored.email == normal; }); });
        auto token = issueLocked(normal);
        return AuthResult{std::move(token), standingOf(accounts_.back())};
    });
}

AccountBook::AuthResult AccountBook::signIn(std::string_view email, std::string_view password) {
    const auto normal = checked(email, password);
    while (true) {
        StoredAccount seen;
        {
            std::lock_guard guard(lock_);
            const auto* found = findLocked(normal);
            if (!found) throw noMatch();
            seen = *found;
        }
        // The digests are worked out unlocked, like a join's, from a copy of the record.
        const auto salt = Base64::decode(seen.salt);
        if (!salt) throw noMatch();
        const bool current = seen.kdf == "pbkdf2";
        const auto candidate = current ? derivedDigest(password, *salt) : legacyDigest(password, *salt);
        // An account without a password ("none") has an empty digest, which no candidate equals.
        if (!Crypto::equalSecrets(candidate, seen.passwordHash)) throw noMatch();
        const auto upgraded = current ? std::string() : derivedDigest(password, *salt);

        auto signedIn = changing([&]() -> std::optional<AuthResult> {
            auto* found = findLocked(normal);
            // A concurrent sign-in may have upgraded this account since the copy was taken (or a
            // failed save taken back the join that made it); the password is then checked again
            // against what is stored now.
            if (!found || *found != seen) return std::nullopt;
            if (!current) {
                found->kdf = "pbkdf2";
                found->passwordHash = upgraded;
                changedLocked([this, seen] {
                    if (auto* account = findLocked(seen.email)) *account = seen;
                });
            }
            auto token = issueLocked(normal);
            return AuthResult{std::move(token), standingOf(*found)};
        });
        if (signedIn) return std::move(*signedIn);
    }
}

AccountBook::AuthResult AccountBook::open() {
    if (localOpen_ != LocalOpen::allowed) throw signInFirst();
    return changing([&] {
        const std::string email(localAccount);
        if (!findLocked(email)) {
            accounts_.push_back({email, "", "", "none"});
            changedLocked([this, email] { std::erase_if(accounts_, [&](const StoredAccount& stored) { return stored.email == email; }); });
        }
        auto token = issueLocked(email);
        return AuthResult{std::move(token), standingOf(*findLocked(email))};
    });
}

AccountStanding AccountBook::account(std::string_view token) {
    return changing([&] { return standingOf(requireEmailLocked(sessionEmailLocked(token))); });
}

void AccountBook::signOut(std::string_view token) {
    changing([&] {
        // A token that names no session changes nothing, so nothing is written: anyone may post
        // here, and each post must not cost a rewrite of every account.
        const auto found = sessions_.find(token);
        if (found == sessions_.end()) return false;
        changedLocked([this, ended = *found] { sessions_.insert(ended); });
        sessions_.erase(found);
        return true;
    });
}

std::string AccountBook::sessionEmail(std::string_view token) {
    return changing([&] { return sessionEmailLocked(token); });
}

AccountStanding AccountBook::standing(std::string_view email) const {
    std::lock_guard guard(lock_);
    return standingOf(requireEmailLocked(email));
}

std::string AccountBook::issueLocked(const std::string& email) {
    auto token = Uuid::make() + Uuid::make();
    sessions_.insert_or_assign(token, email + "\t" + formatReal(nowSeconds() + sessionLifetime));
    changedLocked([this, token] { sessions_.erase(token); });
    return token;
}

std::string AccountBook::sessionEmailLocked(std::string_view token) {
    const auto found = sessions_.find(token);
    if (found == sessions_.end()) throw signInFirst();
    const std::string_view value = found->second;
    // The expiry is what follows the last tab, so that nothing inside the address can pose as one
    // (addresses hold no tab, but files written before that rule may). A value without a tab, or
    // with an expiry that does not read, comes from older files and never expires; an empty
    // value, or one whose address is not an account's, fails at the account lookup.
    const auto tab = value.rfind('\t');
    if (tab == std::string_view::npos) return std::string(value);
    const auto email = std::string(value.substr(0, tab));
    const auto expiry = expiryFrom(value.substr(tab + 1));
    if (!expiry) return email;
    if (!(*expiry > nowSeconds())) {
        changedLocked([this, ended = *found] { sessions_.insert(ended); });
        sessions_.erase(found);
        throw signInFirst();
    }
    return email;
}

StoredAccount AccountBook::requireEmailLocked(std::string_view email) const {
    for (const auto& account : accounts_)
        if (account.email == email) return account;
    throw signInFirst();
}

StoredAccount* AccountBook::findLocked(std::string_view email) {
    for (auto& account : accounts_)
        if (account.email == email) return &account;
    return nullptr;
}

void AccountBook::changedLocked(std::function<void()> undo) {
    assert(running_ && "a change of the tables is made inside changing()");
    running_->undo.push_back(std::move(undo));
}

void AccountBook::save(const std::shared_ptr<Change>& change) {
    std::lock_guard saving(saveLock_);
    std::vector<StoredAccount> accounts;
    SessionTable sessions;
    std::size_t batch = 0;
    {
        std::lock_guard guard(lock_);
        // While this caller waited, another's save may have settled its change with its own.
        if (change->settled) {
            if (change->failure) throw KestruneError(*change->failure);
            return;
        }
        accounts = accounts_;
        sessions = sessions_;
        batch = unsaved_.size();  // every change the copy holds, oldest first
    }
    std::optional<std::string> failure;
    try {
        AccountFile::save(accounts, sessions, directory_);
    } catch (const KestruneError& error) {
        failure = error.what();
        ErrorOutput::write(*failure + "\n");
    }
    {
        std::lock_guard guard(lock_);
        // Newest first, so that each undo finds the tables as its change left them; changes made
        // after the copy stay, for a save of their own.
        for (std::size_t at = batch; at-- > 0;) {
            auto& settled = *unsaved_[at];
            if (failure)
                for (auto undo = settled.undo.rbegin(); undo != settled.undo.rend(); ++undo) (*undo)();
            settled.settled = true;
            settled.failure = failure;
        }
        unsaved_.erase(unsaved_.begin(), unsaved_.begin() + static_cast<std::ptrdiff_t>(batch));
        if (!failure) return;
        accounts = accounts_;
        sessions = sessions_;
    }
    try {
        // The first file may have taken the change before the second failed: both are written
        // again from memory, so that they agree with it as far as the disk allows.
        AccountFile::save(accounts, sessions, directory_);
    } catch (const KestruneError&) {
        // The disk refuses still; the files keep what they held, and the failure below is the answer.
    }
    throw KestruneError(*failure);
}

AccountStanding AccountBook::standingOf(const StoredAccount& account) const {
    return {account.email, engine_};
}

double AccountBook::nowSeconds() const {
    // Whole seconds and the fraction apart: converting the nanosecond count in one piece would
    // round away the fraction of the time (1.7e18 nanoseconds are beyond a double's precision).
    const auto sinceEpoch = clock_.now().time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    return static_cast<double>(whole.count()) + std::chrono::duration<double>(sinceEpoch - whole).count();
}

}  // namespace kestrune
