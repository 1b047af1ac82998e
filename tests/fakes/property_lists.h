#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// An XML property list holding `body` (such as "<dict>…</dict>") at its top level, under the
// document type line an application's Info.plist usually carries, or under `doctype` when given.
inline std::string xmlPropertyList(std::string_view body, std::string_view doctype = {}) {
    const std::string_view usual =
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(doctype.empty() ? usual : doctype) +
           "\n<plist version=\"1.0\">\n" + std::string(body) + "\n</plist>\n";
}

// A binary property list whose dictionary maps "CFBundleIdentifier" to "com.example.Pages" and
// "CFBundleName" to "Pages", as a bundle may ship its Info.plist.
inline std::string binaryPropertyList() {
    static constexpr char bytes[] =
        "bplist00\xd2\x01\x02\x03\x04_\x10\x12" "CFBundleIdentifier\\CFBundleName_\x10\x11" "com.example.PagesUPages"
        "\x08\x0d\x22\x2f\x43\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x49";
    return std::string(bytes, sizeof bytes - 1);
}

}  // namespace kestrune
