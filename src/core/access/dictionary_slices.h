#pragma once

#include <string>
#include <string_view>

#include "core/access/dictionary_model.h"

namespace kestrune {

class ProcessRunner;
class Workspace;

// The short texts cut from an application's scripting dictionary for the model: the path, which
// names the classes and properties a request is about, and the capabilities, which say what a
// script can set and what it can only read. Lengths are in user-perceived characters. Nothing here
// throws or keeps state; the bundle-identifier variants read the dictionary caches.
namespace SoftwareBrief {

// The classes the request's content topics name, best first (at most eight, one line each), and
// up to four lines for writable properties it names that no line shows yet; at most 1,600
// characters, cut without a mark. "" when the request names no one-word property or class.
std::string surface(const DictionaryModel& model, std::string_view request);
// The surface of the classes read from a dictionary text; "" when it has none.
std::string surfaceIn(std::string_view text, std::string_view request);

// The surface of the application's dictionary, or excerpts of its text about the request's topics
// when it has no classes; "" for an empty identifier or no dictionary.
std::string path(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes);
// The same for a dictionary text: its surface, or without classes up to 1,600 characters of
// excerpts (each at most 600 and "…") separated by blank lines.
std::string pathIn(std::string_view text, std::string_view request);

// "Capabilities:" and up to twelve lines of what the request names that a script can set
// (": writable") or only read (": read-only"), or the sentence saying there is none or no
// dictionary. Never empty.
std::string capabilities(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes);
// The same for a dictionary text; never the no-dictionary sentence.
std::string capabilitiesIn(std::string_view text, std::string_view request);
// The same for a model: from its surface, or for a model without classes from its property index
// alone (the properties the request's topics name, writable first); never the no-dictionary sentence.
std::string capabilities(const DictionaryModel& model, std::string_view request);

}  // namespace SoftwareBrief
}  // namespace kestrune
