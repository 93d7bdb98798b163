// The custom scheme's serving rule, its responder and the page overlay, on
// a real folder tree with links that point out of it.

#include "uiframework/page_overlay.h"
#include "uiframework/resource_scheme.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <map>

namespace ZELK::UI {
namespace {

namespace fs = std::filesystem;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Fixture that builds a served root at dir/resources/html. The root holds typed files, a name with
// a blank and a folder named like a stylesheet. Two files sit outside the root, and two links
// inside the root point at them: one to a single file and one to a whole folder. Every test reads
// the served folder through root().
class ResourceSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(root() / "css/main.css", "body{}");
        writeFile(root() / "js/app.js", "var a;");
        writeFile(root() / "img/a.png", "PNG");
        writeFile(root() / "data.json", "{}");
        writeFile(root() / "my file.png", "SPACE");
        // These two files lie outside root(). Because the root sits two levels below dir, the
        // address resources/../../outside.html would name dir/outside.html, which is exactly this
        // file.
        writeFile(dir / "outside/secret.html", "SECRET");
        writeFile(dir / "outside.html", "SECRET");
        // A directory whose name carries a served extension. It lets the responder and readPage be
        // checked not to treat a folder as a file: the responder answers 404 and readPage finds no
        // page.
        fs::create_directories(root() / "folder.css");
        // These links live inside the root, but their targets lie outside it. Their addresses pass
        // every textual check, yet the cases expect Outside, so the check has to follow links
        // rather than only compare path text.
        fs::create_symlink(dir / "outside/secret.html", root() / "evil.html");
        fs::create_directory_symlink(dir / "outside", root() / "out");
    }
    // Recomputed from dir on each call. Every expected file path in the tests is built from it.
    fs::path root() const { return dir / "resources/html"; }

    TempDir dir{"scheme"};
};

