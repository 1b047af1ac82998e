#include "platform/property_list.h"

#include <climits>
#include <memory>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace kestrune {
namespace {

struct FreeDocument {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, FreeDocument>;

// No XML_PARSE_DTDLOAD, XML_PARSE_NOENT, XML_PARSE_DTDATTR or XML_PARSE_XINCLUDE: the document type
// and external entities are never read, and an entity reference stays a reference. NONET refuses
// the network even to a loader that would ask. NOERROR and NOWARNING keep libxml2 off standard
// error, which belongs to the host program; a damaged list is answered as none.
constexpr int parseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void prepareParser() {
    // libxml2 sets up its global tables once before the first parse; two threads must not both do it.
    [[maybe_unused]] static const bool prepared = [] {
        xmlInitParser();
        return true;
    }();
}

bool named(const xmlNode* element, const char* name) {
    return xmlStrEqual(element->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

bool ignorable(const xmlNode* node) {
    return node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE;
}

// The elements inside `parent`; none when it also holds text other than white space, or an
// entity reference.
std::optional<std::vector<const xmlNode*>> elementsIn(const xmlNode* parent) {
    std::vector<const xmlNode*> elements;
    for (const xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            elements.push_back(child);
        else if (!ignorable(child) && !(child->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(child))))
            return std::nullopt;
    }
    return elements;
}

// The text inside a <key> or <string>; none when it holds an element or an entity reference, which
// was left unexpanded on purpose.
std::optional<std::string> textIn(const xmlNode* element) {
    std::string text;
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content) text += reinterpret_cast<const char*>(child->content);
        } else if (!ignorable(child)) {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

std::optional<std::map<std::string, std::string>> PropertyList::strings(std::string_view document) {
    if (document.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    prepareParser();
    const Document parsed(xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr, parseOptions));
    if (!parsed) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(parsed.get());
    if (!root || !named(root, "plist")) return std::nullopt;
    const auto top = elementsIn(root);
    if (!top || top->size() != 1 || !named(top->front(), "dict")) return std::nullopt;
    const auto entries = elementsIn(top->front());
    if (!entries || entries->size() % 2 != 0) return std::nullopt;

    std::map<std::string, std::string> strings;
    for (std::size_t at = 0; at < entries->size(); at += 2) {
        const xmlNode* key = (*entries)[at];
        const xmlNode* value = (*entries)[at + 1];
        if (!named(key, "key") || named(value, "key")) return std::nullopt;
        auto name = textIn(key);
        if (!name) return std::nullopt;
        if (!named(value, "string")) {
            strings.erase(*name);
            continue;
        }
        auto text = textIn(value);
        if (!text) return std::nullopt;
        strings[std::move(*name)] = std::move(*text);
    }
    return strings;
}

}  // namespace kestrune
