#include "core/access/dictionary_model.h"

#include "core/access/request_topics.h"

#include <string_view>

namespace kestrune {

SoftwareBrief::DictionaryModel::DictionaryModel(std::vector<ScriptClass> classes, std::vector<ScriptProperty> index)
    : classes_(std::move(classes)), index_(std::move(index)) {
    // A large dictionary repeats its property names class after class: each text is split once.
    // The keys view the texts held by classes_ and index_, which stay where they are.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    const auto nameOf = [&](const std::string& text) {
        const auto [found, added] = numbers.try_emplace(text, static_cast<std::uint32_t>(names_.size()));
        if (added) {
            Name name{.words = {}, .noise = noise(text)};
            for (auto& word : terms(text)) name.words.push_back(words_.try_emplace(std::move(word), static_cast<std::uint32_t>(words_.size())).first->second);
            names_.push_back(std::move(name));
        }
        return found->second;
    };
    classNames_.reserve(classes_.size());
    for (const auto& scriptClass : classes_) {
        classNames_.push_back({.name = nameOf(scriptClass.name), .plural = nameOf(scriptClass.plural), .firstProperty = propertyNames_.size()});
        for (const auto& property : scriptClass.properties) propertyNames_.push_back(nameOf(property.name));
    }
    indexNames_.reserve(index_.size());
    for (const auto& property : index_) indexNames_.push_back(nameOf(property.name));
}

std::optional<std::uint32_t> SoftwareBrief::DictionaryModel::word(const std::string& text) const {
    const auto found = words_.find(text);
    if (found == words_.end()) return std::nullopt;
    return found->second;
}

}  // namespace kestrune
