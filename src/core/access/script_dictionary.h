#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ProcessRunner;
class Workspace;

// An application's scripting dictionary (its sdef document): read once per application and
// process, and parsed into the classes and properties a script can name. The parser is shallow:
// it finds opening tags and reads attributes as plain text, accepts a document cut short and
// leaves out what it cannot read. Nothing here throws for the dictionary's sake.
//
// The operations that take a bundle identifier share process-wide caches keyed by the identifier
// exactly as given; an answer is never refreshed, so an application installed or changed later
// keeps its first answer until the process ends. One loader runs per application: a second caller
// for the same application waits for the first one's answer.
namespace SoftwareBrief {

struct ScriptProperty {
    std::string name;
    bool writable = false;
    std::string type;  // empty when the tag has no type
    bool operator==(const ScriptProperty&) const = default;
};

struct ScriptClass {
    std::string name;
    std::string plural;                     // empty when absent
    std::string inherits;                   // empty when absent
    std::vector<std::string> elements;      // the element types the class contains, each once
    std::vector<ScriptProperty> properties; // the class's own properties, each name once
    bool operator==(const ScriptClass&) const = default;
};

class DictionaryModel;

// The dictionary text of the application, or none when it is not installed or has no readable
// dictionary. Reads the bundle's own .sdef file, else the output of /usr/bin/sdef (stopped after 8
// seconds), and caches the answer, the property index and the classes.
std::optional<std::string> dictionary(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);
bool hasDictionary(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);
// The application's classes, empty without a dictionary.
std::vector<ScriptClass> cachedClasses(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);
// The application's property index, empty without a dictionary.
std::vector<ScriptProperty> indexedProperties(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);
// The application's classes and property index with the words of their names, built when the
// dictionary is read and shared from then on; both lists empty without a dictionary. Never null.
std::shared_ptr<const DictionaryModel> cachedModel(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);
// Excerpts of the dictionary about the topic (at most 4,000 characters and "…"), falling back to
// the topic's longest word; otherwise the sentence that says why there are none.
std::string lookup(std::string_view bundleID, std::string_view topic, Workspace& workspace, ProcessRunner& processes);
// Whether some entry of the dictionary (a command, class or property) has exactly that name,
// ignoring letter case; false for an empty name or no dictionary.
bool exposes(std::string_view bundleID, std::string_view command, Workspace& workspace, ProcessRunner& processes);
// Starts reading the dictionary on a background thread and returns at once; an empty identifier
// does nothing. The workspace and the runner must outlive the read: they are the process's own.
void warm(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes);

// The dictionary of the application bundle at that location: its own .sdef file, else what
// /usr/bin/sdef writes of it when that holds "<dictionary" or "<class", cut short or not; none
// otherwise. The tool writes into a private temporary file that is removed on every path.
std::optional<std::string> sdef(const std::filesystem::path& bundle, ProcessRunner& processes);
// The text of the bundle's .sdef file in Contents/Resources: the one named as the bundle, else the
// first listed; none when there is none or it is empty or not UTF-8.
std::optional<std::string> bundledSdef(const std::filesystem::path& bundle);

// The property index: the first property tag of each name (exact text) in the whole document,
// sorted in Finder's order of names.
std::vector<ScriptProperty> properties(std::string_view text);
// The classes with a name that are not hidden, in document order; a name may occur twice.
std::vector<ScriptClass> classes(std::string_view text);
// The properties of one class body in document order, the first of each name.
std::vector<ScriptProperty> classProperties(std::string_view body);
// The element types of one class body in document order, each once.
std::vector<std::string> elementTypes(std::string_view body);

}  // namespace SoftwareBrief
}  // namespace kestrune
