/*
 * Exercises SiteFiles on real files in a temporary folder: turning a request path into a reply,
 * finding the site folder and the disk image, and streaming that image in pieces. The folders to
 * search are passed in as Places or as a site root, so the tests decide what can be found. Several
 * tests add files step by step, and each expectation depends on the files put in place before it.
 */
#include "service/site_files.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "service/http_reply.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a test can name a deep path in one call.
void put(const fs::path& file, std::string_view bytes) {
    Files::ensureFolder(file.parent_path());
    Files::writeAtomically(file, bytes);
}

class SiteFilesTest : public testing::Test {
protected:
    SiteFilesTest() {
        put(site / "index.html", "<h1>Home</h1>");
        put(site / "docs" / "index.html", "<h1>Docs</h1>");
        put(site / "docs" / "guide.css", "body{}");
        // Needs a file system that tells upper from lower case. On one that does not, this write
        // would replace the home page above.
        put(site / "INDEX.HTML", "upper");
        put(site / "notes.txt", "plain");
        put(site / "old.htm", "old");
        // A real file inside the site, so its refusal below comes from the two dots in its name
        // and not from its absence.
        put(site / "a..b.html", "dots");
        // The name holds the three characters "%20" literally. Serving it shows that the path is
        // used without decoding.
        put(site / "with%20space.html", "percent");
        put(home.root() / "secret.html", "secret");
        // "site-old" begins with the same letters as "site". A check that compared the two paths
        // as plain text would take this file for part of the site.
        put(home.root() / "site-old" / "secret.html", "sibling secret");
    }

    TempDataHome home;
    // Declared after home because its value is computed from it.
    const fs::path site = home.root() / "site";
};

// A path that ends in a slash gets that folder's index.html, extra leading slashes are dropped,
// and an extension without a known type is still served, as plain bytes.
TEST_F(SiteFilesTest, ServesFilesWithTheirContentTypes) {
    const std::optional<fs::path> root = site;
    struct Case { std::string_view path; std::string_view type, body; };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "<h1>Home</h1>"},
        {"//index.html", "text/html; charset=utf-8", "<h1>Home</h1>"},
        {"/docs/", "text/html; charset=utf-8", "<h1>Docs</h1>"},
        {"/docs/guide.css", "text/css; charset=utf-8", "body{}"},
        {"/INDEX.HTML", "text/html; charset=utf-8", "upper"},
        {"/notes.txt", "application/octet-stream", "plain"},
        {"/old.htm", "application/octet-stream", "old"},
        {"/with%20space.html", "text/html; charset=utf-8", "percent"},
        {"/docs/./guide.css", "text/css; charset=utf-8", "body{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(SiteFiles::siteFile(root, c.path), HttpReply::httpBytes(200, c.type, c.body));
    }
}

TEST_F(SiteFilesTest, ServesNothingOutsideTheSiteOrForFolders) {
    const std::optional<fs::path> root = site;
    fs::create_symlink(home.root() / "secret.html", site / "link.html");
    fs::create_symlink(home.root(), site / "up");
    fs::create_symlink(home.root() / "site-old" / "secret.html", site / "sibling.html");
    // Opening a named pipe to read normally blocks until someone writes to it. The file must be
    // recognized as not regular before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo((site / "pipe.html").c_str(), 0600), 0);
    // "/docs" names a folder and gets nothing, although "/docs/" serves its index. The links have
    // harmless names inside the site, so they can be refused only by looking at where they lead.
    for (const std::string_view path : {"/docs", "/a..b.html", "/../secret.html", "/docs/../../secret.html", "/missing.html", "/link.html",
                                        "/up/secret.html", "/sibling.html", "/pipe.html"}) {
        SCOPED_TRACE(std::string(path));
        EXPECT_FALSE(SiteFiles::siteFile(root, path));
    }
    // The explicit length of 16 counts 11 characters, the null byte and ".png". Without it the
    // view would end at the null byte and name the existing "/index.html".
    EXPECT_FALSE(SiteFiles::siteFile(root, std::string_view("/index.html\0.png", 16)));
    EXPECT_FALSE(SiteFiles::siteFile(std::nullopt, "/"));

    // A link that stays within the site serves its target.
    fs::create_symlink(site / "docs" / "guide.css", site / "style.css");
    EXPECT_EQ(SiteFiles::siteFile(root, "/style.css"), HttpReply::httpBytes(200, "text/css; charset=utf-8", "body{}"));
    // A site folder reached through a link is still the site.
    fs::create_symlink(site, home.root() / "site-link");
    // The root has to be resolved as the file is. A resolved file compared with the unresolved
    // link would seem to lie outside the site.
    EXPECT_EQ(SiteFiles::siteFile(home.root() / "site-link", "/notes.txt"), HttpReply::httpBytes(200, "application/octet-stream", "plain"));
}

