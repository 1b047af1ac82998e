#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/font_styler.h"

namespace kestrune {

// Fonts as a table the test fills: a font name and a style give the face's name. A name the
// table does not hold with that style is a font nobody installed, and comes back unchanged.
class FakeFontStyler final : public FontStyler {
public:
    void face(std::string fontName, FontStyle style, std::string styledName) {
        std::lock_guard guard(lock_);
        table_[{std::move(fontName), style}] = std::move(styledName);
    }

    std::string styled(std::string_view fontName, FontStyle style) override {
        std::lock_guard guard(lock_);
        const auto found = table_.find({std::string(fontName), style});
        return found == table_.end() ? std::string(fontName) : found->second;
    }

private:
    std::mutex lock_;
    std::map<std::pair<std::string, FontStyle>, std::string> table_;
};

}  // namespace kestrune
