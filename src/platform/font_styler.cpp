#include "platform/font_styler.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kestrune {

namespace {

// One installed face, with the names it answers to and where it sits in its family.
struct Face {
    std::string postScriptName;
    std::vector<std::string> fullNames;
    std::vector<std::string> families;  // the first is the family the face belongs to
    double weight = FC_WEIGHT_REGULAR;
    double slant = FC_SLANT_ROMAN;
    double width = FC_WIDTH_NORMAL;
};

std::vector<std::string> texts(FcPattern* pattern, const char* object) {
    std::vector<std::string> found;
    FcChar8* value = nullptr;
    for (int index = 0; FcPatternGetString(pattern, object, index, &value) == FcResultMatch; ++index)
        found.emplace_back(reinterpret_cast<const char*>(value));
    return found;
}

std::optional<double> number(FcPattern* pattern, const char* object) {
    double value = 0;
    if (FcPatternGetDouble(pattern, object, 0, &value) != FcResultMatch) return std::nullopt;
    return value;
}

// The face of a pattern; none for a variable font's pattern, whose weight is a range (its named
// instances are listed as faces of their own), and for a face without a PostScript name to answer.
std::optional<Face> faceOf(FcPattern* pattern) {
    FcBool variable = FcFalse;
    if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) return std::nullopt;
    const auto postScript = texts(pattern, FC_POSTSCRIPT_NAME);
    const auto families = texts(pattern, FC_FAMILY);
    if (postScript.empty() || postScript.front().empty() || families.empty()) return std::nullopt;
    Face face{postScript.front(), texts(pattern, FC_FULLNAME), families};
    face.weight = number(pattern, FC_WEIGHT).value_or(FC_WEIGHT_REGULAR);
    face.slant = number(pattern, FC_SLANT).value_or(FC_SLANT_ROMAN);
    face.width = number(pattern, FC_WIDTH).value_or(FC_WIDTH_NORMAL);
    return face;
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isBold(const Face& face) {
    return face.weight >= FC_WEIGHT_DEMIBOLD;
}

// Italic and oblique faces both count as slanted.
bool isSlanted(const Face& face) {
    return face.slant > FC_SLANT_ROMAN;
}

// Among the faces that pass `eligible`, the first one nearest by `distance` (a tuple, compared in order).
template <class Eligible, class Distance>
const Face* nearest(const std::vector<Face>& faces, Eligible eligible, Distance distance) {
    const Face* best = nullptr;
    for (const auto& face : faces)
        if (eligible(face) && (!best || distance(face) < distance(*best))) best = &face;
    return best;
}

// The face a name means: a PostScript name first, then a full name, then a family name, whose
// upright face of normal weight and width stands for it. Exact, case-sensitive names only.
const Face* named(const std::vector<Face>& faces, std::string_view name) {
    for (const auto& face : faces)
        if (face.postScriptName == name) return &face;
    for (const auto& face : faces)
        if (holds(face.fullNames, name)) return &face;
    return nearest(
        faces, [name](const Face& face) { return holds(face.families, name); },
        [](const Face& face) {
            return std::make_tuple(std::fabs(face.width - FC_WIDTH_NORMAL), std::fabs(face.slant - FC_SLANT_ROMAN),
                                   std::fabs(face.weight - FC_WEIGHT_REGULAR));
        });
}

}  // namespace

struct SystemFontStyler::Library {
    std::vector<Face> faces;  // in fontconfig's order, which breaks ties
};

SystemFontStyler::SystemFontStyler() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;  // no configuration: no font is known, and every name stays as it is
    auto library = std::make_unique<Library>();
    for (const auto set : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* fonts = FcConfigGetFonts(config, set);
        if (!fonts) continue;
        for (int index = 0; index < fonts->nfont; ++index)
            if (auto face = faceOf(fonts->fonts[index])) library->faces.push_back(std::move(*face));
    }
    FcConfigDestroy(config);
    library_ = std::move(library);
}

SystemFontStyler::~SystemFontStyler() = default;

std::string SystemFontStyler::styled(std::string_view fontName, FontStyle style) {
    if (!library_) return std::string(fontName);
    const Face* source = named(library_->faces, fontName);
    if (!source) return std::string(fontName);

    // Bold keeps the slant and a weight that is already bold; italic keeps the weight; regular
    // gives an upright face and brings only a bold weight back to regular, so a light face stays light.
    const bool bold = style == FontStyle::bold || (style == FontStyle::italic && isBold(*source));
    const bool slanted = style == FontStyle::italic || (style == FontStyle::bold && isSlanted(*source));
    double weight = source->weight;
    if (style == FontStyle::bold && !isBold(*source)) weight = FC_WEIGHT_BOLD;
    if (style == FontStyle::regular && isBold(*source)) weight = FC_WEIGHT_REGULAR;
    const auto& family = source->families.front();
    const Face* target = nearest(
        library_->faces,
        [&](const Face& face) { return holds(face.families, family) && isBold(face) == bold && isSlanted(face) == slanted; },
        [&](const Face& face) {
            return std::make_tuple(std::fabs(face.width - source->width), std::fabs(face.weight - weight),
                                   std::fabs(face.slant - (slanted ? FC_SLANT_ITALIC : FC_SLANT_ROMAN)));
        });
    return (target ? target : source)->postScriptName;
}

}  // namespace kestrune
