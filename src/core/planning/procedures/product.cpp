/*
 * Moves a folder's older procedure list into the versioned store, reads that store back, and
 * converts each record of the store and its runs to and from JSON. A request goes through
 * prepareStore, which decides under a lock file whether a move is due and hands the work to
 * migrate; load then reads the result on its own. migrate copies the folder aside before it writes
 * anything, and the presence of the new file is what ends all later moves. The attempts object,
 * shared between threads, remembers which state of the older file was last tried. Steps read from
 * the store pass through the ProcedureStep constructor, so the skill registry is consulted at
 * every load.
 */
#include "core/planning/procedures/product.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/planning/policy/skill_registry.h"
#include "core/planning/procedures/legacy_procedures.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

// The presence of this file alone tells prepareStore that the move is done, so another name here
// would start a fresh move in every folder that still holds the older file.
constexpr std::string_view storeName = "procedures.v1.json";
constexpr std::string_view legacyName = "procedures.json";
constexpr std::string_view asideName = "aside";
// Held while a folder is migrated. It is the store's own bookkeeping, not one of the folder's
// files, so it is not copied aside.
constexpr std::string_view lockName = ".procedures.lock";

std::string sentenceOf(Product::MigrationError::Kind kind) {
    switch (kind) {
    case Product::MigrationError::Kind::missing:
        return "There are no older procedures to move.";
    case Product::MigrationError::Kind::undecodable:
        return "Kestrune couldn't read the older procedures.";
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so a
    // compiler can warn when a kind is added without its sentence.
    return "Kestrune couldn't read the older procedures.";
}

std::string readOrThrow(const std::filesystem::path& file) {
    auto bytes = Files::read(file);
    if (!bytes) throw KestruneError("Kestrune couldn't read " + file.filename().string() + ".");
    // The explicit move matters: the dereferenced optional is an lvalue, and returning it plainly
    // would copy the whole file's text.
    return std::move(*bytes);
}

// Answers none when either the size or the time cannot be read, which includes a file that is not
// there; prepareStore takes none as nothing to move.
std::optional<Product::MigrationAttempts::Signature> signatureOf(const std::filesystem::path& file) {
    std::error_code error;
    Product::MigrationAttempts::Signature signature;
    signature.size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    signature.modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return signature;
}

// Gives different spellings of one folder the same key, so "/data/x/../k" and "/data/k" share one
// attempt when x is an ordinary folder. The resolving form also follows links; the fallback only
// makes the path absolute and tidies its text.
std::string folderKey(const std::filesystem::path& folder) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(folder, error);
    if (error) resolved = std::filesystem::absolute(folder, error).lexically_normal();
    return resolved.string();
}

// A file whose state cannot be determined counts as absent, because exists answers false when it
// reports an error.
bool present(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

// Owner-only, whether the folder is new or was there before.
void ownerOnlyFolder(const std::filesystem::path& folder) {
    Files::ensureFolder(folder, Files::ownerOnlyFolder);
    std::error_code error;
    // Replacing the mode, rather than adding to it, drops any group or other access that an
    // existing folder already had.
    std::filesystem::permissions(folder, Files::ownerOnlyFolder, std::filesystem::perm_options::replace, error);
    if (error) throw KestruneError("Kestrune couldn't protect the folder " + folder.filename().string() + ".");
}

[[noreturn]] void unlisted(const std::filesystem::path& folder) {
    throw KestruneError("Kestrune couldn't list the folder " + folder.filename().string() + ".");
}

}  // namespace

Product::ProcedureStep::ProcedureStep(std::string_view skillID) {
    // The registry's answer is stored, not the caller's text, so two steps made from differently
    // spaced text compare equal.
    auto accepted = SkillRegistry::accepted(skillID);
    if (!accepted) throw notASkill();
    skillID_ = std::move(*accepted);
}

KestruneError Product::notASkill() {
    return KestruneError("That step is not a registered skill.");
}

Product::Intent Product::Intent::compiled(const IntentIR& compiled, std::string bundleID, std::string application) {
    // The initialisers must keep the order in which Intent declares its fields. The version is
    // qualified because inside this member function the plain name would mean the field.
    return Intent{
        .schemaVersion = Product::schemaVersion,
        .objective = compiled.objective,
        .constraints = compiled.constraints,
        .checks = compiled.checks,
        .verify = compiled.verify,
        .bundleID = std::move(bundleID),
        .application = std::move(application),
    };
}

// The base is built before kind_, so the sentence has to come from the parameter.
Product::MigrationError::MigrationError(Kind kind) : KestruneError(sentenceOf(kind)), kind_(kind) {}

// Only looks and records nothing. Another thread may begin the same attempt right after a false
// answer, so begin makes the binding decision.
bool Product::MigrationAttempts::tried(const std::string& folder, const Signature& signature) const {
    std::lock_guard guard(lock_);
    const auto found = tried_.find(folder);
    return found != tried_.end() && found->second == signature;
}

