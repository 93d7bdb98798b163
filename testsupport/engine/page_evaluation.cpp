/*
 * Evaluates a JavaScript expression through the DevTools Runtime.evaluate command with
 * returnByValue set. It returns a future that the reply callback fulfils with the string result.
 */
#include "testsupport/engine/page_evaluation.h"

#include "uiframework/engine_facade.h"

#include <nlohmann/json.hpp>

namespace ZELK::TestSupport {

std::future<std::string> evaluateInPage(const std::shared_ptr<UI::EngineBrowser>& browser,
                                        const std::string& expression) {
    // The callback holds the promise through a shared pointer, so it outlives this function; if
    // the callback is destroyed without running, the promise is destroyed unset and the future
    // reports a broken promise.
    auto reply = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = reply->get_future();
    browser->SendDevToolsCommand("Runtime.evaluate",
                                 nlohmann::json{{"expression", expression}, {"returnByValue", true}}.dump(),
                                 [reply](const std::string& text) {
                                     // With exceptions turned off, malformed text yields a
                                     // discarded value rather than an object, so the value stays
                                     // empty.
                                     const auto parsed = nlohmann::json::parse(text, nullptr, false);
                                     std::string value;
                                     if (parsed.is_object() && parsed.contains("result")) {
                                         // The reply nests the evaluated object:
                                         // {"result":{"result":{"type":"string","value":"ok"}}}
                                         // yields "ok", and a numeric value yields "".
                                         const auto& result = parsed["result"]["result"];
                                         if (result.contains("value") && result["value"].is_string())
                                             value = result["value"].get<std::string>();
                                     }
                                     reply->set_value(value);
                                 });
    return answer;
}

}  // namespace ZELK::TestSupport
