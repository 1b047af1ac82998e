#include "core/indesign/indesign_program_model.h"

#include "platform/decimal.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {
namespace {

using namespace InDesignProgram;

// InDesign holds at most 9,999 pages in a document, so no reply of a real document names more
// spreads or pages. A row that would grow the model past this is skipped instead of filling
// memory with empty spreads and pages.
constexpr std::int64_t largestDocument = 10'000;

// Whether `index` is a position in a list of `size` elements.
bool within(std::int64_t index, std::size_t size) {
    return index >= 0 && static_cast<std::uint64_t>(index) < size;
}

}  // namespace

const std::vector<Model::Page>* InDesignProgram::spreadAt(const Model& model, std::int64_t index) {
    return within(index, model.spreads.size()) ? &model.spreads[static_cast<std::size_t>(index)] : nullptr;
}

const Model::Page* InDesignProgram::pageAt(const Model& model, const Ref& ref) {
    const auto* spread = spreadAt(model, ref.spread);
    if (!spread || !within(ref.page, spread->size())) return nullptr;
    return &(*spread)[static_cast<std::size_t>(ref.page)];
}

const Model::Item* InDesignProgram::itemAt(const Model& model, const Ref& ref) {
    const Model::Page* page = pageAt(model, ref);
    if (!page || !within(ref.item, page->items.size())) return nullptr;
    return &page->items[static_cast<std::size_t>(ref.item)];
}

InDesignProgram::Model InDesignProgram::model(std::string_view reply) {
    Model read;
    std::int64_t pages = 0;  // in every spread, the filler pages among them
    for (const auto line : Text::lines(reply)) {
        const auto fields = Text::split(line, "\x1F", true);
        if (fields.size() < 5) continue;
        const auto spreadNumber = Decimal::parse(fields[1]);
        const auto pageNumber = Decimal::parse(fields[2]);
        if (!spreadNumber || !pageNumber || *spreadNumber < 1 || *pageNumber < 1) continue;
        if (*spreadNumber > largestDocument || *pageNumber > largestDocument) continue;
        if (read.spreads.size() < static_cast<std::size_t>(*spreadNumber)) read.spreads.resize(static_cast<std::size_t>(*spreadNumber));
        auto& spread = read.spreads[static_cast<std::size_t>(*spreadNumber - 1)];
        const auto missing = std::max<std::int64_t>(0, *pageNumber - static_cast<std::int64_t>(spread.size()));
        const auto index = static_cast<std::size_t>(*pageNumber - 1);

        if (fields[0] == "PAGE") {
            const auto id = Decimal::parse(fields[3]);
            const auto words = Decimal::parse(fields[4]);
            if (!id || !words || pages + missing > largestDocument) continue;
            spread.resize(spread.size() + static_cast<std::size_t>(missing));
            pages += missing;
            // The page's row comes before its items' rows, so it starts the page afresh.
            spread[index] = Model::Page{*id, *words, {}};
        } else if (fields[0] == "ITEM" && fields.size() >= 12) {
            const auto pageID = Decimal::parse(fields[3]);
            const auto itemID = Decimal::parse(fields[4]);
            if (!pageID || !itemID || pages + missing > largestDocument) continue;
            spread.resize(spread.size() + static_cast<std::size_t>(missing), Model::Page{*pageID, 0, {}});
            pages += missing;
            const auto bound = [&fields](std::size_t at) { return Decimal::finiteNumber(fields[at]).value_or(0); };
            spread[index].items.push_back(Model::Item{*itemID, fields[5], bound(6), bound(7), bound(8), bound(9),
                                                      Decimal::parse(fields[10]).value_or(0), fields[11]});
        }
    }
    return read;
}

}  // namespace kestrune
