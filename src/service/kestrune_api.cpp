#include "service/kestrune_api.h"

#include "service/providers/model_gateway.h"
#include "service/email_address.h"
#include "service/service_error.h"
#include "core/model/count_text.h"
#include "core/planning/prompt.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/error_output.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <nlohmann/json.hpp>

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
ServiceError requestEnded() { return ServiceError("That request ended. Ask again.", 404); }

// The failure of a task that ran out of rounds, or whose model neither acted nor said anything.
constexpr std::string_view couldNotFinishTask = "Couldn't finish.";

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

KestruneAPI::KestruneAPI(std::filesystem::path directory, Mind& mind, std::string engine, Clock& clock, LocalOpen localOpen)
    : directory_(std::move(directory)),
      engine_(std::move(engine)),
      clock_(clock),
      localOpen_(localOpen),
      ownGateway_(dynamic_cast<ModelGateway*>(&mind) ? nullptr : std::make_unique<ModelGateway>(mind, directory_, clock)),
      gateway_(ownGateway_ ? *ownGateway_ : dynamic_cast<ModelGateway&>(mind)) {
    auto tables = AccountFile::load(directory_);
    accounts_ = std::move(tables.accounts);
    sessions_ = std::move(tables.sessions);
}

KestruneAPI::~KestruneAPI() = default;

std::string KestruneAPI::checked(std::string_view email, std::string_view password) {
    auto normal = EmailAddress::normalized(email);
    if (!normal) throw badAddress();
    if (Text::count(password) < 8) throw shortPassword();
    return std::move(*normal);
}

template <class Operation>
auto KestruneAPI::changing(Operation operation) -> decltype(operation()) {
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

KestruneAPI::AuthResult KestruneAPI::join(std::string_view email, std::string_view password) {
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
        return AuthResult{std::move(token), standing(accounts_.back())};
    });
}

KestruneAPI::AuthResult KestruneAPI::signIn(std::string_view email, std::string_view password) {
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
            return AuthResult{std::move(token), standing(*found)};
        });
        if (signedIn) return std::move(*signedIn);
    }
}

KestruneAPI::AuthResult KestruneAPI::open() {
    if (localOpen_ != LocalOpen::allowed) throw signInFirst();
    return changing([&] {
        const std::string email(localAccount);
        if (!findLocked(email)) {
            accounts_.push_back({email, "", "", "none"});
            changedLocked([this, email] { std::erase_if(accounts_, [&](const StoredAccount& stored) { return stored.email == email; }); });
        }
        auto token = issueLocked(email);
        return AuthResult{std::move(token), standing(*findLocked(email))};
    });
}

AccountStanding KestruneAPI::account(std::string_view token) {
    return changing([&] { return standing(requireEmailLocked(sessionEmailLocked(token))); });
}

