#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/access/dictionary_model.h"
#include "core/access/script_dictionary.h"

namespace kestrune {

class ProcessRunner;
class Workspace;

// How a typed request meets an application's scripting dictionary: the words of the request that
// can name something there (topics), how well a dictionary name answers them, and whether the
// property the request is about can be set by a script. Pure functions of their inputs, apart
// from the dictionary caches the bundle-identifier variants read; nothing here throws.
namespace SoftwareBrief {

// Whether a script can set what the request is about, can only read it, or neither can be told.
enum class WriteRoute { writable, readOnly, unknown };

// The request's lower-case words of 3 or more characters, without the common words of requests,
// each once, in the order they first appear.
std::vector<std::string> topics(std::string_view request);
// The topics that can name a content property: without containers (a document, page, window, …,
// also when only the singular form is one) and repair verbs (fix, check, …).
std::vector<std::string> contentTopics(std::string_view request);
// The lower-case words of a dictionary name, every one kept.
std::vector<std::string> terms(std::string_view name);
// The crude singular of a lower-cased word: "properties" → "property", "boxes" → "box", "fonts" →
// "font"; "names" → "nam" too, which callers rely on to keep such words apart.
std::string singular(std::string_view word);
// Whether the name holds a word that marks settings rather than content (preference, preset, …).
bool noise(std::string_view name);
// The score of every name of the model against the topics, by the name's number: 4 when a topic
// (or its singular) names a one-word name, 3 a word of a two- or three-word name, 1 a word of a
// longer name, else 0. Worked out once per request and looked up for each class and property.
std::vector<int> ranks(const DictionaryModel& model, const std::vector<std::string>& topics);
// Whether the ranks name one of the model's classes outright: a topic (or its singular) that is
// a class's one-word name or plural.
bool hasExactClass(const DictionaryModel& model, const std::vector<int>& ranks);

// The write route of the request against a dictionary's classes and property index.
WriteRoute writeRoute(const DictionaryModel& model, std::string_view request);
// The same against the application's cached dictionary; unknown without one.
WriteRoute writeRoute(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes);
// The same against a dictionary text.
WriteRoute writeRouteIn(std::string_view text, std::string_view request);
// Whether a script can make the change: true for an application without a dictionary, else
// whether the route read from its dictionary text is writable.
bool scriptCanWrite(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes);
// Whether the route read from the dictionary text is writable.
bool scriptCanWriteIn(std::string_view text, std::string_view request);

}  // namespace SoftwareBrief
}  // namespace kestrune
