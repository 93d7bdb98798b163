#pragma once

// Page contracts: what an authored page promises its screen, written as a
// manifest resources/html/contract/<page>.json:
//
//   path          the page file under resources/ ("html/<folder>/html/<page>.html")
//   kind          "local" (loaded as a file), "template" (compiled with values)
//                 or "html-string" (loaded as text)
//   localized     true when the screen localises it (needs <html lang="...">)
//   markers       texts the page must contain
//   templateKeys  placeholders a template must offer ({%key...%})
//   xpaths, ids   elements the screen binds or fills
//   functions     page functions the screen calls
//   buttons       [{"xpath", "url"}]: clicking the element navigates to url,
//                 which the screen receives at navigationSchemeProcess
//
// The static check reads the files only; the engine check loads the page in
// the browser and runs pageCheckScript there, then clicks each button.

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::UI::PageCheck {

struct Button {
    std::string xpath;
    std::string url;
};

struct Contract {
    std::string name;  // the manifest's file name without ".json"
    std::string path;
    std::string kind;
    bool localized = false;
    std::vector<std::string> markers;
    std::vector<std::string> templateKeys;
    std::vector<std::string> xpaths;
    std::vector<std::string> ids;
    std::vector<std::string> functions;
    std::vector<Button> buttons;
};

// Throws std::runtime_error naming the manifest and the field at fault.
Contract loadContract(const std::filesystem::path& manifest);
// Every manifest of a folder, sorted by name.
std::vector<std::filesystem::path> manifestsIn(const std::filesystem::path& folder);

// What the page's files break of the contract, one line each; empty when
// nothing. `resources` is the folder the contract's path is relative to.
std::vector<std::string> staticProblems(const Contract& contract, const std::filesystem::path& resources);

// A script for the loaded page whose result is a JSON array of texts: one per
// missing XPath, id or function, and one per page error in __zelkErrors
// (except the TypeError that the binding script's `.then` on the undefined
// result of window.BindObjectAsync raises on every bound click).
std::string pageCheckScript(const Contract& contract);

// A script that clicks the element an XPath names; its result is "clicked"
// or "missing".
std::string clickScript(const std::string& xpath);

}  // namespace ZELK::UI::PageCheck

#include "uiframework/zelk_web_view.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace ZELK::UI::PageCheck {

// Evaluates `script` in the web view's page and waits for its reply: the
// (result, error) texts, or nothing when no reply came within `limit`.
std::optional<std::pair<std::string, std::string>> evaluateAndWait(
    IZELKWebView& webView, const std::string& script,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// The engine check of a loaded page: what pageCheckScript reports missing,
// then each button clicked in the page and `reachedScreen(url)` asked, for
// up to `buttonWait`, whether its address arrived; one line per problem.
std::vector<std::string> enginePageProblems(IZELKWebView& webView, const Contract& contract,
                                            const std::function<bool(const std::string& url)>& reachedScreen,
                                            std::chrono::milliseconds buttonWait = std::chrono::seconds(10));

}  // namespace ZELK::UI::PageCheck
