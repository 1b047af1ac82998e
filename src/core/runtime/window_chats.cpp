#include "core/runtime/window_chats.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "core/model/privacy_firewall.h"
#include "platform/data_paths.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::size_t longestRequest = 140;
constexpr std::size_t longestOutcome = 160;
constexpr std::size_t longestFolded = 220;
constexpr std::size_t shortestMatch = 4;  // of a window title or chat title used to match, and of a label
constexpr std::size_t namedLimit = 2;     // other documents named in one note

// Line feeds become spaces and the ends are trimmed; a text over `longest` characters keeps
// `longest - 1` of them and "…", so a cut text is exactly `longest` characters long.
std::string clean(std::string_view text, std::size_t longest) {
    auto flat = Text::trim(Text::replaceAll(text, "\n", " "));
    if (Text::count(flat) <= longest) return flat;
    return Text::prefix(flat, longest - 1) + "…";
}

std::string trimmed(const std::optional<std::string>& text) {
    return text ? Text::trim(*text) : std::string();
}

// A document path counts only when it looks like a path; some applications report a bare name.
std::optional<std::string> documentPath(const HostContext& context) {
    auto path = trimmed(context.documentPath);
    if (path.empty() || path.find('/') == std::string::npos) return std::nullopt;
    return path;
}

std::string lastLine(const WindowChat& chat) {
    return chat.turns.empty() ? chat.folded : chat.turns.back();
}

// "Earlier: " and the folded text, then every turn; empty when the chat holds nothing.
std::string body(const WindowChat& chat) {
    std::vector<std::string> lines;
    if (!chat.folded.empty()) lines.push_back("Earlier: " + chat.folded);
    lines.insert(lines.end(), chat.turns.begin(), chat.turns.end());
    return Text::join(lines, "\n");
}

void eraseKey(std::vector<std::string>& order, std::string_view key) {
    std::erase_if(order, [&](const std::string& each) { return each == key; });
}

// The words by which a request can name the chat's document: its file name with and without the
// extension, the first word of its title with and without the extension, and the whole title.
// Short and generic words ("page", "untitled") would match nearly every request, so they go.
std::vector<std::string> labels(const WindowChat& chat) {
    std::vector<std::string> candidates;
    if (chat.key.find('/') != std::string::npos) {
        const auto name = FileName::last(chat.key);
        candidates.push_back(name);
        candidates.push_back(FileName::split(name).base);
    }
    // The title of a layout window reads like "Report.indd @ 50%"; its first piece is the name.
    const auto pieces = Text::split(Text::replaceAll(chat.title, "@", " "), " ");
    const std::string first = pieces.empty() ? chat.title : pieces.front();
    candidates.push_back(first);
    candidates.push_back(FileName::split(first).base);
    candidates.push_back(chat.title);

    std::vector<std::string> kept;
    const auto& generic = WindowChats::generic();
    for (const auto& candidate : candidates) {
        auto label = Text::lower(candidate);
        if (Text::count(label) < shortestMatch) continue;
        if (generic.contains(label) || generic.contains(FileName::split(label).base)) continue;
        kept.push_back(std::move(label));
    }
    return kept;
}

// The memory found, or an empty one; a value that does not hold every key of the memory marks the
// file unreadable, so that the next save keeps it aside instead of replacing it.
WindowChats memoryOf(JsonFile::Contents& found) {
    if (!found.value) return {};
    try {
        return JsonFields::decode<WindowChats>(*found.value);
    } catch (const KestruneError&) {
        found.unreadable = true;  // not a memory: it reads as empty
        return {};
    }
}

// Replaces the file with what `change` makes of the memory found, under the file's lock file, which
// every thread and process of the assistant takes in turn. The memory is a
// convenience: a file that cannot be read or written now is left whole, this change is dropped and
// the next one tries again.
void rewrite(const std::filesystem::path& file, const std::function<void(WindowChats&)>& change) {
    try {
        JsonFile::update(file, Files::sharedFile, [&](JsonFile::Contents& found) -> std::optional<nlohmann::json> {
            auto memory = memoryOf(found);
            change(memory);
            return nlohmann::json(memory);
        });
    } catch (const KestruneError&) {
        // Nothing is reported (see above); what a damaged file held was moved aside first.
    }
}