// Compares and records under one lock, so of two threads with the same state only one gets true.
// Only the last state is kept per folder: size 900 answers true, 900 again with the same time
// false, 910 true, and a return to the first state true again.
bool Product::MigrationAttempts::begin(const std::string& folder, const Signature& signature) {
    std::lock_guard guard(lock_);
    auto [at, added] = tried_.try_emplace(folder, signature);
    if (added) return true;
    if (at->second == signature) return false;
    at->second = signature;
    return true;
}

void Product::prepareStore(const std::filesystem::path& folder, Clock& clock, MigrationAttempts& attempts) {
    const auto legacy = folder / legacyName;
    try {
        // An existing store wins even if it cannot be decoded, so later changes to the older file
        // are not moved over it.
        if (present(folder / storeName)) return;
        const auto seen = signatureOf(legacy);
        if (!seen) return;
        const auto key = folderKey(folder);
        // Asked before the lock is taken, so a file already known not to move costs a request no
        // waiting.
        if (attempts.tried(key, *seen)) return;
        // Another process (or thread) may be moving the same folder: wait for it, then look again.
        FileLock lock(folder / lockName);
        if (present(folder / storeName)) return;
        // The older file may have changed during the wait, so its state is taken afresh. It is
        // recorded before migrate runs, which makes an attempt that throws count as tried.
        const auto now = signatureOf(legacy);
        if (!now || !attempts.begin(key, *now)) return;
        (void)migrate(folder, clock);
    } catch (const KestruneError&) {
        // Preparing never fails a request: without a new file the matcher finds nothing, and the
        // next change of the older file brings another attempt.
    } catch (const std::exception&) {
        // The same for an allocation or a file-system failure outside our own wrappers.
    }
}

// Takes no lock and does not consult the attempts; prepareStore does both around this call.
Product::ProcedureFile Product::migrate(const std::filesystem::path& folder, Clock& clock) {
    const auto legacy = folder / legacyName;
    if (!present(legacy)) throw MigrationError(MigrationError::Kind::missing);
    // Read before the copying, so an unreadable older file ends the move without leaving a folder
    // aside.
    const auto bytes = readOrThrow(legacy);
    copyAside(folder, clock);
    const auto json = JsonText::parse(bytes);
    // The top level must be an array. An empty one is accepted and gives no records to convert.
    if (!json || !json->is_array()) throw MigrationError(MigrationError::Kind::undecodable);
    // Qualified because inside this namespace the plain name would mean the new Procedure, not the
    // older record being decoded.
    std::vector<kestrune::Procedure> records;
    records.reserve(json->size());
    try {
        for (const auto& element : *json) records.push_back(JsonFields::decode<kestrune::Procedure>(element));
    } catch (const KestruneError&) {
        // One bad record stops the whole move: with 10 records and a missing key in the seventh,
        // none are converted.
        throw MigrationError(MigrationError::Kind::undecodable);
    }
    const auto file = LegacyProcedures::file(records);
    const auto written = JsonText::dump(nlohmann::json(file));
    const auto store = folder / storeName;
    Files::writeAtomically(store, written);
    if (readOrThrow(store) != written) {
        std::error_code ignored;
        // A store that differs from what was written must not stay, since its presence would stop
        // every later move and load would read it.
        std::filesystem::remove(store, ignored);
        throw MigrationError(MigrationError::Kind::undecodable);
    }
    return file;
}

void Product::copyAside(const std::filesystem::path& folder, Clock& clock) {
    const auto asideRoot = folder / asideName;
    ownerOnlyFolder(asideRoot);
    // Two calls that get the same stamp share this folder, and the second then fails on the first
    // name already copied.
    const auto target = asideRoot / Iso8601::fileStamp(clock.now());
    ownerOnlyFolder(target);
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) unlisted(folder);
    for (const std::filesystem::directory_iterator end; entry != end; entry.increment(error)) {
        if (error) unlisted(folder);
        const auto name = entry->path().filename();
        // The root of the copies lies inside the folder being listed, so it turns up here as well.
        if (name == asideName || name == lockName) continue;
        // A link to a folder counts as a folder, as the copy would follow it.
        const bool folderEntry = entry->is_directory(error);
        if (error) unlisted(folder);
        if (folderEntry) continue;
        // The folder holds secrets too (tokens, keys): the copies are for the owner alone.
        Files::copyNew(entry->path(), target / name, Files::ownerOnlyFile);
    }
    // A failed increment turns the iterator into the end, so the loop finishes as if the listing
    // were complete; this check tells the two apart.
    if (error) unlisted(folder);
}

std::optional<Product::ProcedureFile> Product::load(const std::filesystem::path& folder) {
    const auto bytes = Files::read(folder / storeName);
    if (!bytes) return std::nullopt;
    const auto json = JsonText::parse(*bytes);
    if (!json) return std::nullopt;
    try {
        return JsonFields::decode<ProcedureFile>(*json);
    } catch (const KestruneError&) {
        // An unreadable store is no store: the matcher then finds nothing and the request takes
        // another road. The file stays as it is for the user to see.
        return std::nullopt;
    }
}

void Product::to_json(nlohmann::json& out, const ProcedureStep& value) {
    // The doubled braces make an object with one key; a single pair of braces would make an array
    // of two strings.
    out = {{"skillID", value.skillID()}};
}