void KestruneAPI::signOut(std::string_view token) {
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

std::string KestruneAPI::issueLocked(const std::string& email) {
    auto token = Uuid::make() + Uuid::make();
    sessions_.insert_or_assign(token, email + "\t" + formatReal(nowSeconds() + sessionLifetime));
    changedLocked([this, token] { sessions_.erase(token); });
    return token;
}

std::string KestruneAPI::sessionEmailLocked(std::string_view token) {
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

StoredAccount KestruneAPI::requireEmailLocked(std::string_view email) const {
    for (const auto& account : accounts_)
        if (account.email == email) return account;
    throw signInFirst();
}

StoredAccount* KestruneAPI::findLocked(std::string_view email) {
    for (auto& account : accounts_)
        if (account.email == email) return &account;
    return nullptr;
}

void KestruneAPI::changedLocked(std::function<void()> undo) {
    assert(running_ && "a change of the tables is made inside changing()");
    running_->undo.push_back(std::move(undo));
}

void KestruneAPI::save(const std::shared_ptr<Change>& change) {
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

AccountStanding KestruneAPI::standing(const StoredAccount& account) const {
    return {account.email, engine_};
}

double KestruneAPI::nowSeconds() const {
    // Whole seconds and the fraction apart: converting the nanosecond count in one piece would
    // round away the fraction of the time (1.7e18 nanoseconds are beyond a double's precision).
    const auto sinceEpoch = clock_.now().time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    return static_cast<double>(whole.count()) + std::chrono::duration<double>(sinceEpoch - whole).count();
}

CloudReply KestruneAPI::start(std::string_view token, std::string_view prompt, std::string_view note, std::string_view page,
                              const HostContext& context, std::string_view model, std::string_view vendor, bool strong,
                              bool localOnly, std::string_view chatgptToken) {
    auto email = signedInEmail(token);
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
    record.contents = TaskRounds::opening(request, note, page);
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

CloudReply KestruneAPI::resume(std::string_view token, std::string_view id, const std::vector<CloudResult>& results,
                               const std::optional<HostContext>& context) {
    const auto email = signedInEmail(token);
    const std::string key(id);
    TaskTurn turn(*this, key);
    TaskRecord record;
    {
        // A client that posts again before its earlier round has answered would otherwise build
        // its turn on a conversation that the earlier round is about to replace, and one of the two
        // rounds' turns would be lost. So the second waits here, without holding the lock while
        // the first calls the model.
        std::unique_lock guard(lock_);
        roundEnded_.wait(guard, [&] { return !runningTasks_.contains(key); });
        dropUntouchedTasksLocked(clock_.now());
        const auto found = tasks_.find(key);
        if (found == tasks_.end() || found->second.email != email) throw requestEnded();
        record = found->second;
        turn.claimLocked();
    }

    auto turns = TaskRounds::turns(record.contents);
    const bool hurry = !record.hurried && TaskRounds::readsOnly(results);
    turns.push_back(TaskRounds::turn("user", TaskRounds::resultParts(results, record.pixels, hurry)));
    auto contents = JsonText::dump(turns);
    // Another application in front needs the inspection tools again.
    const bool fast = record.fast && (!context || context->bundleID == record.context.bundleID);
    {
        std::lock_guard guard(lock_);
        // A task finished meanwhile stays finished: its record is not put back.
        auto& stored = taskLocked(key);
        stored.contents = std::move(contents);
        stored.fast = fast;
        stored.hurried = stored.hurried || hurry;
        stored.touched = clock_.now();
        if (context) stored.context = *context;
    }
    return advance(key);
}

AccountStanding KestruneAPI::finish(std::string_view token, std::string_view id) {
    return changing([&] {
        const auto email = sessionEmailLocked(token);
        // An unknown id, the empty one, or another account's task is no error and changes nothing.
        if (const auto found = tasks_.find(id); found != tasks_.end() && found->second.email == email) tasks_.erase(found);
        return standing(requireEmailLocked(email));
    });
}

std::string KestruneAPI::signedInEmail(std::string_view token) {
    return changing([&] {
        auto email = sessionEmailLocked(token);
        requireEmailLocked(email);
        return email;
    });
}

CloudReply KestruneAPI::advance(const std::string& id) {
    while (true) {
        // The caller holds the task's turn, so nothing but finish() changes the record until this
        // round stores its answer; the work on the conversation is done without the lock.
        const auto record = snapshot(id);
        if (record.rounds >= TaskRounds::roundLimit) return reply(id, {}, std::nullopt, std::string(couldNotFinishTask));

        const auto choice = gateway_.select(record.model, record.vendor, record.chatgptToken);
        const auto system = Prompt::system(record.context, record.fast, record.controls);
        const auto tools = JsonText::dump(nlohmann::json(Prompt::declarations(record.context, record.fast, record.controls)));
        MindOutput output;
        try {
            output = gateway_.complete(choice, system, record.contents, tools, record.fast, CancelFlag());
        } catch (const ServiceError& error) {
            // The client shows the sentence; the round does not count and the task stays.
            return reply(id, {}, std::nullopt, std::string(error.message()));
        }

        const auto parts = TaskRounds::answerParts(output.parts);
        auto calls = TaskRounds::calls(parts);
        auto turns = TaskRounds::turns(record.contents);
        turns.push_back(TaskRounds::turn("model", parts));
        std::string text;
        bool nudge = false;
        if (calls.empty()) {
            text = TaskRounds::answerText(parts);
            // A model that talks instead of acting is sent back to work once per task.
            nudge = !record.nudged && !text.empty();
            if (nudge) {
                const auto words = record.controls ? TaskRounds::controlsNudge : TaskRounds::dictionaryNudge;
                turns.push_back(TaskRounds::turn("user", nlohmann::json::array({{{"text", words}}})));
            }
        }
        auto contents = JsonText::dump(turns);
        {
            std::lock_guard guard(lock_);
            auto& stored = taskLocked(id);
            stored.contents = std::move(contents);
            stored.rounds = record.rounds + 1;
            stored.nudged = stored.nudged || nudge;
            stored.touched = clock_.now();
        }
        if (nudge) continue;
        if (!calls.empty()) return reply(id, std::move(calls), std::nullopt, std::nullopt);
        auto failure = text.empty() ? std::optional<std::string>(couldNotFinishTask) : std::nullopt;
        return reply(id, {}, std::move(text), std::move(failure));
    }
}

CloudReply KestruneAPI::reply(const std::string& id, std::vector<CloudCall> calls, std::optional<std::string> text,
                              std::optional<std::string> failure) {
    std::lock_guard guard(lock_);
    const auto& task = taskLocked(id);
    return {id, std::move(calls), std::move(text), std::move(failure), standing(requireEmailLocked(task.email))};
}

TaskRecord KestruneAPI::snapshot(const std::string& id) {
    std::lock_guard guard(lock_);
    return taskLocked(id);
}

void KestruneAPI::dropUntouchedTasksLocked(std::chrono::system_clock::time_point now) {
    // A task whose round runs now is in use, however long ago it was last stored.
    std::erase_if(tasks_, [&](const auto& task) {
        return now - task.second.touched >= TaskRounds::untouchedLimit && !runningTasks_.contains(task.first);
    });
}

TaskRecord& KestruneAPI::taskLocked(std::string_view id) {
    const auto found = tasks_.find(id);
    if (found == tasks_.end()) throw requestEnded();
    return found->second;
}

KestruneAPI::TaskTurn::TaskTurn(KestruneAPI& api, std::string id) : api_(api), id_(std::move(id)) {}

KestruneAPI::TaskTurn::~TaskTurn() {
    if (!claimed_) return;
    {
        std::lock_guard guard(api_.lock_);
        api_.runningTasks_.erase(id_);
    }
    api_.roundEnded_.notify_all();
}

void KestruneAPI::TaskTurn::claimLocked() {
    api_.runningTasks_.insert(id_);
    claimed_ = true;
}

}  // namespace kestrune
