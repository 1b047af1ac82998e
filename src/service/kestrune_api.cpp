/*
 * Joins the account book and the task table behind one object. Account calls pass straight through
 * to accounts_. Task calls first trade the session token for an account's email, and tasks_ then
 * works with that email instead of the token.
 */
#include "service/kestrune_api.h"

#include <utility>

namespace kestrune {

// Members are built in the order the class declares them, so accounts_ is complete when tasks_
// receives it. Both get the same directory; swapping the declarations would hand tasks_ an account
// book not yet built.
KestruneAPI::KestruneAPI(std::filesystem::path directory, Mind& mind, std::string engine, Clock& clock, LocalOpen localOpen)
    : accounts_(directory, std::move(engine), clock, localOpen), tasks_(accounts_, directory, mind, clock) {}

KestruneAPI::AuthResult KestruneAPI::join(std::string_view email, std::string_view password) {
    return accounts_.join(email, password);
}

KestruneAPI::AuthResult KestruneAPI::signIn(std::string_view email, std::string_view password) {
    return accounts_.signIn(email, password);
}

KestruneAPI::AuthResult KestruneAPI::open() { return accounts_.open(); }

AccountStanding KestruneAPI::account(std::string_view token) { return accounts_.account(token); }

void KestruneAPI::signOut(std::string_view token) { accounts_.signOut(token); }

CloudReply KestruneAPI::start(std::string_view token, std::string_view prompt, std::string_view note, std::string_view page,
                              const HostContext& context, std::string_view model, std::string_view vendor, bool strong,
                              bool localOnly, std::string_view chatgptToken) {
    // The lookup is an argument, so it runs before the task table is entered: when it throws, no
    // task is started. chatgptToken is passed on separately from the session token.
    return tasks_.start(accounts_.account(token).email, prompt, note, page, context, model, vendor, strong, localOnly,
                        chatgptToken);
}

CloudReply KestruneAPI::resume(std::string_view token, std::string_view id, const std::vector<CloudResult>& results,
                               const std::optional<HostContext>& context) {
    return tasks_.resume(accounts_.account(token).email, id, results, context);
}

AccountStanding KestruneAPI::finish(std::string_view token, std::string_view id) {
    // The task goes once the session holds, even when its account turns out to be gone.
    const auto email = accounts_.sessionEmail(token);
    // The drop comes before the standing is read, so a failure in standing() cannot keep the task
    // alive.
    tasks_.finish(email, id);
    return accounts_.standing(email);
}

}  // namespace kestrune
