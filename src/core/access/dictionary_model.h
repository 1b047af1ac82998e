#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/access/script_dictionary.h"

namespace kestrune::SoftwareBrief {

// A dictionary's classes and property index with the words of every class, plural and property
// name worked out once, when the model is built. Matching a request reads every name of the
// dictionary; lower-casing and splitting each of them again for every request cost as much as
// parsing the whole dictionary. Each distinct name and each distinct word gets a number, so a
// request is matched by marking the numbers of the words it names and scoring each name once.
class DictionaryModel {
public:
    // One distinct name text: its words as the model's numbers of them, and whether it marks a
    // setting rather than content (noise()).
    struct Name {
        std::vector<std::uint32_t> words;
        bool noise = false;
    };

    DictionaryModel() = default;
    DictionaryModel(std::vector<ScriptClass> classes, std::vector<ScriptProperty> index);

    const std::vector<ScriptClass>& classes() const { return classes_; }
    const std::vector<ScriptProperty>& index() const { return index_; }
    // Every distinct name of the classes and the index, by number; equal texts share one.
    const std::vector<Name>& names() const { return names_; }
    // The numbers of the names of the class at `classAt` in classes(): its own, its plural's
    // (the empty text when it has none) and its properties'.
    std::uint32_t className(std::size_t classAt) const { return classNames_[classAt].name; }
    std::uint32_t pluralName(std::size_t classAt) const { return classNames_[classAt].plural; }
    std::uint32_t propertyName(std::size_t classAt, std::size_t propertyAt) const {
        return propertyNames_[classNames_[classAt].firstProperty + propertyAt];
    }
    // The number of the name of the property at `at` in index().
    std::uint32_t indexName(std::size_t at) const { return indexNames_[at]; }

    // How many distinct words the names hold, and the number of one of them; none for a word
    // that no name holds.
    std::size_t wordCount() const { return words_.size(); }
    std::optional<std::uint32_t> word(const std::string& text) const;

private:
    struct ClassNames {
        std::uint32_t name = 0, plural = 0;
        std::size_t firstProperty = 0;  // where the class's properties begin in propertyNames_
    };
    std::vector<ScriptClass> classes_;
    std::vector<ScriptProperty> index_;
    std::vector<Name> names_;
    std::vector<ClassNames> classNames_;  // one per class, in the same order
    // The names of every class's properties, class after class: one array, since ranking a
    // request walks all of them.
    std::vector<std::uint32_t> propertyNames_;
    std::vector<std::uint32_t> indexNames_;
    std::unordered_map<std::string, std::uint32_t> words_;
};

}  // namespace kestrune::SoftwareBrief
