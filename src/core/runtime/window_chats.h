#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

struct HostContext;

// One window's conversation: its last few exchanges and the older ones folded into one text.
struct WindowChat {
    std::string key;                 // the window key; the same text as the chat's key in the memory
    std::string title;               // refreshed at every record
    std::string app;                 // the application name of the last recorded context
    std::vector<std::string> turns;  // the most recent exchanges, oldest first
    std::string folded;              // older exchanges in one text; empty when there are none
    bool archived = false;
    bool operator==(const WindowChat&) const = default;
};

// One row of the conversation list.
struct ChatListing {
    std::string key;
    std::string title;
    std::string app;
    std::string line;  // the last turn, or the folded text when the chat has no turns
    bool archived = false;
    bool operator==(const ChatListing&) const = default;
};

// The assistant's conversation memory per document window (a document, or a Finder folder). It is
// a plain value without a lock: the desktop application loads it from chats.json to show it, and
// changes the file through update(), which reads, changes and saves it under the file's lock, so
// that two windows or two processes of the assistant lose none of each other's exchanges. Nothing
// here throws.
struct WindowChats {
    static constexpr std::size_t recentLimit = 4;  // recent turns a chat keeps
    static constexpr std::size_t chatLimit = 200;  // chats kept

    std::map<std::string, WindowChat> chats;  // by window key
    std::vector<std::string> order;           // window keys, least recently recorded first

    bool operator==(const WindowChats&) const = default;

    // Words that never serve as a document's label ("untitled", "document", "finder", …).
    static const std::set<std::string, std::less<>>& generic();

    // chats.json in the assistant's folder.
    static std::filesystem::path storeURL();
    // The memory in the file; a missing, unreadable or undecodable file is an empty memory.
    static WindowChats load(const std::filesystem::path& file);
    // Writes the memory whole and atomically, creating the folder, in place of what the file held.
    // A file there that does not decode is moved aside first (and left alone, unwritten, when it
    // cannot be moved); one that cannot be read at the moment, or a failed write, leaves the old
    // file as it was, and nothing is reported.
    void save(const std::filesystem::path& file) const;
    // Loads the memory, lets `change` change it and saves it, as one step under the file's lock.
    // A file that cannot be read at the moment is left whole and the change dropped (a memory
    // loaded empty from it must never replace what it holds); otherwise as save().
    static void update(const std::filesystem::path& file, const std::function<void(WindowChats&)>& change);

    // The window key: the document path (when it holds "/"), for Finder its folder or first
    // selected path, else the bundle identifier, "|" and the window title, else the bundle
    // identifier (the application name when that is empty).
    static std::string key(const HostContext& context);
    // The display title: the document's file name, Finder's folder name, the window title, or the
    // application name.
    static std::string title(const HostContext& context);

    // Adds the exchange to the window's chat, with secrets masked, line feeds made spaces and long
    // texts cut; folds turns beyond the recent four and prunes beyond 200 chats (archived ones
    // first). An empty request or outcome changes nothing.
    void record(const HostContext& context, std::string_view request, std::string_view outcome);
    // Conversations to show, most recent first, archived ones after the others.
    std::vector<ChatListing> listings() const;
    // Set or clear the archived flag; a key without a chat changes nothing.
    void archive(std::string_view key);
    void restore(std::string_view key);
    // Removes the chat and its key.
    void remove(std::string_view key);

    // The note for the model: this window's conversation and the last line of up to two other
    // documents the request names; empty when there is neither.
    std::string note(const HostContext& context, std::string_view prompt) const;
    // This window's conversation, then the latest line of every other document not archived.
    std::string transcript(const HostContext& current) const;
};

// JSON form: the six fields of a chat, and {"chats": {key: chat}, "order": [key]} for the memory;
// every key is required. KestruneError on a missing or mistyped field.
void to_json(nlohmann::json& out, const WindowChat& value);
void from_json(const nlohmann::json& in, WindowChat& value);
void to_json(nlohmann::json& out, const WindowChats& value);
void from_json(const nlohmann::json& in, WindowChats& value);

}  // namespace kestrune
