#pragma once

// A page expression's value read over the engine's DevTools session, for the
// engine suites that drive a browser client of their own.

#include <future>
#include <memory>
#include <string>

namespace ZELK::UI {
class EngineBrowser;
}

namespace ZELK::TestSupport {

// The string value of `expression` in the page's top frame, delivered once
// the engine answers (an empty string for any other value); a broken
// promise when the page does not exist (yet) or the engine is gone.
std::future<std::string> evaluateInPage(const std::shared_ptr<UI::EngineBrowser>& browser,
                                        const std::string& expression);

}  // namespace ZELK::TestSupport
