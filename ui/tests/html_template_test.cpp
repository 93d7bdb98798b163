// Template compiler, page text helpers and template files.

#include "ui/html_compiler.h"
#include "ui/html_text.h"
#include "ui/localized_page.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ZELK::UI {
namespace {

using Core::ZELKJson;

// One binding object covering each value kind the compiler must render: nested object, integers,
// double, bools, null, a one-element array, arrays inside array elements, and a string containing
// a placeholder.
ZELKJson bindings() {
    ZELKJson values = ZELKJson::makeObject();
    values["user"]["name"] = ZELKJson("Kim");
    values["count"] = ZELKJson::makeInteger(3);
    values["negative"] = ZELKJson::makeInteger(-7);
    values["ratio"] = ZELKJson::makeDouble(2.5);
    values["off"] = ZELKJson(false);
    values["on"] = ZELKJson(true);
    values["nothing"] = ZELKJson();
    values["list"] = ZELKJson::makeArray();
    values["list"].push_back("first");
    values["rows"] = ZELKJson::makeArray();
    values["rows"][0]["cells"] = ZELKJson::makeArray();
    values["rows"][0]["cells"].push_back("r0c0");
    // The placeholder inside this value shows whether substituted text is scanned a second time.
    values["html"] = ZELKJson("<b>{%count%}</b>");
    return values;
}

struct CompileCase {
    const char* label;
    const char* templateText;
    const char* expected;
};

TEST(HtmlCompiler, FillsPlaceholdersFromTheBindings) {
    const CompileCase cases[] = {
        {"no placeholder", "<p>plain</p>", "<p>plain</p>"},
        {"nested key", "Hello {%user.name%}, {%count%} new", "Hello Kim, 3 new"},
        {"empty path on an object", "[{%%}]", "[]"},
        {"missing key keeps the text around", "a{%absent%}b", "ab"},
        {"index 0 of one element", "{%list[0]%}", "first"},
        {"index one past the end", "[{%list[1]%}]", "[]"},
        {"negative index", "[{%list[-1]%}]", "[]"},
        {"index past int's range", "[{%list[4294967296]%}]", "[]"},
        {"index past long's range", "[{%list[99999999999999999999]%}]", "[]"},
        {"index then key then index", "{%rows[0].cells[0]%}", "r0c0"},
        {"key on a non-object", "[{%count.x%}]", "[]"},
        {"index on a non-array", "[{%user[0]%}]", "[]"},
        {"integer", "{%negative%}", "-7"},
        {"double", "{%ratio%}", "2.500000"},
        {"bools", "{%off%}/{%on%}", "false/true"},
        {"null object array", "[{%nothing%}{%user%}{%list%}]", "[]"},
        {"side by side", "{%count%}{%negative%}", "3-7"},
        {"values are not compiled again", "{%html%}", "<b>{%count%}</b>"},
        {"unclosed marker stays with the rest", "{%count%} {%count and more", "3 {%count and more"},
        {"index text that is no number reads 0", "{%list[x]%}", "first"},
    };
    // In the table above, any lookup that fails renders as nothing, and so do null, object and
    // array values. Doubles use six decimals.
    const ZELKJson values = bindings();
    for (const CompileCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ZELKHtmlCompiler(c.templateText).compile(values)->getHtml(), c.expected);
    }
}

// An index bracket that is never closed aborts compiling. The message ends with the raw path text
// found between the markers.
TEST(HtmlCompiler, UnclosedIndexThrowsWithThePath) {
    try {
        ZELKHtmlCompiler("x{%a[0%}").compile(bindings());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "invalid parse bind variable data : a[0");
    }
}

// Builds a German locale (decimal comma) into a private folder and selects
// it for LC_NUMERIC; false when the machine cannot.
bool selectGermanNumbers(const std::filesystem::path& folder) {
    // Locale names already installed are tried first.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) return true;
    }
    // Otherwise a locale is compiled into the test's private folder; its error output is
    // discarded.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", folder.c_str(), 1);
    const bool selected = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
    return selected;
}

TEST(HtmlCompiler, DoublesIgnoreTheProcessLocale) {
    TestSupport::TempDir locales;
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the string setlocale returns may be overwritten by the next setlocale call.
    const std::string saved = previous ? previous : "C";
    if (!selectGermanNumbers(locales.path())) {
        // The test command installs the locale tools, so one can always be made.
        FAIL() << "no German locale can be made here";
    }
    char printed[32];
    // Printing with the C library proves the comma locale really is in effect.
    std::snprintf(printed, sizeof printed, "%f", 2.5);
    const std::string text = ZELKHtmlCompiler("{%ratio%}").compile(bindings())->getHtml();
    // Restored before any assertion so that a failure does not leave later tests in the German
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(printed, "2,500000") << "the locale is not in effect, so the test shows nothing";
    EXPECT_EQ(text, "2.500000");
}

// The five markup characters are replaced by entities; UTF-8 bytes pass through untouched.
TEST(HtmlText, EscapeTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"Start game", "Start game"},
        {"\xEC\x8B\x9C\xEC\x9E\x91", "\xEC\x8B\x9C\xEC\x9E\x91"},
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(htmlEscape(input), expected) << input;
}

TEST(HtmlText, PlainTextKeysAreEscapedAndHtmlKeysStayVerbatim) {
    ZELKJson values = ZELKJson::makeObject();
    values["title"] = ZELKJson("<b>Title</b>");
    values["labels"] = ZELKJson::makeArray();
    values["labels"].push_back("a&b");
    values["terms"] = ZELKJson("<p>Terms</p>");
    values["count"] = ZELKJson::makeInteger(1);
    // Only listed keys are escaped, including strings inside a listed array. The unlisted terms
    // stays raw, the integer stays as it is, and the absent key is skipped.
    escapePlainTextValues(values, PlainTextKeys{{"title", "labels", "count", "absent"}});
    const std::string page =
        ZELKHtmlCompiler("{%title%}|{%labels[0]%}|{%terms%}|{%count%}").compile(values)->getHtml();
    EXPECT_EQ(page, "&lt;b&gt;Title&lt;/b&gt;|a&amp;b|<p>Terms</p>|1");
}

TEST(HtmlText, NewlinesBecomeBreaksCrLfFirst) {
    std::string text = "a\r\nb\nc\rd";
    convertNewlineToBr(text);
    EXPECT_EQ(text, "a<br />b<br />c<br />d");
    std::string lfcr = "a\n\rb";
    convertNewlineToBr(lfcr);
    // Only the CR LF order is one break, so LF followed by CR gives two.
    EXPECT_EQ(lfcr, "a<br /><br />b");
}

TEST(WebViewTemplate, CompilesAFileAndReportsAnUnreadableOne) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "t.html", "<h1>{%user.name%}</h1>");
    // The third argument becomes the page name.
    auto page = makeWebViewTemplate(dir / "t.html", bindings(), "file:///base/");
    EXPECT_EQ(page->getHtml(), "<h1>Kim</h1>");
    EXPECT_EQ(page->getName(), "file:///base/");
    // A file that cannot be read throws rather than yielding an empty page.
    EXPECT_THROW(makeWebViewTemplate(dir / "missing.html", bindings(), ""), std::runtime_error);
}

}  // namespace
}  // namespace ZELK::UI
