// Localised page lookup and page localisation into the page store.

#include "ui/localized_page.h"
#include "ui/page_localizer.h"
#include "uiframework/page_overlay.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/ui_language.h"
#include "ui/web_view_ui.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

namespace fs = std::filesystem;

class HtmlFolder : public ::testing::Test {
protected:
    void SetUp() override { FakeUILibrary::setHtmlResourcePath(root.path()); }
    // TearDown puts the UI language back to "en" so that a language set by one test does not leak
    // into a later one, such as the UILanguage test, which has no fixture and expects "en".
    void TearDown() override {
        FakeUILibrary::resetHtmlResourcePath();
        setUILanguage("en");
    }
    // Writes a page under the fixture root and creates its parent folders first; the default text
    // carries a Korean lang tag, so a rewrite to another language shows up in the result.
    void page(const std::string& relative, const std::string& text = "<html lang=\"ko\"></html>") {
        fs::create_directories((root / relative).parent_path());
        TestSupport::writeFile(root / relative, text);
    }
    TestSupport::TempDir root;
};

// Each case builds its own folder of candidate files and checks which path findLocalizedHTMLPath
// returns for the locale; that path keeps the "d/html/" prefix that was passed in and has no
// ".html" suffix.
TEST_F(HtmlFolder, FindsTheBestLocalizedVariant) {
    struct Case {
        const char* label;
        std::vector<std::string> files;
        const char* locale;
        const char* expected;
    };
    // Traced for "zh-Hant_TW": when both "(zh)" and "(zh_TW)" exist, the region variant wins; with
    // only "(zh)" the language-only file is chosen. A name whose case differs, empty parentheses,
    // a folder named like a page, or a longer base name never match, so the plain path comes back
    // even when no plain file exists.
    const Case cases[] = {
        {"exact language", {"device_info.html", "device_info(ko).html"}, "ko", "d/html/device_info(ko)"},
        {"other language only", {"device_info.html", "device_info(ko).html"}, "en", "d/html/device_info"},
        {"case differs in the name", {"Device_info(ko).html"}, "ko", "d/html/device_info"},
        {"empty parentheses", {"device_info().html"}, "ko", "d/html/device_info"},
        {"region beats language only", {"device_info(zh).html", "device_info(zh_TW).html"}, "zh-Hant_TW",
         "d/html/device_info(zh_TW)"},
        {"language only", {"device_info(zh).html"}, "zh-Hant_TW", "d/html/device_info(zh)"},
        {"folder is not a candidate", {"device_info(ko).html/x"}, "ko", "d/html/device_info"},
        {"longer name is not a candidate", {"device_info_2(ko).html"}, "ko", "d/html/device_info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh folder and points the resource path at it, so files from earlier
        // cases can never become candidates.
        TestSupport::TempDir folder;
        FakeUILibrary::setHtmlResourcePath(folder.path());
        fs::create_directories(folder / "d/html");
        for (const std::string& file : c.files) {
            fs::create_directories((folder / "d/html" / file).parent_path());
            // An entry with a slash creates only its folder part: "device_info(ko).html/x" makes a
            // directory named "device_info(ko).html" and no file, which checks that directories
            // are skipped.
            if (file.find('/') == std::string::npos) TestSupport::writeFile(folder / "d/html" / file, "x");
        }
        EXPECT_EQ(findLocalizedHTMLPath("d/html/device_info", Core::LocaleID(c.locale)), c.expected);
    }
}

// A missing folder raises filesystem_error instead of falling back to the plain path, and a file
// whose parenthesised tag "ko_KR-Hans" the lookup rejects raises invalid_argument.
TEST_F(HtmlFolder, MissingFolderAndMalformedTagThrow) {
    EXPECT_THROW(findLocalizedHTMLPath("nowhere/html/x", Core::LocaleID("en")), fs::filesystem_error);
    page("d/html/p(ko_KR-Hans).html", "x");
    EXPECT_THROW(findLocalizedHTMLPath("d/html/p", Core::LocaleID("ko")), std::invalid_argument);
}

// localizePageText rewrites the html tag so it carries only lang set to the given tag, and it
// switches known stylesheet names between their plain and "_ar" forms.
TEST(PageLocalizer, LanguageTagAndArabicSheets) {
    struct Case {
        const char* label;
        const char* page;
        const char* tag;
        const char* expected;
    };
    // Traced: "ar" adds "_ar" once to the common, provisioning and client sheets, and a sheet
    // already ending in "_ar" is not doubled. Any other tag, including "ar-EG", turns such a sheet
    // back to its plain name, so adult_ar.css becomes adult.css. Unknown sheets such as page.css
    // are left alone, and a missing closing bracket is supplied.
    const Case cases[] = {
        {"lang replaced, other attributes dropped",
         "<html lang=\"ko\" dir=\"ltr\"><link href=\"../css/common.css\"></html>", "en",
         "<html lang=\"en\"><link href=\"../css/common.css\"></html>"},
        {"arabic sheets", "<html lang=\"en\"><link href=\"common.css\"><link href=\"provisioning.css\">", "ar",
         "<html lang=\"ar\"><link href=\"common_ar.css\"><link href=\"provisioning_ar.css\">"},
        {"arabic again is not doubled", "<html lang=\"ar\"><link href=\"common_ar.css\"><link href=\"client_ar.css\">",
         "ar", "<html lang=\"ar\"><link href=\"common_ar.css\"><link href=\"client_ar.css\">"},
        {"back from arabic", "<html lang=\"ar\"><link href=\"common.css\"><link href=\"client_ar.css\">", "en",
         "<html lang=\"en\"><link href=\"common.css\"><link href=\"client.css\">"},
        {"region keeps plain sheets", "<html lang=\"ar\"><link href=\"adult_ar.css\">", "ar-EG",
         "<html lang=\"ar-EG\"><link href=\"adult.css\">"},
        {"other sheets untouched", "<html lang=\"en\"><link href=\"page.css\">", "ar",
         "<html lang=\"ar\"><link href=\"page.css\">"},
        {"no closing bracket", "<html lang=\"en\"", "ko", "<html lang=\"ko\">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto text = localizePageText(c.page, c.tag);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
    // An html tag without a lang attribute yields no value at all, not the unchanged text, so a
    // caller can tell that nothing was localised.
    EXPECT_FALSE(localizePageText("<html><body>no tag</body></html>", "en").has_value());
}

class Screen : public ZELKWebViewUI {
public:
    // Localisation runs in the constructor through makeHeaderByLanguage, so the page text each
    // test reads is the result of construction alone.
    explicit Screen(std::string_view page) : ZELKWebViewUI(page) { makeHeaderByLanguage(); }
    std::string html() const { return getHtmlText(); }
};

// The localised text goes into the PageOverlay store, keyed by the file's full path, while the
// file on disk stays exactly as it was written.
TEST_F(HtmlFolder, LocalizedPageGoesToTheStoreAndTheFileStaysIntact) {
    const std::string original = "<html lang=\"ko\" dir=\"ltr\"><link href=\"../css/common.css\"></html>";
    page("p/html/p.html", original);
    // Traced: "zh-hans_CN" comes out as lang "zh-hans-CN", with the underscore turned into a
    // hyphen and the case kept, and dir="ltr" is dropped.
    setUILanguage("zh-hans_CN");
    auto screen = std::make_shared<Screen>("p/html/p");
    const std::string expected = "<html lang=\"zh-hans-CN\"><link href=\"../css/common.css\"></html>";
    EXPECT_EQ(screen->html(), expected);
    EXPECT_EQ(TestSupport::readFile(root / "p/html/p.html"), original) << "the shipped page was rewritten";
    ASSERT_TRUE(PageOverlay::instance().contains(root / "p/html/p.html"));
    EXPECT_EQ(*PageOverlay::instance().find(root / "p/html/p.html"), expected);

    // A second screen localises from the store for another language.
    setUILanguage("ar");
    auto arabic = std::make_shared<Screen>("p/html/p");
    // Both the lang value and the common sheet switch to their Arabic forms, even though the store
    // already held the Chinese text.
    EXPECT_EQ(arabic->html(), "<html lang=\"ar\"><link href=\"../css/common_ar.css\"></html>");
}

// A page without a lang tag loads unchanged and adds nothing to the store. A missing page is
// reported to the web view and gives empty HTML, and neither case throws.
TEST_F(HtmlFolder, PageWithoutLangTagOrFileDoesNotThrow) {
    page("plain/html/plain.html", "<html><body>x</body></html>");
    auto plain = std::make_shared<Screen>("plain/html/plain");
    EXPECT_EQ(plain->html(), "<html><body>x</body></html>");
    EXPECT_FALSE(PageOverlay::instance().contains(root / "plain/html/plain.html"));

    auto missing = std::make_shared<Screen>("gone/html/gone");
    // getWebView hands back a weak pointer; with the fake library it points to a FakeWebView,
    // which records the pages it could not find.
    auto fake = std::dynamic_pointer_cast<FakeWebView>(missing->getWebView().lock());
    EXPECT_EQ(fake->missingPages(), std::vector<std::string>{"gone/html/gone"});
    EXPECT_EQ(missing->html(), "");
}

TEST(UILanguage, DefaultsToEnglishAndReachesTheLibrary) {
    EXPECT_EQ(getUILanguage(), "en");
    EXPECT_EQ(getUILocaleID().toString(), "en");
    FakeUILibrary::clearCalls();
    setUILanguage("ko");
    EXPECT_EQ(getUILanguage(), "ko");
    // setUILanguage forwards the language to the UI library exactly once, and the call is recorded
    // as "updateUILanguage:ko".
    EXPECT_EQ(FakeUILibrary::calls(), std::vector<std::string>{"updateUILanguage:ko"});
    // An empty language is stored without complaint, but turning it into a locale throws
    // invalid_argument, and so does building a screen, because the constructor localises with it.
    setUILanguage("");
    EXPECT_THROW(getUILocaleID(), std::invalid_argument);
    EXPECT_THROW(std::make_shared<Screen>("x"), std::invalid_argument) << "a screen made with an empty language";
    // Restores English by hand, since this plain test has no TearDown to do it.
    setUILanguage("en");
}

}  // namespace
}  // namespace ZELK::UI