// Table-driven check of locateResource. Each address maps to one refusal. Only when the refusal is
// None are the relative path, the joined file and the MIME type compared.
TEST_F(ResourceSchemeTest, AddressesMapOntoFilesBelowTheFolderOnly) {
    using R = ResourceRefusal;
    // For refused cases, relative and mime stay empty, because the loop stops after comparing the
    // refusal.
    struct Case {
        const char* url;
        ResourceRefusal refusal;
        const char* relative;  // when served
        const char* mime;
    };
    // The served rows show several rules: query and fragment are dropped before the extension is
    // read (page.html?x.css is text/html), %20 is decoded, and scheme and host match without
    // letter case. Page.html, x.tiff, i.svg and f.woff2 are not on disk, so locateResource does
    // not check that a file exists. The refused rows cover other hosts, a port, user info, https,
    // the form without //, escaped dot segments, NUL and backslash escapes, a bad escape, folders,
    // links out, and unlisted or upper-case extensions.
    const Case cases[] = {
        {"zelksdkcustomscheme://resources/css/main.css", R::None, "css/main.css", "text/css"},
        {"zelksdkcustomscheme://resources/js/app.js?v=2", R::None, "js/app.js", "application/x-javascript"},
        {"zelksdkcustomscheme://resources/js/app.js#top", R::None, "js/app.js", "application/x-javascript"},
        {"zelksdkcustomscheme://resources/data.json", R::None, "data.json", "application/json"},
        {"zelksdkcustomscheme://resources/page.html?x.css", R::None, "page.html", "text/html"},
        {"zelksdkcustomscheme://resources/my%20file.png", R::None, "my file.png", "image/png"},
        {"zelksdkcustomscheme://resources/x.tiff", R::None, "x.tiff", "image/tiff"},
        {"zelksdkcustomscheme://resources/i.svg", R::None, "i.svg", "image/svg+xml"},
        {"zelksdkcustomscheme://resources/f.woff2", R::None, "f.woff2", "font/woff2"},
        {"ZelkSdkCustomScheme://RESOURCES/img/a.png", R::None, "img/a.png", "image/png"},
        {"http://zelksdkcustomscheme.local/img/a.png", R::None, "img/a.png", "image/png"},
        // The old rule deleted every "resources": these stay names inside.
        {"zelksdkcustomscheme://resources/resources/a.png", R::None, "resources/a.png", "image/png"},
        {"zelksdkcustomscheme://resources/.resources./.resources./x.html", R::None, ".resources./.resources./x.html",
         "text/html"},
        {"zelksdkcustomscheme://other/css/main.css", R::NotResourceAddress, "", ""},
        {"zelksdkcustomscheme://resources:80/css/main.css", R::NotResourceAddress, "", ""},
        {"zelksdkcustomscheme://x@resources/css/main.css", R::NotResourceAddress, "", ""},
        {"http://zelksdkcustomscheme.local.evil.test/a.png", R::NotResourceAddress, "", ""},
        {"https://zelksdkcustomscheme.local/a.png", R::NotResourceAddress, "", ""},
        {"file:///etc/passwd", R::NotResourceAddress, "", ""},
        {"zelksdkcustomscheme:resources/a.png", R::NotResourceAddress, "", ""},
        {"zelksdkcustomscheme://resources/../../outside.html", R::Traversal, "", ""},
        {"zelksdkcustomscheme://resources/%2e%2e/%2e%2e/outside.html", R::Traversal, "", ""},
        {"zelksdkcustomscheme://resources/css/..%2f..%2f..%2foutside.html", R::Traversal, "", ""},
        {"http://zelksdkcustomscheme.local/..", R::Traversal, "", ""},
        {"zelksdkcustomscheme://resources/a%00.png", R::Traversal, "", ""},
        {"zelksdkcustomscheme://resources/a%5c..%5coutside.html", R::Traversal, "", ""},
        {"zelksdkcustomscheme://resources/a%zz.png", R::BadEscape, "", ""},
        {"zelksdkcustomscheme://resources/", R::NoFile, "", ""},
        {"zelksdkcustomscheme://resources", R::NoFile, "", ""},
        {"zelksdkcustomscheme://resources/css/", R::NoFile, "", ""},
        {"zelksdkcustomscheme://resources/evil.html", R::Outside, "", ""},
        {"zelksdkcustomscheme://resources/out/secret.html", R::Outside, "", ""},
        {"zelksdkcustomscheme://resources/img/logo.PNG", R::UnknownType, "", ""},
        {"zelksdkcustomscheme://resources/font.woff", R::UnknownType, "", ""},
        {"zelksdkcustomscheme://resources/README", R::UnknownType, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ResourceLocation location = locateResource(c.url, root());
        // Both sides go through refusalName, so a failure prints the two refusal names rather than
        // enum values.
        EXPECT_EQ(refusalName(location.refusal), std::string(refusalName(c.refusal)));
        if (c.refusal != R::None) continue;
        EXPECT_EQ(location.relativePath, c.relative);
        // The expected file is root() joined with the relative path, compared as a path value.
        EXPECT_EQ(location.file, root() / c.relative);
        EXPECT_EQ(location.mimeType, c.mime);
    }
}

// The overlay is consulted before the disk. main.css exists on disk, yet its overlay text is
// served, and gen/only.html exists only in the overlay. Missing files and folders get 404.
// Addresses that locateResource refuses (a link out, escaped dot segments) get status 0 with an
// empty body, which the cases keep apart from 404.
TEST_F(ResourceSchemeTest, ResponderServesOverlayThenFileAndNeverReportsAMissingFileAsSuccess) {
    PageOverlay overlay;
    overlay.put(root() / "css/main.css", "from overlay");
    overlay.put(root() / "gen/only.html", "<p>generated</p>");
    const ResourceResponder responder(root(), overlay);
    struct Case {
        const char* url;
        int status;
        const char* body;
    };
    // The .resources. path is a valid name below the root but holds no file. It ends in 404 and
    // never reaches dir/outside.html.
    const Case cases[] = {
        {"zelksdkcustomscheme://resources/css/main.css", 200, "from overlay"},
        {"http://zelksdkcustomscheme.local/gen/only.html", 200, "<p>generated</p>"},
        {"zelksdkcustomscheme://resources/js/app.js?v=2", 200, "var a;"},
        {"zelksdkcustomscheme://resources/missing.png", 404, ""},
        {"zelksdkcustomscheme://resources/folder.css", 404, ""},
        {"zelksdkcustomscheme://resources/.resources./.resources./outside.html", 404, ""},
        {"zelksdkcustomscheme://resources/evil.html", 0, ""},
        {"zelksdkcustomscheme://resources/%2e%2e/%2e%2e/outside.html", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ResourceReply reply = responder.respond(c.url);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

// Every reply allows any origin. Only the HTML page carries a Content-Security-Policy, and that
// policy must name a script rule.
TEST_F(ResourceSchemeTest, RepliesAllowEveryOriginAndPagesLimitScriptsToLocalSources) {
    PageOverlay overlay;
    const ResourceResponder responder(root(), overlay);
    // This entry is put after the responder was built and is still served below. So the responder
    // reads the overlay when it answers rather than keeping its own copy.
    overlay.put(root() / "p.html", "<html></html>");
    // Folds the reply's header pairs into a map; a repeated name keeps its last value.
    auto headerMap = [](const ResourceReply& reply) {
        std::map<std::string, std::string> map;
        for (const auto& [name, value] : reply.headers()) map[name] = value;
        return map;
    };
    const auto css = headerMap(responder.respond("zelksdkcustomscheme://resources/css/main.css"));
    EXPECT_EQ(css.at("Content-Type"), "text/css");
    EXPECT_EQ(css.at("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(css.count("Content-Security-Policy"), 0u);
    const auto page = headerMap(responder.respond("http://zelksdkcustomscheme.local/p.html"));
    ASSERT_EQ(page.count("Content-Security-Policy"), 1u);
    EXPECT_NE(page.at("Content-Security-Policy").find("script-src"), std::string::npos);
    // This holds when the first "http:" in the policy starts the made-up origin itself, or when
    // neither text appears (both finds give npos). Any other http: source written earlier would
    // make the two positions differ.
    EXPECT_EQ(page.at("Content-Security-Policy").find("http:"), page.at("Content-Security-Policy").find("http://zelksdkcustomscheme.local"));
}

TEST_F(ResourceSchemeTest, FileAddressesAreAnsweredOnlyForOverlayPages) {
    PageOverlay overlay;
    const ResourceResponder responder(root(), overlay);
    // Parentheses in the file name stay as they are in the address.
    overlay.put(root() / "launcher/html/main(en).html", "localised");
    overlay.put(root() / "my page.html", "spaced");
    const std::string base = "file://" + root().string();
    const std::optional<ResourceReply> localised = responder.respondFromOverlay(base + "/launcher/html/main(en).html");
    ASSERT_TRUE(localised);
    EXPECT_EQ(localised->body, "localised");
    EXPECT_EQ(localised->mimeType, "text/html");
    // %20 is decoded before the lookup, so the address matches the key "my page.html".
    ASSERT_TRUE(responder.respondFromOverlay(base + "/my%20page.html"));
    EXPECT_FALSE(responder.respondFromOverlay(base + "/css/main.css"));  // on disk: the engine reads it
    EXPECT_FALSE(responder.respondFromOverlay("file://remote.host" + root().string() + "/my%20page.html"));
    EXPECT_FALSE(responder.respondFromOverlay("http://zelksdkcustomscheme.local/my%20page.html"));
}

// publishGeneratedPage stores the text in the overlay below root() and returns an address under
// kMadeUpOrigin. Each call yields a new address, and the responder serves the text back whole.
TEST_F(ResourceSchemeTest, LongGeneratedPagesAreServedUnderTheMadeUpHost) {
    PageOverlay overlay;
    const ResourceResponder responder(root(), overlay);
    // The text is 3 * 1024 * 1024 = 3145728 filler bytes plus 13 bytes of tags.
    const std::string html = "<html>" + std::string(3 * 1024 * 1024, 'x') + "</html>";
    const std::string first = publishGeneratedPage(overlay, root(), html);
    const std::string second = publishGeneratedPage(overlay, root(), "<p>2</p>");
    EXPECT_NE(first, second);
    // rfind starting at position 0 only matches at index 0, so this is a prefix test.
    EXPECT_EQ(first.rfind(kMadeUpOrigin, 0), 0u);
    const ResourceReply reply = responder.respond(first);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.mimeType, "text/html");
    EXPECT_EQ(reply.body.size(), html.size());
    EXPECT_EQ(responder.respond(second).body, "<p>2</p>");
}

// Overlay keys are normalised, and readPage looks in the overlay first and then falls back to the
// file on disk.
TEST_F(ResourceSchemeTest, OverlayKeysAreNormalisedAndReadPageFallsBackToTheFile) {
    PageOverlay overlay;
    // The key is normalised lexically: a/./b/../page.html becomes a/page.html. So the later put of
    // a/page.html replaces this entry, and the size stays 1.
    overlay.put(root() / "a/./b/../page.html", "one");
    EXPECT_TRUE(overlay.contains(root() / "a/page.html"));
    overlay.put(root() / "a/page.html", "two");
    EXPECT_EQ(overlay.size(), 1u);
    EXPECT_EQ(*overlay.find(root() / "a/page.html"), "two");
    // Only absolute paths are accepted as keys.
    EXPECT_THROW(overlay.put("relative/page.html", "x"), std::invalid_argument);

    EXPECT_EQ(overlay.readPage(root() / "a/page.html"), "two");
    // This file is not in the overlay, so readPage reads it from disk. A missing path and a folder
    // both give an empty result.
    EXPECT_EQ(overlay.readPage(root() / "css/main.css"), "body{}");
    EXPECT_FALSE(overlay.readPage(root() / "missing.html"));
    EXPECT_FALSE(overlay.readPage(root() / "folder.css"));
    // erase reports whether it removed an entry: true the first time, false once the entry is
    // gone. After that, readPage finds neither an entry nor a file.
    EXPECT_TRUE(overlay.erase(root() / "a/page.html"));
    EXPECT_FALSE(overlay.erase(root() / "a/page.html"));
    EXPECT_FALSE(overlay.readPage(root() / "a/page.html"));
}

}  // namespace
}  // namespace ZELK::UI
