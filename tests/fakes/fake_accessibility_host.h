#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility_host.h"

namespace kestrune {

// Windows as the test builds them: a tree of elements with text attributes, one focused window per
// process. Records every call, each press, focus and value set, and the messaging limits asked for.
// Trusted unless the test says otherwise.
class FakeAccessibilityHost final : public AccessibilityHost {
public:
    struct Element {
        std::map<std::string, std::string> attributes;  // "AXRole", "AXTitle", … (text values only)
        std::vector<std::shared_ptr<Element>> children;
        bool refuses = false;                           // press, focus and setValue fail on it

        // Adds a child with these attributes and answers it, so trees read as they nest.
        std::shared_ptr<Element> add(std::map<std::string, std::string> childAttributes) {
            children.push_back(std::make_shared<Element>());
            children.back()->attributes = std::move(childAttributes);
            return children.back();
        }
    };
    using Node = std::shared_ptr<const Element>;

    void trust(bool trusted) {
        std::lock_guard guard(lock_);
        trusted_ = trusted;
    }
    // Makes a new element the focused window of the process and answers it.
    std::shared_ptr<Element> window(int pid, std::map<std::string, std::string> attributes = {}) {
        auto made = std::make_shared<Element>();
        made->attributes = std::move(attributes);
        std::lock_guard guard(lock_);
        windows_[pid] = made;
        return made;
    }

    bool trusted() override {
        std::lock_guard guard(lock_);
        ++calls_;
        return trusted_;
    }
    std::optional<AccessibilityElement> focusedWindow(int pid, std::chrono::milliseconds messagingLimit) override {
        std::lock_guard guard(lock_);
        ++calls_;
        limits_.push_back(messagingLimit);
        const auto found = windows_.find(pid);
        if (found == windows_.end()) return std::nullopt;
        return AccessibilityElement(found->second);
    }
    std::optional<std::string> text(const AccessibilityElement& element, std::string_view attribute) override {
        std::lock_guard guard(lock_);
        ++calls_;
        const auto& attributes = of(element)->attributes;
        const auto found = attributes.find(std::string(attribute));
        if (found == attributes.end()) return std::nullopt;
        return found->second;
    }
    std::vector<AccessibilityElement> children(const AccessibilityElement& element) override {
        std::lock_guard guard(lock_);
        ++calls_;
        ++childReads_;
        return {of(element)->children.begin(), of(element)->children.end()};
    }
    bool press(const AccessibilityElement& element) override {
        std::lock_guard guard(lock_);
        ++calls_;
        pressed_.push_back(of(element));
        return !of(element)->refuses;
    }
    bool focus(const AccessibilityElement& element) override {
        std::lock_guard guard(lock_);
        ++calls_;
        focused_.push_back(of(element));
        return !of(element)->refuses;
    }
    bool setValue(const AccessibilityElement& element, std::string_view text) override {
        std::lock_guard guard(lock_);
        ++calls_;
        valuesSet_.emplace_back(of(element), std::string(text));
        return !of(element)->refuses;
    }

    std::size_t calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::size_t childReads() const {
        std::lock_guard guard(lock_);
        return childReads_;
    }
    std::vector<std::chrono::milliseconds> limits() const {
        std::lock_guard guard(lock_);
        return limits_;
    }
    std::vector<Node> pressed() const {
        std::lock_guard guard(lock_);
        return pressed_;
    }
    std::vector<Node> focused() const {
        std::lock_guard guard(lock_);
        return focused_;
    }
    std::vector<std::pair<Node, std::string>> valuesSet() const {
        std::lock_guard guard(lock_);
        return valuesSet_;
    }

private:
    // Every element this host hands out is one of its own, so the reference converts back.
    static Node of(const AccessibilityElement& element) { return std::static_pointer_cast<const Element>(element); }

    mutable std::mutex lock_;
    bool trusted_ = true;
    std::map<int, std::shared_ptr<Element>> windows_;
    std::size_t calls_ = 0;
    std::size_t childReads_ = 0;
    std::vector<std::chrono::milliseconds> limits_;
    std::vector<Node> pressed_;
    std::vector<Node> focused_;
    std::vector<std::pair<Node, std::string>> valuesSet_;
};

}  // namespace kestrune
