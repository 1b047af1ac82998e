#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::InDesignProgram {

// A position in a Model: the spread's index, the page's index within the spread and the item's
// index within the page, each from 0. A whole page has item -1; a whole spread has page 0 and item -1.
struct Ref {
    std::int64_t spread = 0;
    std::int64_t page = 0;
    std::int64_t item = 0;
    bool operator==(const Ref&) const = default;
};

// A snapshot of the open document: its spreads in order, each a list of pages in order. The
// positions in these lists are the indices a Ref holds.
struct Model {
    struct Item {
        std::int64_t id = 0;  // the page item's InDesign id
        std::string kind;     // "image" (holds a graphic), "text" (holds words) or "frame"
        double top = 0;       // geometric bounds in the document's ruler units; y grows downwards
        double left = 0;
        double bottom = 0;
        double right = 0;
        std::int64_t words = 0;  // 0 for images
        std::string name;        // empty when the item has none
        double width() const { return right - left; }
        double height() const { return bottom - top; }
        bool portrait() const { return width() < height(); }   // a square item is neither
        bool landscape() const { return height() < width(); }
        bool operator==(const Item&) const = default;
    };
    struct Page {
        std::int64_t id = 0;     // the page's InDesign id, unique in the document
        std::int64_t words = 0;  // the words in the page's text frames
        std::vector<Item> items;  // in the order InDesign lists them
        bool operator==(const Page&) const = default;
    };
    std::vector<std::vector<Page>> spreads;
    bool operator==(const Model&) const = default;
};

// The pages of the spread at `index`, or none when the model has no such spread.
const std::vector<Model::Page>* spreadAt(const Model& model, std::int64_t index);
// The page a reference names, or none when the model has no such page.
const Model::Page* pageAt(const Model& model, const Ref& ref);
// The page item a reference names, or none when it names a whole page or spread or nothing.
const Model::Item* itemAt(const Model& model, const Ref& ref);

// The model of the document-reading script's reply: one PAGE or ITEM row per line, fields apart by
// the unit separator. Rows it cannot read are skipped, and so are rows that would grow the model
// past the size of any InDesign document; never fails.
Model model(std::string_view reply);

}  // namespace kestrune::InDesignProgram
