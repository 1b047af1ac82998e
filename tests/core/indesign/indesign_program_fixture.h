/*
 * Supplies one small InDesign document in two matching forms, the parsed model and the raw reply
 * text, so that tests can parse the one and compare it with the other. The two functions must be
 * changed together: a new item or bound in document() needs the same row in reply(). A helper also
 * turns an outcome into its failure text.
 */
#pragma once

#include <string>

#include "core/indesign/indesign_program_model.h"
#include "core/indesign/indesign_program_parse.h"

namespace kestrune::InDesignProgramFixture {

using InDesignProgram::Model;

// The failure's message, or "(succeeded)".
template <class T>
std::string failureOf(const InDesignProgram::Outcome<T>& outcome) {
    // get_if gives null when the outcome holds something other than a Failure.
    const auto* failure = std::get_if<InDesignProgram::Failure>(&outcome);
    return failure ? failure->message : "(succeeded)";
}

// A document of three spreads: one page, then two facing pages twice. Portrait images: 1001,
// 2001, 2003, 3002; the only landscape image is 3001 and 1002 is square; text frames 1003 and
// 2004; frame 2002 has no width and frame 3003 no height.
inline Model document() {
    // A page is given as id, word count and items; an item as id, kind, top, left, bottom, right,
    // word count and name. Item 1002 runs from 10 to 50 and from 20 to 60, so it is 40 by 40 and
    // square. The page's word count is a value of its own, not the sum of its items: page 101 has
    // 10 while its text frame has 12.
    return Model{{
        {Model::Page{101, 10,
                     {{1001, "image", 0, 0, 100, 50, 0, "Logo Main"},
                      {1002, "image", 10, 20, 50, 60, 0, ""},
                      {1003, "text", 0, 0, 20, 100, 12, "Intro"}}}},
        {Model::Page{201, 30, {{2001, "image", 0, 0, 80, 40, 0, "Portrait A"}, {2002, "frame", 0, 10, 30, 10, 0, "Rule"}}},
         Model::Page{202, 50, {{2003, "image", 0, 0, 90, 30, 0, "Portrait B"}, {2004, "text", 0, 0, 10, 40, 3, "Caption"}}}},
        {Model::Page{301, 7, {{3001, "image", 0, 0, 40, 80, 0, "Wide"}}},
         Model::Page{302, 9, {{3002, "image", 0, 0, 60, 20, 0, "Tall"}, {3003, "frame", 5, 0, 5, 40, 0, ""}}}},
    }};
}

// The read script's reply for the same document, numbers as AppleScript writes them.
inline std::string reply() {
    // The literals break after each \x1F so that digits or letters such as "f" that follow are not
    // taken into the hex escape. Bounds appear both as 0.0 and as 0, and both must read as the
    // same number. An item without a name still ends with a separator, which keeps its row at
    // twelve fields.
    return "PAGE\x1F" "1\x1F" "1\x1F" "101\x1F" "10\n"
           "ITEM\x1F" "1\x1F" "1\x1F" "101\x1F" "1001\x1F" "image\x1F" "0.0\x1F" "0.0\x1F" "100.0\x1F" "50.0\x1F" "0\x1F" "Logo Main\n"
           "ITEM\x1F" "1\x1F" "1\x1F" "101\x1F" "1002\x1F" "image\x1F" "10.0\x1F" "20.0\x1F" "50.0\x1F" "60.0\x1F" "0\x1F" "\n"
           "ITEM\x1F" "1\x1F" "1\x1F" "101\x1F" "1003\x1F" "text\x1F" "0\x1F" "0\x1F" "20\x1F" "100\x1F" "12\x1F" "Intro\n"
           "PAGE\x1F" "2\x1F" "1\x1F" "201\x1F" "30\n"
           "ITEM\x1F" "2\x1F" "1\x1F" "201\x1F" "2001\x1F" "image\x1F" "0\x1F" "0\x1F" "80\x1F" "40\x1F" "0\x1F" "Portrait A\n"
           "ITEM\x1F" "2\x1F" "1\x1F" "201\x1F" "2002\x1F" "frame\x1F" "0\x1F" "10\x1F" "30\x1F" "10\x1F" "0\x1F" "Rule\n"
           "PAGE\x1F" "2\x1F" "2\x1F" "202\x1F" "50\n"
           "ITEM\x1F" "2\x1F" "2\x1F" "202\x1F" "2003\x1F" "image\x1F" "0\x1F" "0\x1F" "90\x1F" "30\x1F" "0\x1F" "Portrait B\n"
           "ITEM\x1F" "2\x1F" "2\x1F" "202\x1F" "2004\x1F" "text\x1F" "0\x1F" "0\x1F" "10\x1F" "40\x1F" "3\x1F" "Caption\n"
           "PAGE\x1F" "3\x1F" "1\x1F" "301\x1F" "7\n"
           "ITEM\x1F" "3\x1F" "1\x1F" "301\x1F" "3001\x1F" "image\x1F" "0\x1F" "0\x1F" "40\x1F" "80\x1F" "0\x1F" "Wide\n"
           "PAGE\x1F" "3\x1F" "2\x1F" "302\x1F" "9\n"
           "ITEM\x1F" "3\x1F" "2\x1F" "302\x1F" "3002\x1F" "image\x1F" "0\x1F" "0\x1F" "60\x1F" "20\x1F" "0\x1F" "Tall\n"
           "ITEM\x1F" "3\x1F" "2\x1F" "302\x1F" "3003\x1F" "frame\x1F" "5\x1F" "0\x1F" "5\x1F" "40\x1F" "0\x1F" "\n";
}

}  // namespace kestrune::InDesignProgramFixture
