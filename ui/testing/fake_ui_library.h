#pragma once

// Stand-ins for the UI library's exports in unit tests (linked instead of
// libZELKUIFramework.so): web views are FakeWebViews, the HTML resource
// folder is the test's, and calls are recorded. Thread-safe.

#include "ui/testing/fake_web_view.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI::FakeUILibrary {

// Recorded export calls in order, e.g. "InitUILibrary",
// "updateUILanguage:ko", "openBrowser:https://a.test/".
std::vector<std::string> calls();
void clearCalls();

// The folder getLocalHTMLResourcePath answers (default: the executable's
// folder + "/resources/html").
void setHtmlResourcePath(std::filesystem::path folder);
void resetHtmlResourcePath();

// Makes the web views createWebViewDefault hands out (default: a plain
// FakeWebView); an empty function restores the default.
void setWebViewMaker(std::function<std::shared_ptr<FakeWebView>()> maker);

// Runs the tasks of postToEngineThread (default: at once, on the caller's
// thread); an empty function restores the default.
void setEngineTaskRunner(std::function<bool(std::function<void()>)> runner);

// The web views made so far (weakly), in order.
std::vector<std::weak_ptr<FakeWebView>> madeWebViews();

// The last keyboard callback handed over.
std::function<void(int)> keyboardCallback();

}  // namespace ZELK::UI::FakeUILibrary
