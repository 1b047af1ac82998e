#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/planning/tool_loop/intent_compiler.h"
#include "platform/kestrune_error.h"

namespace kestrune {
class Clock;
}

// The procedures store: the versioned records of stored procedures and their runs, the file
// "procedures.v1.json" that holds the procedures, and the one-time move of the learning engine's
// older "procedures.json" into it. A stored procedure names, for one application, the skill steps
// that carry out a request the assistant knows.
//
// Every record's JSON form has the field names as keys, each one required when read (a missing or
// mistyped key throws KestruneError); unknown keys are ignored.
namespace kestrune::Product {

inline constexpr std::int64_t schemaVersion = 1;

// One step of a stored procedure: a registered skill. Only accepted identifiers can make a step,
// so a stored procedure can never name something that is not a skill.
class ProcedureStep {
public:
    // Keeps the accepted identifier, trimmed; KestruneError (notASkill()) for any other text.
    explicit ProcedureStep(std::string_view skillID);
    const std::string& skillID() const { return skillID_; }
    bool operator==(const ProcedureStep&) const = default;

private:
    std::string skillID_;
};

// The refusal of a step that names no registered skill: "That step is not a registered skill."
KestruneError notASkill();

struct Procedure {
    std::int64_t schemaVersion = Product::schemaVersion;
    std::string id;
    std::string bundleID;
    std::string application;                        // the application's name
    std::vector<ProcedureStep> steps;
    bool operator==(const Procedure&) const = default;
};

// An older procedure set aside unchanged because not all of its steps are registered skills.
struct HeldRecord {
    std::string id;
    std::string bundleID;
    std::string application;
    std::vector<std::string> steps;
    bool operator==(const HeldRecord&) const = default;
};

// The whole content of "procedures.v1.json".
struct ProcedureFile {
    std::int64_t schemaVersion = Product::schemaVersion;
    std::vector<Procedure> procedures;
    std::vector<HeldRecord> held;
    bool operator==(const ProcedureFile&) const = default;
};

// What a request asks, as the execution engine keeps it.
struct Intent {
    std::int64_t schemaVersion = Product::schemaVersion;
    std::string objective;
    std::vector<std::string> constraints;
    std::vector<std::string> checks;
    std::vector<std::string> verify;
    std::string bundleID;
    std::string application;
    bool operator==(const Intent&) const = default;

    // The compiled intent's objective, constraints, checks and verify (its execute list is not
    // kept) for the application.
    static Intent compiled(const IntentIR& compiled, std::string bundleID, std::string application);
};

struct Execution {
    std::int64_t schemaVersion = Product::schemaVersion;
    std::string id;
    std::string procedureID;
    std::vector<std::string> skillIDs;
    bool operator==(const Execution&) const = default;
};

struct ExecutionResult {
    std::string executionID;
    std::string status = "unknown";
    bool operator==(const ExecutionResult&) const = default;
};

struct VerificationResult {
    std::string executionID;
    std::string status = "unknown";                 // "passed", "failed" or "unknown"
    std::string observation;
    bool operator==(const VerificationResult&) const = default;
};

// Why a move of the older file did not happen.
class MigrationError : public KestruneError {
public:
    enum class Kind {
        missing,      // there is no older file
        undecodable,  // the older file is not procedures, or the new file did not read back identically
    };
    explicit MigrationError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The state of the older file in each folder when a move was last tried. Without it a file that
// never decodes would copy the whole folder aside before every request. The program keeps one for
// as long as it runs and hands it to every preparation; any thread may use it.
class MigrationAttempts {
public:
    // What identifies one state of the older file: a new attempt is worth making only when it changed.
    struct Signature {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Signature&) const = default;
    };

    MigrationAttempts() = default;
    MigrationAttempts(const MigrationAttempts&) = delete;
    MigrationAttempts& operator=(const MigrationAttempts&) = delete;

    // Whether this state of the folder's older file was tried already.
    bool tried(const std::string& folder, const Signature& signature) const;
    // Whether this state is new; it then counts as tried from now on.
    bool begin(const std::string& folder, const Signature& signature);

private:
    mutable std::mutex lock_;  // guards tried_
    std::map<std::string, Signature> tried_;
};

// Readies the store in the folder before a request: when only the older "procedures.json" is there,
// moves it into "procedures.v1.json". A file that will not move is tried once per `attempts`, and
// again only when its size or modification time changes; another process preparing the same
// folder waits on a lock file. Never throws.
void prepareStore(const std::filesystem::path& folder, Clock& clock, MigrationAttempts& attempts);
// Copies the store folder's top-level files aside, converts the older file and writes
// "procedures.v1.json", then answers what it wrote. Throws MigrationError (missing, undecodable) or
// the KestruneError of a file that could not be read, copied or written; an undecodable older file
// keeps its copy aside and leaves no new file.
ProcedureFile migrate(const std::filesystem::path& folder, Clock& clock);
// Copies every file at the top of the folder (not its subfolders) into "aside/<time stamp>",
// owner-only folders and files. Throws KestruneError when a folder cannot be made or listed or a
// file cannot be copied (a copy whose name already exists included); the copies made so far stay.
void copyAside(const std::filesystem::path& folder, Clock& clock);
// The procedures of "procedures.v1.json" in the folder; none when it is missing, unreadable or does
// not decode (a single step that is no registered skill makes the whole file unreadable).
std::optional<ProcedureFile> load(const std::filesystem::path& folder);

void to_json(nlohmann::json& out, const ProcedureStep& value);
void to_json(nlohmann::json& out, const Procedure& value);
void from_json(const nlohmann::json& in, Procedure& value);  // KestruneError on a step that is no skill
void to_json(nlohmann::json& out, const HeldRecord& value);
void from_json(const nlohmann::json& in, HeldRecord& value);
void to_json(nlohmann::json& out, const ProcedureFile& value);
void from_json(const nlohmann::json& in, ProcedureFile& value);
void to_json(nlohmann::json& out, const Intent& value);
void from_json(const nlohmann::json& in, Intent& value);
void to_json(nlohmann::json& out, const Execution& value);
void from_json(const nlohmann::json& in, Execution& value);
void to_json(nlohmann::json& out, const ExecutionResult& value);
void from_json(const nlohmann::json& in, ExecutionResult& value);
void to_json(nlohmann::json& out, const VerificationResult& value);
void from_json(const nlohmann::json& in, VerificationResult& value);

}  // namespace kestrune::Product
