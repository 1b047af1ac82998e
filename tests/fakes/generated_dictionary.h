#pragma once

#include <string>
#include <string_view>
#include <vector>

// A large scripting dictionary made up for measuring and checking the slices cut from it, and the
// requests cut against it: the dictionary benchmark times them, and a test holds their slices to
// the bytes kept under tests/golden/.
namespace kestrune::GeneratedDictionary {

// About 1 MB of sdef: suites of classes with elements, properties of one to three words, some
// read-only, and commands between them, as large applications' dictionaries have.
inline const std::string& text() {
    static const std::string text = [] {
        const std::vector<std::string_view> words{"text", "frame", "page", "story", "color", "swatch", "layer", "font", "style", "table",
                                                  "cell", "image", "guide", "grid", "spread", "master", "note", "link", "index", "path"};
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dictionary title=\"Generated\">\n";
        for (int suite = 0; out.size() < 1'000'000; ++suite) {
            out += "<suite name=\"Suite " + std::to_string(suite) + "\" code=\"s" + std::to_string(suite) + "\">\n";
            for (int c = 0; c < 20; ++c) {
                const int n = suite * 20 + c;
                const std::string name = std::string(words[n % words.size()]) + (n % 3 ? " " + std::string(words[(n / 3) % words.size()]) : "") +
                                         (n >= 60 ? " " + std::to_string(n) : "");
                out += "  <class name=\"" + name + "\" plural=\"" + name + "s\" code=\"c" + std::to_string(n) + "\"" +
                       (n % 4 == 0 ? " inherits=\"page item\"" : "") + " description=\"One " + name + " of the document.\">\n";
                for (int e = 0; e < 3; ++e) out += "    <element type=\"" + std::string(words[(n + e * 7) % words.size()]) + "\"/>\n";
                for (int p = 0; p < 14; ++p) {
                    const std::string property = std::string(words[(n + p) % words.size()]) +
                                                 (p % 2 ? " " + std::string(words[(n * 3 + p) % words.size()]) : "") +
                                                 (p % 5 == 0 ? " of the " + std::string(words[p % words.size()]) : "");
                    out += "    <property name=\"" + property + "\" code=\"p" + std::to_string(p) + "\" type=\"" +
                           (p % 3 ? "text" : "real") + "\"" + (p % 4 == 0 ? " access=\"r\"" : "") +
                           " description=\"The " + property + " of the " + name + ".\"/>\n";
                }
                out += "  </class>\n";
                out += "  <command name=\"act " + std::to_string(n) + "\" code=\"a" + std::to_string(n) +
                       "\" description=\"Does something to a " + name + ".\"><direct-parameter type=\"" + name + "\"/></command>\n";
            }
            out += "</suite>\n";
        }
        return out + "</dictionary>\n";
    }();
    return text;
}

// Requests that name classes, plurals, one-word and longer properties of the dictionary above.
inline const std::vector<std::string_view>& requests() {
    static const std::vector<std::string_view> requests{
        "Change the font of every story to Garamond",
        "Set the swatch color of the text frames",
        "Make the page guides blue",
        "Rename the layer",
        "Double the grid size of the master spread",
    };
    return requests;
}

}  // namespace kestrune::GeneratedDictionary
