/*
 * Turns the front application and the disk into short texts for the model. Script reads clean the
 * bundle identifier first, build a script around it and run it on one of two paths: probed answers
 * a tool-result block that keeps the failure's message, while reply turns a failure into none.
 * inspectApp runs no script and only formats the context it is given. Disk reads refuse the
 * assistant's own code, then resolve the path through allowed and touch only the resolved
 * location. No state is held here between calls.
 */
#include "core/runtime/application_reads.h"

#include "core/runtime/file_start_internal.h"
#include "core/runtime/hands.h"
#include "core/runtime/script_checks.h"

#include "core/access/osa.h"
#include "core/model/tool_result.h"

#include "platform/application_hosts.h"
#include "platform/decimal.h"
#include "platform/file_chunks.h"
#include "platform/image_header.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kestrune {
namespace {

constexpr std::size_t longestSelectedText = 2000;
constexpr std::size_t mostFinderPaths = 40;
constexpr std::size_t mostSelectedObjects = 40;
constexpr std::size_t longestObjectLine = 80;
constexpr std::size_t longestObjectList = 800;
constexpr std::size_t mostFolderEntries = 80;
constexpr std::uint64_t longestFileStart = 1024 * 1024;
// The tool gate asks for the selection and the count before a model round; they must not hold it up.
constexpr double quickTimeout = 2;
constexpr double probeTimeout = 25;

// The identifier as a script may name it: double quotes removed, and nothing unless the rest is
// plain, so no identifier can close the script's quotes and add statements of its own.
std::string scriptIdentifier(std::string_view bundleID) {
    return plainIdentifier(Text::replaceAll(bundleID, "\"", ""));
}

// Opens a tell block that the caller must close with "end tell". The id is not checked here, so it
// must have come through scriptIdentifier.
std::string tellApplication(std::string_view id) {
    return "tell application id \"" + std::string(id) + "\"";
}

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The reply of a script, or none when the application failed or did not answer in time.
std::optional<std::string> reply(const std::string& script, double timeout, const ApplicationHosts& hosts) {
    try {
        return OSA::run(script, timeout, hosts);
    } catch (const KestruneError&) {
        return std::nullopt;  // these reads answer nothing rather than an error
    }
}

// The number of trailing bytes that begin a UTF-8 character the cut left unfinished.
std::size_t unfinishedCharacter(std::string_view bytes) {
    // A UTF-8 character has at most four bytes, so an unfinished one leaves at most three.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t width = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // A cut after E2 82, two bytes of the three of "€", finds E2 at back 2 with width 3 and
        // answers 2; the whole E2 82 AC finds it at back 3 and answers 0.
        return width > back ? back : 0;
    }
    // Reached for empty input and after three continuation bytes, as at the end of a complete
    // four-byte character: nothing to drop.
    return 0;
}

}  // namespace

Runtime::FileStart Runtime::readStart(const std::filesystem::path& file) {
    FileStart start;
    auto chunks = FileChunks::open(file);
    if (!chunks) return start;
    // Set before the text is judged, so that readFile can still name the size of a binary file.
    start.size = chunks->size();
    auto bytes = chunks->take(static_cast<std::size_t>(std::min(start.size, longestFileStart)));
    // Without this, a long text cut inside a character would fail the UTF-8 check and count as
    // binary. A file read whole is not trimmed: a broken character at its end is its own.
    if (start.size > longestFileStart) bytes.resize(bytes.size() - unfinishedCharacter(bytes));
    if (Text::isUtf8(bytes)) start.text = std::move(bytes);
    return start;
}

