#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/account_standing.h"
#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "service/account_book.h"
#include "service/task_table.h"

namespace kestrune {

class Clock;
class Mind;

// The service's application object, as the routes call it: the account book, and the task table
// whose every operation first finds the session's account in the book. One per process.
class KestruneAPI {
public:
    using LocalOpen = AccountBook::LocalOpen;
    using AuthResult = AccountBook::AuthResult;

    // Reads the account files as AccountBook does, and hands `mind` to the task table. Never throws.
    KestruneAPI(std::filesystem::path directory, Mind& mind, std::string engine, Clock& clock, LocalOpen localOpen);
    KestruneAPI(const KestruneAPI&) = delete;
    KestruneAPI& operator=(const KestruneAPI&) = delete;

    // As AccountBook's operations of the same names.
    AuthResult join(std::string_view email, std::string_view password);
    AuthResult signIn(std::string_view email, std::string_view password);
    AuthResult open();
    AccountStanding account(std::string_view token);
    void signOut(std::string_view token);

    // TaskTable::start for the session's account. ServiceError (401) first, when there is no
    // session or account.
    CloudReply start(std::string_view token, std::string_view prompt, std::string_view note, std::string_view page,
                     const HostContext& context, std::string_view model, std::string_view vendor, bool strong, bool localOnly,
                     std::string_view chatgptToken);
    // TaskTable::resume for the session's account. ServiceError (401) first, when there is no
    // session or account.
    CloudReply resume(std::string_view token, std::string_view id, const std::vector<CloudResult>& results,
                      const std::optional<HostContext>& context);
    // Drops the task when it is the session's account's; any other id changes nothing. Answers the
    // account's standing. ServiceError (401) only for the session.
    AccountStanding finish(std::string_view token, std::string_view id);

private:
    AccountBook accounts_;
    TaskTable tasks_;  // answers with the standings in accounts_, so it comes after it
};

}  // namespace kestrune
