// Feeds arbitrary bytes to the readers of the files the desktop side keeps in its folder, as the
// assistant finds them at start: the learning folder's files, the hands, the task paces and the
// remote switches. (The window chats, work memory and procedures are the records fuzzer's.) The
// first byte picks the file; the rest is its bytes. Beyond not crashing:
// - a learning file that reads is written back and reads again unchanged, and one that does not
//   read is never destroyed by the next write: its bytes are still in the folder;
// - the learning engine answers its questions over any file;
// - a hand recorded on top of any hands file is then known, and an unreadable file is kept;
// - signed remote switches block exactly what their verified body blocks, and a body whose tag
//   does not match blocks nothing.

#include "fuzz_check.h"

#include "core/learning/learning_engine.h"
#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/learning/learning_rules.h"
#include "core/planning/policy/release_flags.h"
#include "core/planning/policy/remote_config.h"
#include "core/runtime/fast_path.h"
#include "core/runtime/hands.h"
#include "platform/crypto.h"
#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

using namespace kestrune;
using FuzzCheck::kept;
using FuzzCheck::require;

namespace {

const std::filesystem::path& scratch() {
    static const auto root = [] {
        auto made = FuzzCheck::scratchFolder();
        // The assistant's folder, where the hands live, is found through the data home.
        ::setenv("XDG_DATA_HOME", made.c_str(), 1);
        return made;
    }();
    return root;
}

template <class Record>
void learningFile(std::string_view bytes, std::string_view name) {
    const auto folder = FuzzCheck::emptied(scratch() / "learning");
    const auto file = folder / name;
    Files::writeAtomically(file, bytes);
    // The engine's questions read every file; none may fail whatever they hold.
    (void)LearningEngine::stage("com.apple.TextEdit", "STYLE", folder);
    (void)LearningEngine::candidate("com.apple.TextEdit", "STYLE", folder);
    (void)LearningEngine::traces(folder);

    LearningEngine::LockedFolder locked(folder);
    auto stored = locked.template read<Record>(name);
    const bool unreadable = stored.unreadable;
    if (unreadable) require(stored.records.empty(), "An unreadable learning file gave records.", bytes);
    const auto first = stored.records;
    require(locked.write(name, stored), "A learning file could not be written back.", bytes);
    if (unreadable) require(kept(folder, bytes), "Writing destroyed an unreadable learning file.", bytes);
    const auto again = locked.template read<Record>(name);
    require(!again.unreadable && again.records == first, "A learning file reads back as another.", bytes);
}

void hands(std::string_view bytes) {
    const auto folder = FuzzCheck::emptied(DataPaths::assistantFolder());
    Files::writeAtomically(folder / "hands.json", bytes);
    (void)Hands::line("com.apple.TextEdit", folder);
    Hands::record("com.apple.TextEdit", "fuzz-ability", folder);
    const auto line = Hands::line("com.apple.TextEdit", folder);
    require(line.find("fuzz-ability") != std::string::npos, "A recorded hand is not known.", bytes);
    const auto json = JsonText::parse(bytes);
    if (!json || !json->is_object()) require(kept(folder, bytes), "Recording destroyed an unreadable hands file.", bytes);
}

void paces(std::string_view bytes) {
    const auto folder = FuzzCheck::emptied(scratch() / "paces");
    Files::writeAtomically(folder / "paces.json", bytes);
    (void)FastPath::report(folder);
}

// The remote switches, signed here with a key of the fuzzer's so that the body is read; the last
// byte of the body spoils the tag when it is odd.
void remoteSwitches(std::string_view bytes) {
    constexpr std::string_view key = "kestrune-fuzz-remote-key";
    std::string payload = Crypto::hmacSha256(key, bytes) + std::string(bytes);
    const bool spoiled = !bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 1) != 0;
    if (spoiled) payload[0] = static_cast<char>(payload[0] ^ 1);
    for (const std::string_view skill : {"finder.rename", "writing.style", "indesign.fill"}) {
        const bool disabled = RemoteConfig::disabled(skill, payload, key, "com.apple.finder", "14.5", 3);
        const bool blocked = !spoiled && !bytes.empty() && Text::isUtf8(bytes) && ReleaseFlags::blocked(bytes, skill, 3, "com.apple.finder", "14.5");
        require(disabled == blocked, spoiled ? "A switch whose tag does not match blocked a skill." : "A verified switch blocks another way.",
                bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::function<void(std::string_view)> readers[] = {
        [](std::string_view text) { learningFile<ExecutionTrace>(text, LearningEngine::tracesFile); },
        [](std::string_view text) { learningFile<AppMemory>(text, LearningEngine::applicationsFile); },
        [](std::string_view text) { learningFile<TaskMemory>(text, LearningEngine::tasksFile); },
        [](std::string_view text) { learningFile<FailureMemory>(text, LearningEngine::failuresFile); },
        [](std::string_view text) { learningFile<SkillCandidate>(text, LearningEngine::candidatesFile); },
        [](std::string_view text) { learningFile<StudioNote>(text, LearningEngine::workspaceFile); },
        [](std::string_view text) { learningFile<KeptIntent>(text, "intents.json"); },
        hands,
        paces,
        remoteSwitches,
    };
    (void)scratch();
    readers[data[0] % std::size(readers)](bytes);
    return 0;
}