std::string Runtime::inspectApp(const HostContext& context) {
    std::vector<std::string> lines{"Application: " + context.appName, "Bundle id: " + context.bundleID};
    if (present(context.windowTitle)) lines.push_back("Window: " + *context.windowTitle);
    if (present(context.focus)) lines.push_back("Focus: " + *context.focus);
    if (const auto summary = Text::trim(context.selectionSummary.value_or("")); !summary.empty()) lines.push_back("Objects:\n" + summary);
    // Selected objects often come without selected text, so "Selection: none" is written only when
    // there is no object summary either.
    if (const auto selected = Text::trim(context.selectedText.value_or("")); !selected.empty())
        lines.push_back("Selection:\n" + Text::cut(selected, longestSelectedText));
    else if (!present(context.selectionSummary))
        lines.push_back("Selection: none");
    if (!context.finderPaths.empty()) {
        const auto& paths = context.finderPaths;
        // The minimum keeps the end iterator inside the vector. Of 41 paths the last is left out
        // without a mark.
        const std::vector<std::string> shown(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), mostFinderPaths)));
        lines.push_back("Files:\n" + Text::join(shown, "\n"));
    }
    if (present(context.documentPath)) lines.push_back("Document: " + *context.documentPath);
    if (const auto folder = beside(context)) lines.push_back("Folder: " + *folder);
    // Added without a label, unlike the other parts, so the linked text has to explain itself.
    if (const auto linked = Text::trim(context.linked.value_or("")); !linked.empty()) lines.push_back(linked);
    return Text::join(lines, "\n");
}

std::optional<std::string> Runtime::beside(const HostContext& context) {
    if (auto folder = Text::trim(context.finderDirectory.value_or("")); !folder.empty()) return folder;
    std::string item;
    // Only the first path counts, even when the selected items lie in different folders.
    if (!context.finderPaths.empty()) item = context.finderPaths.front();
    else if (context.documentPath) item = *context.documentPath;
    else return std::nullopt;
    // "/a/b/" names b as "/a/b" does, so its parent is "/a".
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    // "/a/b.txt" gives "/a"; "/b.txt" gives "/" and a bare "b.txt" gives the empty text, and both
    // of these count as no folder.
    const auto parent = std::filesystem::path(item).parent_path().string();
    if (parent.empty() || parent == "/") return std::nullopt;
    return parent;
}

std::string Runtime::probed(std::string_view script, std::string_view bundleID, std::string_view ability, const ApplicationHosts& hosts) {
    std::string answer;
    try {
        answer = OSA::run(script, probeTimeout, hosts);
    } catch (const KestruneError& error) {
        return report(false, "", error.what());
    }
    // Reached only after the script has answered, so a failed probe never marks the ability as
    // working.
    Hands::record(bundleID, ability, hosts.dataFolder);
    return report(true, Text::trim(answer), "");
}

std::string Runtime::inspectSelection(std::string_view bundleID, const ApplicationHosts& hosts) {
    const auto id = scriptIdentifier(bundleID);
    if (id.empty()) return report(false, "", "That application isn't available. Kestrune won't ask you to find it.");
    // The script has no try of its own: an application that rejects the request fails the run, and
    // probed reports its message.
    return probed(tellApplication(id) + "\nget properties of selection\nend tell", bundleID, "selection", hosts);
}

std::string Runtime::inspectDocument(std::string_view bundleID, const ApplicationHosts& hosts) {
    const auto id = scriptIdentifier(bundleID);
    if (id.empty()) return report(false, "", "That application isn't available. Kestrune won't ask you to find it.");
    // Each fact has its own try, so an application without spreads still gives its name and pages.
    // The line feed is fetched before the tell block, where no term of the application can take
    // its place. A document "A" with 3 pages and no spreads gives "Document: A" and "Pages: 3";
    // probed trims the last line feed.
    const auto script = "set gap to linefeed\n" + tellApplication(id) +
                        "\nset notes to \"\"\n"
                        "try\nset notes to notes & \"Document: \" & (name of document 1 as string) & gap\nend try\n"
                        "try\nset notes to notes & \"Pages: \" & ((count of pages of document 1) as string) & gap\nend try\n"
                        "try\nset notes to notes & \"Spreads: \" & ((count of spreads of document 1) as string) & gap\nend try\n"
                        "if notes is \"\" then return \"No open document.\"\nreturn notes\nend tell";
    return probed(script, bundleID, "document", hosts);
}

