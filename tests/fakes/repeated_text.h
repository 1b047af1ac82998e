#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A text made of `times` copies of `piece`: long inputs of a known length in characters.
inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}
