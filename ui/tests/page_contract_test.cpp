// Page contracts: every shipped manifest's page passes the static check, and
// the check names what a broken page misses.

#include "ui/testing/page_contract.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::UI::PageCheck {
namespace {

namespace fs = std::filesystem;

// Loads every manifest under resources/html/contract in the source tree and expects staticProblems
// to report nothing for any of them; an empty manifest list fails instead of passing with nothing
// checked.
TEST(PageContract, EveryShippedPageKeepsItsContract) {
    const fs::path resources = TestSupport::sourcePath("resources");
    const auto manifests = manifestsIn(resources / "html/contract");
    ASSERT_FALSE(manifests.empty());
    for (const fs::path& manifest : manifests) {
        SCOPED_TRACE(manifest.filename().string());
        const Contract contract = loadContract(manifest);
        EXPECT_EQ(staticProblems(contract, resources), std::vector<std::string>{});
    }
}

// Baseline page that meets every contract built below: a marker, ids msg and ok, an inline
// function, a lang tag and asset references that go up only one folder.
const char* const kGoodPage = R"(<!DOCTYPE html>
<html lang="en"><head><script src="../js/p.js"></script><link href="../css/p.css"></head>
<body><!-- mark --><p id="msg"></p><button id='ok'>OK</button>
<script>function inlineFn() {}</script></body></html>)";

// One case holds the page text, the contract kind and the exact problem messages expected, in
// order.
struct BrokenCase {
    const char* label;
    std::string page;
    std::string kind;
    std::vector<std::string> expected;
};

TEST(PageContract, StaticCheckNamesWhatABrokenPageMisses) {
    // Replaces only the first match. The text to replace must be present, because find returning
    // npos would make replace throw out_of_range.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string good = kGoodPage;
    // Traced "bound button gone": renaming id ok breaks both the plain XPath and the button's
    // XPath, so two messages appear, XPaths before buttons. fromFile exists only in p.js, so its
    // absence from every list shows that linked scripts are read. A "{%" marker is reported for
    // the local kind but not for template pages, and {%title.text[0]%} satisfies the key "title".
    const BrokenCase cases[] = {
        {"good page", good, "local", {}},
        {"marker gone", replaced(good, "<!-- mark -->", ""), "local", {"marker missing: <!-- mark -->"}},
        {"id gone", replaced(good, "id=\"msg\"", "id=\"other\""), "local", {"id missing: msg"}},
        {"bound button gone", replaced(good, "id='ok'", "id='okay'"), "local",
         {"element of XPath missing: //*[@id='ok']", "element of XPath missing: //button[@id='ok']"}},
        {"function gone", replaced(good, "function inlineFn", "function renamed"), "local",
         {"function missing: inlineFn"}},
        {"no lang", replaced(good, "<html lang=\"en\">", "<html>"), "local", {"no <html lang=\"...\"> tag"}},
        {"template marker left", replaced(good, "<p id=\"msg\"></p>", "<p id=\"msg\">{%msg%}</p>"), "local",
         {"template marker {% left in the page"}},
        {"two folders up", replaced(good, "../css/p.css", "../../css/p.css"), "local",
         {"asset reference climbs more than one folder: ../../css/p.css"}},
        {"custom-scheme frame", replaced(good, "<!-- mark -->", "<!-- mark --><iframe src=\"zelksdkcustomscheme://resources/x.html\"></iframe>"),
         "local", {"custom-scheme frame or link target: <iframe src=\"zelksdkcustomscheme://resources/x.html\">"}},
        {"template without its key", good, "template", {"template key missing: title"}},
        {"template with its key", replaced(good, "<!-- mark -->", "<!-- mark -->{%title.text[0]%}"), "template", {}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes a fresh resources tree laid out as html/p/html and html/p/js, so the
        // page's "../js/p.js" reference resolves.
        TestSupport::TempDir resources;
        fs::create_directories(resources / "html/p/html");
        fs::create_directories(resources / "html/p/js");
        TestSupport::writeFile(resources / "html/p/html/p.html", c.page);
        TestSupport::writeFile(resources / "html/p/js/p.js", "function fromFile(x) { return x; }\n");
        Contract contract;
        contract.name = "p";
        contract.path = "html/p/html/p.html";
        contract.kind = c.kind;
        contract.localized = true;
        contract.markers = {"<!-- mark -->"};
        if (c.kind == "template") contract.templateKeys = {"title"};
        contract.ids = {"msg"};
        contract.functions = {"inlineFn", "fromFile"};
        contract.xpaths = {"//*[@id='ok']", "/html/body/p"};
        contract.buttons = {{"//button[@id='ok']", "zelksdk://ok"}};
        EXPECT_EQ(staticProblems(contract, resources.path()), c.expected);
    }
}

// Each bad manifest must throw runtime_error with a message naming the field at fault: a missing
// path, the unknown kind "remote", ids that are not a list, a button without a url, or text that
// is not JSON.
TEST(PageContract, ManifestErrorsNameTheField) {
    TestSupport::TempDir folder;
    const std::pair<const char*, const char*> cases[] = {
        {"{\"kind\": \"local\"}", "\"path\""},
        {"{\"path\": \"p.html\", \"kind\": \"remote\"}", "\"kind\""},
        {"{\"path\": \"p.html\", \"kind\": \"local\", \"ids\": \"x\"}", "\"ids\""},
        {"{\"path\": \"p.html\", \"kind\": \"local\", \"buttons\": [{\"xpath\": \"//a\"}]}", "\"url\""},
        {"not json", "not JSON"},
    };
    for (const auto& [text, named] : cases) {
        SCOPED_TRACE(text);
        TestSupport::writeFile(folder / "bad.json", text);
        try {
            loadContract(folder / "bad.json");
            // Reached only if loadContract returned; an exception of any other type escapes the
            // catch and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
        }
    }
}

// The check script embeds contract values as JSON string literals: a double quote becomes \" and
// "</" becomes "<\/". As a result "</script" never appears in the script, so the script cannot end
// an enclosing script element early.
TEST(PageContract, CheckScriptCarriesTheContractAsLiterals) {
    Contract contract;
    contract.xpaths = {"//*[@id='a\"b']"};
    contract.ids = {"x</script>"};
    const std::string script = pageCheckScript(contract);
    EXPECT_NE(script.find("[\"//*[@id='a\\\"b']\"]"), std::string::npos) << script;
    EXPECT_NE(script.find("[\"x<\\/script>\"]"), std::string::npos) << script;
    EXPECT_EQ(script.find("</script"), std::string::npos);
}

}  // namespace
}  // namespace ZELK::UI::PageCheck