std::optional<std::string> Runtime::documentFile(std::string_view bundleID, double timeout, const ApplicationHosts& hosts) {
    const auto id = scriptIdentifier(bundleID);
    if (id.empty() || id == "com.apple.finder") return std::nullopt;
    // Applications differ in what they offer: the document's path is asked for first, and its
    // file, converted to a POSIX path, only when that gave nothing or "missing value". When both
    // fail the script returns the empty text, not an error.
    const auto script = tellApplication(id) +
                        "\n    set p to \"\"\n"
                        "    try\n"
                        "        set p to path of front document as text\n"
                        "    end try\n"
                        "    if p is \"\" or p is \"missing value\" then\n"
                        "        try\n"
                        "            set p to POSIX path of (file of front document as alias)\n"
                        "        end try\n"
                        "    end if\n"
                        "    return p\n"
                        "end tell";
    const auto answer = reply(script, timeout, hosts);
    if (!answer) return std::nullopt;
    auto path = Text::trim(*answer);
    // Turns away the empty text and also the colon-separated form, such as "Disk:Folder:file",
    // which the file system calls cannot use.
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

std::string Runtime::selectionScript(std::string_view id, HostKind kind) {
    if (kind == HostKind::photoshop)
        return tellApplication(id) +
               "\n    try\n"
               "        return \"layer \" & (name of current layer of current document as text)\n"
               "    end try\n"
               "    return \"\"\n"
               "end tell";
    // The first line holds the full count, so 52 selected items give "52 items" and then 40 item
    // lines. An item without an id is listed by class alone, and one whose class fails too is
    // skipped. When the selection itself cannot be read, the outer try leads to the empty text.
    return tellApplication(id) +
           "\n    try\n"
           "        set chosen to selection\n"
           "        set total to count of chosen\n"
           "        set lines to (total as text) & \" items\"\n"
           "        repeat with index from 1 to total\n"
           "            if index > 40 then exit repeat\n"
           "            try\n"
           "                set oneItem to item index of chosen\n"
           "                try\n"
           "                    set lines to lines & linefeed & (class of oneItem as text) & \" \" & (id of oneItem as text)\n"
           "                on error\n"
           "                    set lines to lines & linefeed & (class of oneItem as text)\n"
           "                end try\n"
           "            end try\n"
           "        end repeat\n"
           "        return lines\n"
           "    end try\n"
           "    return \"\"\n"
           "end tell";
}

std::optional<std::string> Runtime::objectSelection(std::string_view bundleID, HostKind kind, const ApplicationHosts& hosts) {
    const auto id = scriptIdentifier(bundleID);
    if (id.empty() || kind == HostKind::browser || kind == HostKind::finder) return std::nullopt;
    const auto answer = reply(selectionScript(id, kind), quickTimeout, hosts);
    if (!answer) return std::nullopt;
    std::vector<std::string> kept;
    for (const auto line : Text::splitLineFeeds(*answer, true)) {
        // An overlong line is dropped whole and takes none of the 40 places, so a later item can
        // fill it.
        if (Text::count(line) > longestObjectLine) continue;
        kept.emplace_back(line);
        // The count line takes a place as well: when no line is dropped, 60 selected items leave
        // "60 items" and 39 item lines.
        if (kept.size() == mostSelectedObjects) break;
    }
    auto objects = Text::trim(Text::join(kept, "\n"));
    if (objects.empty()) return std::nullopt;
    // Line feeds count too: 40 lines of 30 characters make 1,239, so the text is cut at 800 and
    // may end within a line.
    return Text::count(objects) > longestObjectList ? Text::prefix(objects, longestObjectList) : objects;
}

std::optional<std::int64_t> Runtime::targetCount(std::string_view bundleID, const ApplicationHosts& hosts) {
    const auto id = scriptIdentifier(bundleID);
    if (id.empty()) return std::nullopt;
    // An empty selection falls through to the pages just as a failed one does: 3 selected items
    // answer 3, and nothing selected in a document of 12 pages answers 12.
    const auto script = tellApplication(id) +
                        "\n    try\n"
                        "        set chosen to count of selection\n"
                        "        if chosen > 0 then return chosen as text\n"
                        "    end try\n"
                        "    try\n"
                        "        return (count of pages of document 1) as text\n"
                        "    end try\n"
                        "    return \"\"\n"
                        "end tell";
    const auto answer = reply(script, quickTimeout, hosts);
    if (!answer) return std::nullopt;
    return Decimal::parse(Text::trim(*answer));
}

std::string Runtime::readFile(std::string_view path, const std::filesystem::path& dataFolder) {
    // Asked of the path as given, before allowed, so the assistant's own code gets its own refusal
    // instead of the general one.
    if (namesOwnCodePath(path)) return report(false, "", ownCode);
    const auto location = allowed(path, dataFolder);
    if (!location) return report(false, "", "That file isn't available.");
    std::error_code error;
    // A path whose status cannot be read counts as absent, and a missing file and a folder get the
    // same answer.
    if (!std::filesystem::exists(*location, error) || std::filesystem::is_directory(*location, error))
        return report(false, "", "That is not a file.");
    // Tried before the text read, which would report an image as a mere binary file. A file whose
    // header is not recognised goes on to that read.
    if (const auto extent = imageExtent(*location)) return report(true, "Image " + *extent, "");
    const auto start = readStart(*location);
    // Tests whether there is a text, not whether it has any characters, so an empty text is still
    // answered as text.
    if (start.text) return report(true, *start.text, "");
    return report(true, "Binary file, " + std::to_string(start.size) + " bytes", "");
}

std::string Runtime::listFolder(std::string_view path, const std::filesystem::path& dataFolder) {
    if (namesOwnCodePath(path)) return report(false, "", ownCode);
    const auto location = allowed(path, dataFolder);
    if (!location) return report(false, "", "That folder isn't available.");
    std::error_code error;
    std::filesystem::directory_iterator listing(*location, error);
    if (error) return report(false, "", "That folder couldn't be read.");
    std::vector<std::string> lines;
    bool more = false;
    // Advancing with an error code keeps a failing read from throwing. The iterator then equals
    // the end, so the loop stops and the check after it tells a failure from a finished listing.
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        const auto name = listing->path().filename().string();
        if (name.starts_with('.')) continue;
        // Checked only when another visible entry turns up: exactly 80 entries get no "…", the
        // 81st brings it, and hidden ones do not count.
        if (lines.size() == mostFolderEntries) {
            more = true;
            break;
        }
        // Kept apart from the listing's own error, so one entry that cannot be examined does not
        // fail the whole folder.
        std::error_code ignored;
        if (listing->is_directory(ignored)) {
            lines.push_back(name + "/");
            continue;
        }
        const auto size = listing->file_size(ignored);
        // On failure file_size returns the largest value of its type, so 0 is shown instead, for
        // example for a link whose target is gone.
        lines.push_back(name + "  " + std::to_string(ignored ? 0 : size));
    }
    // A listing that broke off is refused, since the lines gathered so far would pass for the
    // whole folder.
    if (error) return report(false, "", "That folder couldn't be read.");
    if (more) lines.push_back("…");
    return report(true, Text::join(lines, "\n"), "");
}

std::optional<std::string> Runtime::imageExtent(const std::filesystem::path& file) {
    // Only a regular file is opened: a pipe in an image's place would stall the read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = ImageHeader::pixelSize(file);
    if (!size || size->width < 1 || size->height < 1) return std::nullopt;
    return std::to_string(size->width) + "×" + std::to_string(size->height);
}

bool Runtime::wantsAFile(std::string_view request) {
    const auto lowered = Text::lower(request);
    // Matches parts of words in any letter case, so "Exported" and "unsaved" count as well.
    return lowered.find("pdf") != std::string::npos || lowered.find("export") != std::string::npos || lowered.find("save") != std::string::npos;
}

}  // namespace kestrune
