// Feeds arbitrary bytes to the readers of the files the service and the assistant keep and of the
// records that travel between them. The first byte picks the reader; the rest is the file or the
// JSON text. Beyond not crashing, each reader is held to what its callers rely on:
// - a record that reads is written back by its own writer into JSON that reads as the same record;
// - a stored file that reads is saved and read again unchanged, and one that does not read is
//   never destroyed: its bytes are still in the folder after the next save;
// - moving the older procedures file never changes it and leaves a new file only when it succeeds.

#include "fuzz_check.h"

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/adapters/glyphs/glyphs_records.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/account_standing.h"
#include "core/model/cloud_call.h"
#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "core/model/undo_record.h"
#include "core/planning/procedures/product.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/release/activity_event.h"
#include "core/release/launch_records.h"
#include "core/release/release_event.h"
#include "core/release/release_log.h"
#include "core/release/release_record.h"
#include "core/runtime/trail.h"
#include "core/runtime/window_chats.h"
#include "core/session/procedure_matcher.h"
#include "core/session/workflow.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "service/account_file.h"
#include "service/body_readers.h"
#include "service/launch_store.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace kestrune;
using FuzzCheck::fail;
using FuzzCheck::require;

namespace {

using FuzzCheck::kept;

// An empty folder for one input.
const std::filesystem::path& freshFolder() {
    static const auto folder = FuzzCheck::scratchFolder() / "files";
    FuzzCheck::emptied(folder);
    return folder;
}

std::optional<nlohmann::json> parsed(std::string_view text) {
    return JsonText::parse(text);
}

// Reads a record; when it reads, writes it and reads the written JSON back, which must give the
// same record. Only KestruneError may leave a reader.
template <class Record>
void roundTrip(std::string_view text) {
    const auto json = parsed(text);
    if (!json) return;
    Record first;
    try {
        first = JsonFields::decode<Record>(*json);
    } catch (const KestruneError&) {
        return;  // refused with a sentence: the reader did its job
    }
    const auto written = JsonText::dump(nlohmann::json(first));
    const auto again = parsed(written);
    require(again.has_value(), "A record's own JSON does not parse.", written);
    try {
        require(JsonFields::decode<Record>(*again) == first, "A record reads back as another.", written);
    } catch (const KestruneError& error) {
        fail("A record's own JSON does not read back.", std::string(error.what()) + "\n" + written);
    }
}

// The host context of a task, as the route reads it from a request and the client writes it: the
// written context reads as the same one, less the document text, which never leaves the Mac.
void hostRoundTrip(std::string_view text) {
    const auto json = parsed(text);
    if (!json) return;
    auto first = BodyReaders::host(*json);
    first.documentText.reset();
    const auto written = JsonText::dump(first.contextObject());
    const auto again = parsed(written);
    require(again.has_value(), "A context's own JSON does not parse.", written);
    require(BodyReaders::host(*again) == first, "A context reads back as another.", written);
}

void resultsRoundTrip(std::string_view text) {
    const auto json = parsed(text);
    if (!json) return;
    const auto first = BodyReaders::results(*json);
    const auto written = JsonText::dump(nlohmann::json{{"results", first}});
    const auto again = parsed(written);
    require(again.has_value() && BodyReaders::results(*again) == first, "Tool results read back as others.", written);
}

// accounts.json or sessions.json as the service finds it at start.
void accountFile(std::string_view bytes, const char* name) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / name, bytes);
    const auto tables = AccountFile::load(folder);
    require(kept(folder, bytes), "Reading the account files lost one of them.", bytes);
    if (!std::filesystem::exists(folder / name)) {
        require(tables.accounts.empty() && tables.sessions.empty(), "An unreadable account file read as records.", bytes);
        return;
    }
    AccountFile::save(tables.accounts, tables.sessions, folder);
    const auto again = AccountFile::load(folder);
    require(again.accounts == tables.accounts && again.sessions == tables.sessions, "The account files changed in a save.", bytes);
}