void Product::to_json(nlohmann::json& out, const Procedure& value) {
    out = {
        {"schemaVersion", value.schemaVersion}, {"id", value.id},       {"bundleID", value.bundleID},
        {"application", value.application},     {"steps", value.steps},
    };
}

void Product::from_json(const nlohmann::json& in, Procedure& value) {
    using JsonFields::required;
    // A step has no empty state and no reader of its own, so the steps are read as raw JSON and
    // built one by one from their identifiers. The value is assigned only after every field has
    // been read, so a throw leaves it as it was.
    std::vector<ProcedureStep> steps;
    for (const auto& step : required<std::vector<nlohmann::json>>(in, "steps"))
        steps.emplace_back(required<std::string>(step, "skillID"));
    value = Procedure{
        .schemaVersion = required<std::int64_t>(in, "schemaVersion"),
        .id = required<std::string>(in, "id"),
        .bundleID = required<std::string>(in, "bundleID"),
        .application = required<std::string>(in, "application"),
        .steps = std::move(steps),
    };
}

void Product::to_json(nlohmann::json& out, const HeldRecord& value) {
    // Steps are plain strings here, which lets a record keep names the registry does not accept.
    // The version is that of the enclosing file.
    out = {{"id", value.id}, {"bundleID", value.bundleID}, {"application", value.application}, {"steps", value.steps}};
}

void Product::from_json(const nlohmann::json& in, HeldRecord& value) {
    using JsonFields::required;
    value = HeldRecord{
        .id = required<std::string>(in, "id"),
        .bundleID = required<std::string>(in, "bundleID"),
        .application = required<std::string>(in, "application"),
        .steps = required<std::vector<std::string>>(in, "steps"),
    };
}

void Product::to_json(nlohmann::json& out, const ProcedureFile& value) {
    out = {{"schemaVersion", value.schemaVersion}, {"procedures", value.procedures}, {"held", value.held}};
}

void Product::from_json(const nlohmann::json& in, ProcedureFile& value) {
    using JsonFields::required;
    // Both lists must be present even when empty: {"schemaVersion":1,"procedures":[],"held":[]} is
    // the smallest content that decodes.
    value = ProcedureFile{
        .schemaVersion = required<std::int64_t>(in, "schemaVersion"),
        .procedures = required<std::vector<Procedure>>(in, "procedures"),
        .held = required<std::vector<HeldRecord>>(in, "held"),
    };
}

void Product::to_json(nlohmann::json& out, const Intent& value) {
    out = {
        {"schemaVersion", value.schemaVersion}, {"objective", value.objective}, {"constraints", value.constraints},
        {"checks", value.checks},               {"verify", value.verify},       {"bundleID", value.bundleID},
        {"application", value.application},
    };
}

void Product::from_json(const nlohmann::json& in, Intent& value) {
    using JsonFields::required;
    // The default version in the struct does not stand in for a missing key: without
    // "schemaVersion" the read throws instead of taking 1.
    value = Intent{
        .schemaVersion = required<std::int64_t>(in, "schemaVersion"),
        .objective = required<std::string>(in, "objective"),
        .constraints = required<std::vector<std::string>>(in, "constraints"),
        .checks = required<std::vector<std::string>>(in, "checks"),
        .verify = required<std::vector<std::string>>(in, "verify"),
        .bundleID = required<std::string>(in, "bundleID"),
        .application = required<std::string>(in, "application"),
    };
}

void Product::to_json(nlohmann::json& out, const Execution& value) {
    out = {{"schemaVersion", value.schemaVersion}, {"id", value.id}, {"procedureID", value.procedureID}, {"skillIDs", value.skillIDs}};
}

void Product::from_json(const nlohmann::json& in, Execution& value) {
    using JsonFields::required;
    // The skill identifiers are read as plain text and are not checked against the registry,
    // unlike the steps of a procedure.
    value = Execution{
        .schemaVersion = required<std::int64_t>(in, "schemaVersion"),
        .id = required<std::string>(in, "id"),
        .procedureID = required<std::string>(in, "procedureID"),
        .skillIDs = required<std::vector<std::string>>(in, "skillIDs"),
    };
}

void Product::to_json(nlohmann::json& out, const ExecutionResult& value) {
    out = {{"executionID", value.executionID}, {"status", value.status}};
}

void Product::from_json(const nlohmann::json& in, ExecutionResult& value) {
    using JsonFields::required;
    // The default "unknown" is likewise no substitute for a missing status, and any string is
    // accepted as one.
    value = ExecutionResult{.executionID = required<std::string>(in, "executionID"), .status = required<std::string>(in, "status")};
}

void Product::to_json(nlohmann::json& out, const VerificationResult& value) {
    out = {{"executionID", value.executionID}, {"status", value.status}, {"observation", value.observation}};
}

void Product::from_json(const nlohmann::json& in, VerificationResult& value) {
    using JsonFields::required;
    // The observation must be present too, though it may be empty.
    value = VerificationResult{
        .executionID = required<std::string>(in, "executionID"),
        .status = required<std::string>(in, "status"),
        .observation = required<std::string>(in, "observation"),
    };
}

}  // namespace kestrune
