/*
 * Builds scripts and runs them in a web view that is held only weakly. JavascriptCommand::excute
 * locks the view, evaluates the subclass's getScript and passes the result to the callback.
 * Subclasses first check their property path, or register a native handler. Element expressions
 * come from the descriptor, which escapes its key as a literal. Each command's name comes from one
 * global counter and serves in log lines and as the message channel for event listeners.
 */
#include "ui/javascript_command.h"

#include "core/logger.h"
#include "ui/javascript_literal.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace ZELK::UI {
namespace {

// fetch_add gives each constructed command its own number, even across threads.
std::atomic<std::int64_t> nextCommandId{0};

}  // namespace

JavascriptElementDescriptor::JavascriptElementDescriptor(std::string elementKey, Type elementType)
    : key(std::move(elementKey)), type(elementType) {}

std::string JavascriptElementDescriptor::getElementScript() const {
    switch (type) {
    case XPath: return JavascriptCommandUtils::getElementByXPathScript(key);
    case Id: return JavascriptCommandUtils::getElementByIdScript(key);
    }
    // Only reached for a value outside the enum, which gets empty text.
    return {};
}

JavascriptElementDescriptor make_javascriptXPathElement(std::string xpath) {
    return JavascriptElementDescriptor(std::move(xpath), JavascriptElementDescriptor::XPath);
}

std::string JavascriptCommandUtils::getElementByIdScript(std::string id) {
    // Example: the id a"b gives document.getElementById("a\"b").
    return "document.getElementById(\"" + jsonStringBody(id) + "\")";
}

std::string JavascriptCommandUtils::getElementByXPathScript(std::string xpath) {
    // The XPath sits inside single quotes, so it takes the single-quote escaping.
    return "document.evaluate('" + singleQuotedBody(xpath) +
           "', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue";
}

JavascriptCommand::JavascriptCommand(std::weak_ptr<IZELKWebView> view)
    : commandId(static_cast<int>(nextCommandId.fetch_add(1))), webView(std::move(view)) {}

void JavascriptCommand::excute() {
    auto view = webView.lock();
    if (!view) return;
    // The callback is copied now, so a later setCallback does not affect this evaluation. The
    // completion does not capture the command, so it still works after the command is gone.
    view->evaluateJavascript(getScript(), [completion = callback](std::string result, std::string error) {
        if (completion) completion(std::move(result), std::move(error));
    });
}

// The view can still disappear between this check and excute, which then does nothing.
bool JavascriptCommand::canExcute() { return !webView.expired(); }

std::string JavascriptCommand::getCommandObjectUniqueName() {
    return "javascriptCommand" + std::to_string(commandId);
}

void JavascriptCommand::refuse(const std::string& error) {
    Core::Logger::Log(getCommandObjectUniqueName() + " refused: " + error);
    // A refusal delivers an empty result together with the error text.
    if (callback) callback(std::string(), error);
}

JavascriptCallCommand::JavascriptCallCommand(std::weak_ptr<IZELKWebView> view, std::string text)
    : JavascriptCommand(std::move(view)), script(std::move(text)) {}

JavascriptElementGetPropertyCommand::JavascriptElementGetPropertyCommand(std::weak_ptr<IZELKWebView> view,
                                                                         std::string name,
                                                                         const JavascriptElementDescriptor& target)
    : JavascriptCommand(std::move(view)), property(std::move(name)), element(target) {}

void JavascriptElementGetPropertyCommand::excute() {
    // "style.display" passes; "a[0]" or "x()" is refused before the view is touched.
    if (!isPropertyPath(property)) return refuse("not a property path: " + property);
    JavascriptCommand::excute();
}

std::string JavascriptElementGetPropertyCommand::getScript() { return element.getElementScript() + "." + property; }

JavascriptElementSetPropertyCommand::JavascriptElementSetPropertyCommand(std::weak_ptr<IZELKWebView> view,
                                                                         const std::string& text,
                                                                         const std::string& name,
                                                                         const JavascriptElementDescriptor& target)
    : JavascriptCommand(std::move(view)), property(name), value(text), element(target) {}

void JavascriptElementSetPropertyCommand::excute() {
    if (!isPropertyPath(property)) return refuse("not a property path: " + property);
    JavascriptCommand::excute();
}

std::string JavascriptElementSetPropertyCommand::getScript() {
    return element.getElementScript() + "." + property + " = \"" + jsonStringBody(value) + "\"";
}

JavascriptElementEventListnerCommand::JavascriptElementEventListnerCommand(std::weak_ptr<IZELKWebView> view,
                                                                           const Event& kind,
                                                                           const Listener& onEvent,
                                                                           const JavascriptElementDescriptor& target)
    : JavascriptCommand(std::move(view)), event(kind), listener(onEvent), element(target) {}

void JavascriptElementEventListnerCommand::excute() {
    // The handler is registered once per command. The flag is set only when the view existed, so a
    // missing view means another try on the next run.
    if (!handlerRegistered) {
        if (auto view = getWebView().lock()) {
            view->addJavascriptHandler(getCommandObjectUniqueName(),
                                       [onEvent = listener, target = element, kind = event](std::string) {
                                           if (onEvent) onEvent(target, kind);
                                       });
            handlerRegistered = true;
        }
    }
    // The script runs on every call, so each run adds one more listener to the page element.
    JavascriptCommand::excute();
}

std::string JavascriptElementEventListnerCommand::getScript() {
    // Example: var element = <element>;element.addEventListener('click', function() {<message
    // call>;});
    return "var element = " + element.getElementScript() + ";" + "element.addEventListener('" + eventToString() +
           "', function() {" + getMessageHandler() + ";" + "});";
}

std::string JavascriptElementEventListnerCommand::eventToString() const {
    switch (event) {
    case Click: return "click";
    case Input: return "input";
    }
    // Only reached for a value outside the enum, which makes the event name empty.
    return {};
}

std::string JavascriptElementEventListnerCommand::getMessageHandler() {
    auto view = getWebView().lock();
    if (!view) return {};
    // The web view pastes the message between single quotes as it is: given
    // escaped, an XPath with quotes still makes a valid script.
    return view->addJavascriptMessage(getCommandObjectUniqueName(), singleQuotedBody(element.getKey()));
}

}  // namespace ZELK::UI