// Whether the launch store's file decodes, by the documented form of each file.
bool launchFileReads(const std::string& name, std::string_view bytes) {
    const auto json = parsed(bytes);
    if (!json) return false;
    try {
        if (name == "update.json") {
            (void)JsonFields::decode<UpdatePolicy>(*json);
        } else if (name == "install-keys.json") {
            for (const auto& [id, text] : JsonFields::decode<std::map<std::string, std::string>>(*json)) {
                const auto key = Base64::decode(text);
                if (!key || key->size() != 32) return false;
            }
        } else {
            if (!json->is_array()) return false;
            for (const auto& element : *json) {
                if (name == "waitlist.json") (void)JsonFields::decode<WaitlistEntry>(element);
                else (void)JsonFields::decode<InstallRecord>(element);
            }
        }
    } catch (const KestruneError&) {
        return false;
    }
    return true;
}

// One of the launch store's files as the service finds it at start, then one sign-up saved.
void launchFile(std::string_view bytes, const std::string& name) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / name, bytes);
    std::vector<WaitlistEntry> waitlist;
    std::vector<InstallRecord> installs;
    std::optional<UpdatePolicy> policy;
    {
        LaunchStore store(folder);
        waitlist = store.waitlist();
        installs = store.installList();
        policy = store.policy();
        const auto joined = store.join("fuzz@example.com", "fuzz", std::chrono::system_clock::time_point{});
        if (!joined.already) waitlist.insert(waitlist.begin(), joined.entry);
    }
    if (!launchFileReads(name, bytes)) require(kept(folder, bytes), "A save destroyed an unreadable launch file.", bytes);
    LaunchStore again(folder);
    require(again.waitlist() == waitlist && again.installList() == installs && again.policy() == policy,
            "The launch files changed in a save.", bytes);
}

// events.jsonl of the assistant: every line that reads, and each such event round-trips.
void eventLog(std::string_view bytes) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / "events.jsonl", bytes);
    for (const auto& event : ReleaseLog::load(folder)) {
        const auto written = JsonText::dump(nlohmann::json(event));
        const auto again = parsed(written);
        require(again && JsonFields::decode<ReleaseEvent>(*again) == event, "A logged event reads back as another.", written);
    }
}

// procedures.v1.json as the matcher finds it: a store that reads is written back unchanged, and
// matching never fails whatever the file holds.
void procedureStore(std::string_view bytes) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / "procedures.v1.json", bytes);
    (void)ProcedureMatcher::match("com.apple.finder", "finder.rename", folder);
    const auto first = Product::load(folder);
    if (!first) return;
    const auto written = JsonText::dump(nlohmann::json(*first));
    Files::writeAtomically(folder / "procedures.v1.json", written);
    require(Product::load(folder) == first, "A stored procedure file reads back as another.", written);
}

// The learning engine's procedures.json moved into the store: the older file is never changed,
// its copy is kept aside, and the new file exists only when the move succeeded, holding what the
// move answered.
void legacyProcedures(std::string_view bytes) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / "procedures.json", bytes);
    SystemClock clock;
    std::optional<Product::ProcedureFile> moved;
    try {
        moved = Product::migrate(folder, clock);
    } catch (const KestruneError&) {
        // Refused with a sentence (not procedures): checked below.
    }
    require(Files::read(folder / "procedures.json") == bytes, "Migrating changed the older procedures file.", bytes);
    std::size_t copies = 0;
    for (const auto& stamp : std::filesystem::directory_iterator(folder / "aside")) copies += kept(stamp.path(), bytes) ? 1 : 0;
    require(copies == 1, "Migrating kept no copy of the older procedures file.", bytes);
    require(Product::load(folder) == moved, "The store does not hold what the migration answered.", bytes);
}