// The chat of the window: the one under its key, else the most recently recorded chat whose title
// and the window title (both of 4 characters or more) contain one another.
const WindowChat* matching(const WindowChats& memory, const HostContext& context) {
    if (const auto found = memory.chats.find(WindowChats::key(context)); found != memory.chats.end()) return &found->second;
    const auto window = Text::lower(trimmed(context.windowTitle));
    if (Text::count(window) < shortestMatch) return nullptr;
    for (auto key = memory.order.rbegin(); key != memory.order.rend(); ++key) {
        const auto found = memory.chats.find(*key);
        if (found == memory.chats.end()) continue;
        const auto title = Text::lower(found->second.title);
        if (Text::count(title) < shortestMatch) continue;
        if (window.find(title) != std::string::npos || title.find(window) != std::string::npos) return &found->second;
    }
    return nullptr;
}

// Up to two other chats, most recently recorded first, that the request names by a label.
// Archived conversations are put away on purpose, so they are never brought back this way.
std::vector<const WindowChat*> referred(const WindowChats& memory, std::string_view prompt, const WindowChat* current) {
    const auto request = Text::lower(prompt);
    std::vector<const WindowChat*> named;
    for (auto key = memory.order.rbegin(); key != memory.order.rend() && named.size() < namedLimit; ++key) {
        if (current && *key == current->key) continue;
        const auto found = memory.chats.find(*key);
        if (found == memory.chats.end() || found->second.archived) continue;
        const auto chatLabels = labels(found->second);
        if (std::any_of(chatLabels.begin(), chatLabels.end(), [&](const std::string& label) { return request.find(label) != std::string::npos; }))
            named.push_back(&found->second);
    }
    return named;
}

}  // namespace

const std::set<std::string, std::less<>>& WindowChats::generic() {
    static const std::set<std::string, std::less<>> words{"untitled", "document", "page",     "window", "indesign",
                                                          "photoshop", "finder",  "pages",    "textedit", "safari",
                                                          "chrome",   "file",     "image",    "this application"};
    return words;
}

std::filesystem::path WindowChats::storeURL() {
    return DataPaths::assistantFolder() / "chats.json";
}

WindowChats WindowChats::load(const std::filesystem::path& file) {
    auto found = JsonFile::peek(file);
    return memoryOf(found);
}

void WindowChats::save(const std::filesystem::path& file) const {
    rewrite(file, [this](WindowChats& memory) { memory = *this; });
}

void WindowChats::update(const std::filesystem::path& file, const std::function<void(WindowChats&)>& change) {
    rewrite(file, change);
}

std::string WindowChats::key(const HostContext& context) {
    if (auto path = documentPath(context)) return std::move(*path);
    if (context.kind == HostKind::finder) {
        if (auto folder = trimmed(context.finderDirectory); !folder.empty()) return folder;
        if (!context.finderPaths.empty()) {
            if (auto first = Text::trim(context.finderPaths.front()); !first.empty()) return first;
        }
    }
    if (const auto window = trimmed(context.windowTitle); !window.empty()) return context.bundleID + "|" + window;
    return context.bundleID.empty() ? context.appName : context.bundleID;
}

std::string WindowChats::title(const HostContext& context) {
    if (const auto path = documentPath(context)) return FileName::last(*path);
    if (context.kind == HostKind::finder) {
        if (const auto folder = trimmed(context.finderDirectory); !folder.empty()) return FileName::last(folder);
    }
    if (auto window = trimmed(context.windowTitle); !window.empty()) return window;
    return context.appName;
}

void WindowChats::record(const HostContext& context, std::string_view request, std::string_view outcome) {
    // Requests and outcomes can carry passwords and tokens the user typed; the memory is a file
    // on disk and text for later prompts, so it keeps them masked.
    const auto cleanRequest = clean(PrivacyFirewall::secrets(request).text, longestRequest);
    const auto cleanOutcome = clean(PrivacyFirewall::secrets(outcome).text, longestOutcome);
    if (cleanRequest.empty() || cleanOutcome.empty()) return;

    const auto windowKey = key(context);
    auto& chat = chats[windowKey];
    chat.key = windowKey;
    chat.title = title(context);
    chat.app = context.appName;
    chat.turns.push_back("“" + cleanRequest + "” → " + cleanOutcome);
    if (chat.turns.size() > recentLimit) {
        const auto older = chat.turns.size() - recentLimit;
        std::vector<std::string> pieces;
        if (!chat.folded.empty()) pieces.push_back(chat.folded);
        pieces.insert(pieces.end(), chat.turns.begin(), chat.turns.begin() + static_cast<std::ptrdiff_t>(older));
        chat.turns.erase(chat.turns.begin(), chat.turns.begin() + static_cast<std::ptrdiff_t>(older));
        // The start of the folded text survives; later folds fall away once it is full.
        chat.folded = clean(Text::join(pieces, " "), longestFolded);
    }

    eraseKey(order, windowKey);
    order.push_back(windowKey);
    while (order.size() > chatLimit) {
        // Archived conversations were put away by the user, so they go before live ones.
        auto victim = std::find_if(order.begin(), order.end(), [&](const std::string& each) {
            const auto found = chats.find(each);
            return found != chats.end() && found->second.archived;
        });
        if (victim == order.end()) victim = order.begin();
        const auto gone = *victim;
        order.erase(victim);
        chats.erase(gone);
    }
}

