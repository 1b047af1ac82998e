#include "core/access/page.h"

#include "core/model/tool_result.h"
#include "platform/accessibility_host.h"
#include "platform/application_hosts.h"
#include "platform/main_executor.h"
#include "platform/text.h"
#include "platform/workspace.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kestrune {

namespace {

// A window deeper or larger than this is cut, so that one call stays quick however large the
// application's window, and each message waits at most the limit for a busy application.
constexpr int deepestLevel = 13;      // below the window, which is level 0
constexpr int mostElements = 400;     // examined in one walk, the window included
constexpr std::chrono::milliseconds messagingLimit{1000};
constexpr std::size_t longestLabel = 120;
constexpr std::size_t longestValue = 80;
constexpr std::size_t mostListed = 6;  // labels named when several controls match

constexpr std::string_view untrusted = "Kestrune can't see the page until Accessibility is turned on.";

struct Node {
    AccessibilityElement element;
    std::string kind;
    std::string label;
    std::string value;
    bool field = false;
    bool pressable = false;
};

struct Failure {
    std::string sentence;
};
using Found = std::variant<Node, Failure>;

// Every role not listed, a missing role included, is a container: "group".
struct RoleKind {
    std::string_view role, kind;
};
constexpr std::array<RoleKind, 13> roleKinds{{
    {"AXButton", "button"}, {"AXMenuButton", "button"}, {"AXPopUpButton", "button"},
    {"AXLink", "link"},
    {"AXTextField", "field"}, {"AXTextArea", "field"}, {"AXComboBox", "field"}, {"AXSearchField", "field"},
    {"AXCheckBox", "checkbox"},
    {"AXRadioButton", "radio"},
    {"AXHeading", "heading"},
    {"AXStaticText", "text"},
    {"AXMenuItem", "menu"},
}};
constexpr std::array<std::string_view, 4> fieldRoles{"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
constexpr std::array<std::string_view, 7> pressableRoles{"AXButton", "AXLink", "AXCheckBox", "AXRadioButton",
                                                         "AXMenuButton", "AXPopUpButton", "AXMenuItem"};

std::string_view kindOf(std::string_view role) {
    for (const auto& entry : roleKinds)
        if (entry.role == role) return entry.kind;
    return "group";
}

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& roles, std::string_view role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

std::string attribute(AccessibilityHost& host, const AccessibilityElement& element, std::string_view name) {
    return host.text(element, name).value_or(std::string());
}

// The first of title, description and value that is non-empty once trimmed.
std::string nameOf(AccessibilityHost& host, const AccessibilityElement& element) {
    for (const std::string_view name : {"AXTitle", "AXDescription", "AXValue"}) {
        if (const auto text = host.text(element, name)) {
            auto trimmed = Text::trim(*text);
            if (!trimmed.empty()) return trimmed;
        }
    }
    return {};
}

// Pre-order, children in the element's own order. `seen` counts every element examined in the
// whole walk, so the limit holds wherever in the tree it is reached.
void walk(AccessibilityHost& host, const AccessibilityElement& element, int depth, int& seen,
          const std::function<void(const Node&)>& visit) {
    if (depth > deepestLevel || seen >= mostElements) return;
    ++seen;
    Node node;
    node.element = element;
    const auto role = attribute(host, element, "AXRole");
    node.kind = std::string(kindOf(role));
    node.label = nameOf(host, element);
    node.value = attribute(host, element, "AXValue");
    node.field = holds(fieldRoles, role);
    node.pressable = holds(pressableRoles, role);
    // Containers and windows are never shown themselves, only what they hold.
    if (node.kind != "group") visit(node);
    // Children past either limit would be turned away unexamined, so they are not even asked for.
    if (depth == deepestLevel || seen >= mostElements) return;
    for (const auto& child : host.children(element)) walk(host, child, depth + 1, seen, visit);
}

// The focused window of the application's first running process.
std::optional<AccessibilityElement> windowOf(std::string_view bundleID, const ApplicationHosts& hosts) {
    if (bundleID.empty()) return std::nullopt;
    const auto running = hosts.workspace.running(bundleID);
    // A process the system gives no identifier for cannot be reached.
    if (running.empty() || running.front().pid <= 0) return std::nullopt;
    return hosts.accessibility.focusedWindow(running.front().pid, messagingLimit);
}

int rank(std::string_view label, std::string_view query) {
    if (label.empty()) return 0;
    const auto a = Text::lower(label), b = Text::lower(query);
    if (a == b) return 3;
    if (a.starts_with(b) || b.starts_with(a)) return 2;
    if (a.find(b) != std::string::npos || b.find(a) != std::string::npos) return 1;
    return 0;
}

// The one control of the wanted sort whose label matches the query best.
Found find(std::string_view bundleID, std::string_view query, bool fields, const ApplicationHosts& hosts) {
    const auto window = windowOf(bundleID, hosts);
    if (!window) return Failure{"That application isn't running."};
    std::vector<std::pair<int, Node>> candidates;
    int seen = 0;
    walk(hosts.accessibility, *window, 0, seen, [&](const Node& node) {
        if (!(fields ? node.field : node.pressable)) return;
        if (const int score = rank(node.label, query); score > 0) candidates.emplace_back(score, node);
    });
    int best = 0;
    for (const auto& candidate : candidates) best = std::max(best, candidate.first);
    std::vector<const Node*> top;
    for (const auto& candidate : candidates)
        if (candidate.first == best) top.push_back(&candidate.second);
    if (top.empty()) return Failure{"No control named " + Text::quoted(query) + ". Inspect the page."};
    if (top.size() == 1) return *top.front();
    std::vector<std::string> labels;
    for (std::size_t at = 0; at < std::min(top.size(), mostListed); ++at) labels.push_back(Text::quoted(top[at]->label));
    return Failure{"Several controls match " + Text::quoted(query) + ": " + Text::join(labels, ", ") + "."};
}

// A label or value on one outline line: line feeds become spaces and a long text is cut.
std::string oneLine(std::string_view text, std::size_t longest) {
    return Text::cut(Text::replaceAll(text, "\n", " "), longest);
}

std::string failure(std::string_view sentence) {
    return Runtime::report(false, "", sentence);
}

}  // namespace

std::string Page::describe(std::string_view bundleID, const ApplicationHosts& hosts) {
    return hosts.mainThread.run([&] { return describeOnMain(bundleID, hosts); });
}

std::string Page::press(std::string_view bundleID, std::string_view label, const ApplicationHosts& hosts) {
    return hosts.mainThread.run([&] { return pressOnMain(bundleID, label, hosts); });
}

std::string Page::type(std::string_view bundleID, std::string_view label, std::string_view text, const ApplicationHosts& hosts) {
    return hosts.mainThread.run([&] { return typeOnMain(bundleID, label, text, hosts); });
}

std::string Page::describeOnMain(std::string_view bundleID, const ApplicationHosts& hosts) {
    assert(hosts.mainThread.isCurrent() && "window reads run on the main thread");
    auto& host = hosts.accessibility;
    if (!host.trusted()) return failure(untrusted);
    const auto window = windowOf(bundleID, hosts);
    if (!window) return failure("There's no window to read.");
    std::vector<std::string> lines;
    if (const auto title = host.text(*window, "AXTitle"); title && !title->empty()) lines.push_back("Window: " + *title);
    int seen = 0;
    walk(host, *window, 0, seen, [&](const Node& node) {
        if (node.label.empty()) return;
        auto line = node.kind + " " + Text::quoted(oneLine(node.label, longestLabel));
        if (!node.value.empty() && Text::lower(node.value) != Text::lower(node.label))
            line.append(" ").append(Text::quoted(oneLine(node.value, longestValue)));
        lines.push_back(std::move(line));
    });
    if (lines.empty()) return failure("The page didn't expose any controls.");
    return Runtime::report(true, Text::join(lines, "\n"), "");
}

std::string Page::pressOnMain(std::string_view bundleID, std::string_view label, const ApplicationHosts& hosts) {
    assert(hosts.mainThread.isCurrent() && "window actions run on the main thread");
    const auto query = Text::trim(label);
    if (query.empty()) return failure("Say which control to press.");
    if (!hosts.accessibility.trusted()) return failure(untrusted);
    const auto found = find(bundleID, query, false, hosts);
    if (const auto* missed = std::get_if<Failure>(&found)) return failure(missed->sentence);
    const auto& node = std::get<Node>(found);
    if (!hosts.accessibility.press(node.element)) return failure("Couldn't press " + query + ".");
    return Runtime::report(true, "Pressed " + node.kind + " " + Text::quoted(node.label) + ".", "");
}

std::string Page::typeOnMain(std::string_view bundleID, std::string_view label, std::string_view text, const ApplicationHosts& hosts) {
    assert(hosts.mainThread.isCurrent() && "window actions run on the main thread");
    const auto query = Text::trim(label);
    if (query.empty()) return failure("Say which field to type in.");
    if (!hosts.accessibility.trusted()) return failure(untrusted);
    const auto found = find(bundleID, query, true, hosts);
    if (const auto* missed = std::get_if<Failure>(&found)) return failure(missed->sentence);
    const auto& node = std::get<Node>(found);
    // Some fields take a value without the focus, so a refused focus does not stop the typing.
    (void)hosts.accessibility.focus(node.element);
    if (!hosts.accessibility.setValue(node.element, text)) return failure("Couldn't type into " + query + ".");
    return Runtime::report(true, "Typed into " + Text::quoted(query) + ".", "");
}

}  // namespace kestrune