// Extensions come without their dot. "htm" is not treated as "html"; like an empty extension, it
// falls back to plain bytes.
TEST(SiteFilesMimeTest, MapsExtensionsIgnoringCase) {
    struct Case { std::string_view extension, type; };
    const Case cases[] = {
        {"html", "text/html; charset=utf-8"}, {"CSS", "text/css; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"json", "application/json"},         {"png", "image/png"},               {"jpg", "image/jpeg"},
        {"JPEG", "image/jpeg"},               {"svg", "image/svg+xml"},           {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},              {"htm", "application/octet-stream"}, {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(SiteFiles::mime(c.extension), c.type) << c.extension;
}

TEST(SiteFilesRootTest, SearchesTheWorkingFolderThenTheProgramAndItsParents) {
    TempDataHome home;
    const auto working = home.root() / "work";
    // Counting up from "bin", "h" is the first folder above it, "b" the seventh and "a" the
    // eighth. The search stops at "b".
    const auto program = home.root() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "bin";
    Files::ensureFolder(working);
    Files::ensureFolder(program);
    const SiteFiles::Places places{working, program};

    EXPECT_FALSE(SiteFiles::siteRoot(places, std::nullopt));
    // A folder given explicitly is returned as it stands, even though this one does not exist.
    EXPECT_EQ(SiteFiles::siteRoot(places, home.root() / "anywhere"), home.root() / "anywhere");  // unchecked

    put(home.root() / "a" / "site" / "index.html", "too far");  // the program's folder and 7 above it only
    EXPECT_FALSE(SiteFiles::siteRoot(places, std::nullopt));
    // From here on each new site ranks higher than those already present, so the order of these
    // steps is what proves the ranking: an ancestor, then the program's own folder, then the
    // working folder.
    put(home.root() / "a" / "b" / "site" / "index.html", "seventh above");
    EXPECT_EQ(SiteFiles::siteRoot(places, std::nullopt), home.root() / "a" / "b" / "site");
    put(program / "site" / "index.html", "beside");
    EXPECT_EQ(SiteFiles::siteRoot(places, std::nullopt), program / "site");
    Files::ensureFolder(working / "site");  // without index.html it is skipped
    EXPECT_EQ(SiteFiles::siteRoot(places, std::nullopt), program / "site");
    put(working / "site" / "index.html", "working");
    EXPECT_EQ(SiteFiles::siteRoot(places, std::nullopt), working / "site");
}

// A relative first argument is taken from the working folder and its last part dropped, so
// "build/kestrune-cloud" gives "build" there. Without an argument, or with an empty one, the
// working folder serves for both.
TEST(SiteFilesPlacesTest, ProgramFolderFollowsTheFirstArgument) {
    const auto working = fs::current_path();
    EXPECT_EQ(SiteFiles::Places::current(std::nullopt).programFolder, working);
    EXPECT_EQ(SiteFiles::Places::current("").programFolder, working);
    EXPECT_EQ(SiteFiles::Places::current("build/kestrune-cloud").programFolder, working / "build");
    EXPECT_EQ(SiteFiles::Places::current("/opt/kestrune/bin/kestrune-cloud").programFolder, fs::path("/opt/kestrune/bin"));
    EXPECT_EQ(SiteFiles::Places::current("kestrune-cloud").workingFolder, working);
}

TEST(SiteFilesDownloadTest, OffersTheFirstImageByFolderThenName) {
    TempDataHome home;
    const auto working = home.root() / "work";
    // Counting up from "bin", "p6" is the first folder above it, "p2" the fifth and "p1" the
    // sixth, one beyond the search.
    const auto program = home.root() / "p1" / "p2" / "p3" / "p4" / "p5" / "p6" / "bin";
    Files::ensureFolder(working);
    Files::ensureFolder(program);
    const SiteFiles::Places places{working, program};

    EXPECT_FALSE(SiteFiles::diskImage(places));
    put(home.root() / "p1" / "dist" / "Kestrune-darwin-universal.dmg", "too far");  // the program's folder and 5 above it only
    EXPECT_FALSE(SiteFiles::diskImage(places));
    put(home.root() / "p1" / "p2" / "dist" / "Kestrune-darwin-x86_64.dmg", "intel");
    EXPECT_EQ(SiteFiles::diskImage(places), home.root() / "p1" / "p2" / "dist" / "Kestrune-darwin-x86_64.dmg");
    put(working / "dist" / "Kestrune-darwin-x86_64.dmg", "intel");
    // Within one folder the order is universal, then arm64, then x86_64, whichever file was
    // written first.
    put(working / "dist" / "Kestrune-darwin-arm64.dmg", "arm");
    EXPECT_EQ(SiteFiles::diskImage(places), working / "dist" / "Kestrune-darwin-arm64.dmg");
    put(working / "dist" / "Kestrune-darwin-universal.dmg", "both");
    EXPECT_EQ(SiteFiles::diskImage(places), working / "dist" / "Kestrune-darwin-universal.dmg");
}

TEST(SiteFilesDownloadTest, StreamsTheImageAfterItsHeaders) {
    TempDataHome home;
    const SiteFiles::Places places{home.root(), home.root()};
    const auto notBuilt = HttpReply::http(404, {{"error", "The Mac download isn't built yet."}});

    auto none = SiteFiles::download(places);
    // Without an image the head is a complete 404 reply with its body, so it can be sent with
    // nothing after it.
    EXPECT_EQ(none.head, notBuilt);
    EXPECT_FALSE(none.image);

    std::string image;
    // At 300,000 bytes the image needs at least five pieces of 64 KiB. As 65,536 is not a multiple
    // of 26, neighbouring full pieces start at different letters, and two in the wrong order would
    // show in the comparison.
    for (int i = 0; i < 300'000; ++i) image += static_cast<char>('a' + i % 26);
    put(home.root() / "dist" / "Kestrune-darwin-arm64.dmg", image);
    auto download = SiteFiles::download(places);
    EXPECT_EQ(download.head,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: application/x-apple-diskimage\r\n"
              "Content-Disposition: attachment; filename=\"Kestrune-darwin-arm64.dmg\"\r\n"
              "Content-Length: 300000\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Connection: close\r\n"
              "\r\n");
    // Stops the test here if there is no image, since the loop below goes through it.
    ASSERT_TRUE(download.image);
    std::string body;
    // An empty piece marks the end of the image.
    for (std::string piece = download.image->next(); !piece.empty(); piece = download.image->next()) {
        EXPECT_LE(piece.size(), 64u * 1024u);
        body += piece;
    }
    EXPECT_EQ(body, image);

    // An image that cannot be read is not built as far as the client is concerned.
    fs::remove(home.root() / "dist" / "Kestrune-darwin-arm64.dmg");
    // A folder under an image's name exists but cannot be read as a file. The readable image is
    // removed first, so nothing else can be offered.
    Files::ensureFolder(home.root() / "dist" / "Kestrune-darwin-universal.dmg");
    auto folder = SiteFiles::download(places);
    EXPECT_EQ(folder.head, notBuilt);
    EXPECT_FALSE(folder.image);
}

}  // namespace
}  // namespace kestrune