std::vector<ChatListing> WindowChats::listings() const {
    std::vector<ChatListing> live, archived;
    for (auto each = order.rbegin(); each != order.rend(); ++each) {
        const auto found = chats.find(*each);
        if (found == chats.end()) continue;
        const auto& chat = found->second;
        (chat.archived ? archived : live).push_back({chat.key, chat.title, chat.app, lastLine(chat), chat.archived});
    }
    live.insert(live.end(), archived.begin(), archived.end());
    return live;
}

void WindowChats::archive(std::string_view key) {
    if (const auto found = chats.find(std::string(key)); found != chats.end()) found->second.archived = true;
}

void WindowChats::restore(std::string_view key) {
    if (const auto found = chats.find(std::string(key)); found != chats.end()) found->second.archived = false;
}

void WindowChats::remove(std::string_view key) {
    chats.erase(std::string(key));
    eraseKey(order, key);
}

std::string WindowChats::note(const HostContext& context, std::string_view prompt) const {
    const WindowChat* own = matching(*this, context);
    const auto named = referred(*this, prompt, own);
    std::vector<std::string> sections;
    if (own) {
        if (auto text = body(*own); !text.empty()) sections.push_back(named.empty() ? std::move(text) : "This document:\n" + text);
    }
    if (!named.empty()) {
        std::string section = "Named from another document:";
        for (const WindowChat* chat : named) section += "\n" + chat->title + ": " + lastLine(*chat);
        sections.push_back(std::move(section));
    }
    return Text::join(sections, "\n\n");
}

std::string WindowChats::transcript(const HostContext& current) const {
    const WindowChat* own = matching(*this, current);
    std::vector<std::string> sections;
    const auto ownBody = own ? body(*own) : std::string();
    sections.push_back(ownBody.empty() ? "No conversation for this document yet." : own->title + "\n" + ownBody);

    std::vector<std::string> blocks;
    for (auto each = order.rbegin(); each != order.rend(); ++each) {
        if (own && *each == own->key) continue;
        const auto found = chats.find(*each);
        if (found == chats.end() || found->second.archived) continue;
        blocks.push_back(found->second.title + "\n" + lastLine(found->second));
    }
    if (!blocks.empty()) sections.push_back("Other documents\n\n" + Text::join(blocks, "\n\n"));
    return Text::join(sections, "\n\n");
}

void to_json(nlohmann::json& out, const WindowChat& value) {
    out = {{"key", value.key},       {"title", value.title},   {"app", value.app},
           {"turns", value.turns},   {"folded", value.folded}, {"archived", value.archived}};
}

void from_json(const nlohmann::json& in, WindowChat& value) {
    WindowChat read;
    read.key = JsonFields::required<std::string>(in, "key");
    read.title = JsonFields::required<std::string>(in, "title");
    read.app = JsonFields::required<std::string>(in, "app");
    read.turns = JsonFields::required<std::vector<std::string>>(in, "turns");
    read.folded = JsonFields::required<std::string>(in, "folded");
    read.archived = JsonFields::required<bool>(in, "archived");
    value = std::move(read);
}

void to_json(nlohmann::json& out, const WindowChats& value) {
    out = {{"chats", value.chats}, {"order", value.order}};
}

void from_json(const nlohmann::json& in, WindowChats& value) {
    WindowChats read;
    read.chats = JsonFields::required<std::map<std::string, WindowChat>>(in, "chats");
    read.order = JsonFields::required<std::vector<std::string>>(in, "order");
    value = std::move(read);
}

}  // namespace kestrune
