// Feeds arbitrary bytes to the reader of an application's scripting dictionary and to the slices
// cut from it for a request. The input is the request, a NUL byte and the dictionary's text (no
// NUL: the whole input is the dictionary, for a request about paragraphs and their font). Beyond
// not crashing, what the model is shown keeps its promises:
// - classes list their elements and properties each once (a name attribute that is empty still
//   makes a class: only a class without one is left out);
// - the surface holds at most 1,600 characters, the capabilities begin with their heading and hold
//   at most twelve lines, and nothing cut from UTF-8 text stops inside a character.

#include "fuzz_check.h"

#include "core/access/dictionary_slices.h"
#include "core/access/script_dictionary.h"
#include "platform/text.h"

#include <cstdint>
#include <set>
#include <string>

using namespace kestrune;
using FuzzCheck::require;

namespace {

template <class Each, class Key>
bool eachOnce(const std::vector<Each>& items, Key key) {
    std::set<std::string> seen;
    for (const auto& item : items)
        if (!seen.insert(key(item)).second) return false;
    return true;
}

bool propertiesOnce(const std::vector<SoftwareBrief::ScriptProperty>& properties) {
    return eachOnce(properties, [](const SoftwareBrief::ScriptProperty& property) { return property.name; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string request = split == std::string::npos ? "make the paragraph font bigger" : input.substr(0, split);
    const std::string_view text = split == std::string::npos ? std::string_view(input) : std::string_view(input).substr(split + 1);
    const std::string shown = request + "\n--\n" + std::string(text);

    for (const auto& scriptClass : SoftwareBrief::classes(text)) {
        require(eachOnce(scriptClass.elements, [](const std::string& element) { return element; }), "A class lists an element twice.", shown);
        require(propertiesOnce(scriptClass.properties), "A class lists a property twice.", shown);
    }
    require(propertiesOnce(SoftwareBrief::properties(text)), "The property index lists a name twice.", shown);

    const bool utf8 = Text::isUtf8(text) && Text::isUtf8(request);
    const auto surface = SoftwareBrief::surfaceIn(text, request);
    require(Text::count(surface) <= 1600, "The surface is longer than 1,600 characters.", shown);
    const auto path = SoftwareBrief::pathIn(text, request);
    require(Text::count(path) <= 1601, "The path is longer than 1,600 characters and its mark.", shown);
    const auto capabilities = SoftwareBrief::capabilitiesIn(text, request);
    require(capabilities.starts_with("Capabilities:"), "The capabilities lack their heading.", shown);
    require(Text::splitLineFeeds(capabilities).size() <= 13, "The capabilities hold more than twelve lines.", shown);
    if (utf8)
        for (const auto* slice : {&surface, &path, &capabilities})
            require(Text::isUtf8(*slice), "A slice of UTF-8 text is not UTF-8.", shown + "\n--\n" + *slice);
    return 0;
}
