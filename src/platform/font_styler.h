#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// The style a font is turned into: bold keeps the slant and italic keeps the weight, as a person
// pressing the Bold or Italic button expects; regular drops both.
enum class FontStyle { bold, regular, italic };

// Turns an installed font into another face of its own family.
class FontStyler {
public:
    virtual ~FontStyler() = default;
    // The PostScript name of the face that the font named `fontName` (exactly, as a PostScript,
    // full or family name) becomes with the style; that font's own PostScript name when its family
    // has no such face; `fontName` unchanged when no installed font has that name, since a
    // substitute would restyle the text into a font nobody chose. Never throws.
    virtual std::string styled(std::string_view fontName, FontStyle style) = 0;
};

// The fonts that fontconfig knows, listed once when the styler is made; the list never changes
// afterwards, so any thread may ask.
class SystemFontStyler final : public FontStyler {
public:
    SystemFontStyler();
    ~SystemFontStyler() override;
    SystemFontStyler(const SystemFontStyler&) = delete;
    SystemFontStyler& operator=(const SystemFontStyler&) = delete;

    std::string styled(std::string_view fontName, FontStyle style) override;

private:
    struct Library;
    std::unique_ptr<const Library> library_;  // null when fontconfig could not load its configuration
};

}  // namespace kestrune