// chats.json as the desktop application finds it: whatever it holds, the memory answers its
// questions, takes one more exchange, and reads back as saved; a file that did not read is never
// destroyed by that save.
void windowChats(std::string_view bytes) {
    const auto& folder = freshFolder();
    const auto file = folder / "chats.json";
    Files::writeAtomically(file, bytes);
    auto memory = WindowChats::load(file);
    auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    context.windowTitle = "Notes";
    (void)memory.listings();
    (void)memory.note(context, "copy the notes from the report");
    (void)memory.transcript(context);
    memory.record(context, "make it bold", "Done.");
    memory.save(file);
    require(WindowChats::load(file) == memory, "The window chats changed in a save.", bytes);
    const auto json = parsed(bytes);
    bool reads = false;
    if (json) {
        try {
            (void)JsonFields::decode<WindowChats>(*json);
            reads = true;
        } catch (const KestruneError&) {
            // Not a memory: its bytes must have been set aside.
        }
    }
    if (!reads) require(kept(folder, bytes), "A save destroyed an unreadable chats file.", bytes);
}

// experience.json as work memory finds it: one more success is counted on top of what reads, and
// a file that does not read is never destroyed by that save.
void experience(std::string_view bytes) {
    const auto& folder = freshFolder();
    Files::writeAtomically(folder / "experience.json", bytes);
    auto records = WorkMemory::load(folder);
    (void)WorkMemory::recall("com.apple.iWork.Pages", "STYLE", folder);
    SystemClock clock;
    const auto context = HostContext::make("com.apple.iWork.Pages", "Pages");
    WorkMemory::record("STYLE", context, {"execute_script"}, clock.now(), folder, clock);
    const auto again = WorkMemory::load(folder);
    if (records.empty() && !kept(folder, bytes)) {
        const auto json = parsed(bytes);
        require(json && json->is_array() && json->empty(), "A save destroyed an unreadable experience file.", bytes);
    }
    const auto counted = std::find_if(again.begin(), again.end(), [](const ExperienceRecord& each) {
        return each.bundleID == "com.apple.iWork.Pages" && each.operation == "STYLE" && each.rung == "scripting";
    });
    require(counted != again.end() && again.size() >= records.size(), "A success was not counted.", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::function<void(std::string_view)> readers[] = {
        [](std::string_view bytes) { accountFile(bytes, "accounts.json"); },
        [](std::string_view bytes) { accountFile(bytes, "sessions.json"); },
        [](std::string_view bytes) { launchFile(bytes, "waitlist.json"); },
        [](std::string_view bytes) { launchFile(bytes, "installs.json"); },
        [](std::string_view bytes) { launchFile(bytes, "update.json"); },
        [](std::string_view bytes) { launchFile(bytes, "install-keys.json"); },
        eventLog,
        roundTrip<WaitlistEntry>,
        roundTrip<InstallRecord>,
        roundTrip<UpdatePolicy>,
        roundTrip<UpdateNotice>,
        roundTrip<CloudReply>,
        roundTrip<CloudResult>,
        roundTrip<CloudCall>,
        roundTrip<AccountStanding>,
        roundTrip<UndoRecord>,
        roundTrip<ReleaseRecord>,
        roundTrip<ReleaseEvent>,
        roundTrip<ActivityEvent>,
        hostRoundTrip,
        resultsRoundTrip,
        roundTrip<Runtime::Trail>,
        procedureStore,
        legacyProcedures,
        roundTrip<WorkflowPayload>,
        roundTrip<WorkflowUndoPayload>,
        roundTrip<GlyphsReport>,
        roundTrip<GlyphPayload>,
        roundTrip<BridgeConfig>,
        windowChats,
        experience,
        roundTrip<WritingPayload>,
        roundTrip<WritingUndoPayload>,
        roundTrip<WritingStylePayload>,
    };
    readers[data[0] % std::size(readers)](text);
    return 0;
}
