#pragma once

// Page operations as command objects: each builds one script and runs it
// through its web view's evaluateJavascript, and page elements are named by
// an XPath or an id.
//
// Texts that go into scripts are escaped as literals (javascript_literal.h);
// ordinary text yields exactly the scripts of the unescaped form. A property
// path that is not plain identifiers joined by "." is refused: the command logs it and
// completes with an error instead of running.
//
// Thread-safety: commands are made on any thread (names come from one atomic
// counter) and run once on the thread the controller chooses; result
// callbacks and page events arrive on the engine thread.

#include "ui/command.h"
#include "uiframework/zelk_web_view.h"

#include <functional>
#include <memory>
#include <string>

namespace ZELK::UI {

class JavascriptElementDescriptor {
public:
    enum Type : int { XPath = 0, Id = 1 };

    JavascriptElementDescriptor(std::string key, Type type);

    std::string getKey() const { return key; }
    Type getType() const { return type; }
    // An expression that yields the element; empty for an unknown type.
    std::string getElementScript() const;

private:
    std::string key;
    Type type;
};

JavascriptElementDescriptor make_javascriptXPathElement(std::string xpath);

class JavascriptCommandUtils {
public:
    // document.getElementById("<id>"), the id as a double-quoted literal.
    static std::string getElementByIdScript(std::string id);
    // document.evaluate('<xpath>', document, null,
    // XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue, the XPath
    // as a single-quoted literal.
    static std::string getElementByXPathScript(std::string xpath);
};

class IWebViewCommand {
public:
    virtual std::weak_ptr<IZELKWebView> getWebView() = 0;
    virtual void setWebView(std::weak_ptr<IZELKWebView> webView) = 0;

protected:
    ~IWebViewCommand() = default;
};

class JavascriptCommand : public IWebViewCommand, public ICommand {
public:
    using Callback = std::function<void(std::string result, std::string error)>;

    explicit JavascriptCommand(std::weak_ptr<IZELKWebView> webView);
    JavascriptCommand(const JavascriptCommand& other) = default;
    JavascriptCommand& operator=(const JavascriptCommand& other) = default;
    virtual ~JavascriptCommand() = default;

    // Evaluates getScript() in the web view; the callback (as set now) gets
    // the result and error texts. Nothing when the web view is gone.
    void excute() override;
    // Whether the web view still exists.
    bool canExcute() override;
    std::weak_ptr<IZELKWebView> getWebView() override { return webView; }
    void setWebView(std::weak_ptr<IZELKWebView> view) override { webView = std::move(view); }

    virtual Callback getCallback() { return callback; }
    virtual void setCallback(Callback completion) { callback = std::move(completion); }
    // "javascriptCommand" + the number taken at construction; copies share it.
    virtual std::string getCommandObjectUniqueName();
    virtual std::string getScript() = 0;

protected:
    // Runs the callback, when there is one, with an error instead of
    // evaluating anything.
    void refuse(const std::string& error);

private:
    int commandId;
    Callback callback;
    std::weak_ptr<IZELKWebView> webView;
};

class JavascriptCallCommand : public JavascriptCommand {
public:
    JavascriptCallCommand(std::weak_ptr<IZELKWebView> webView, std::string script);
    std::string getScript() override { return script; }

private:
    std::string script;
};

class JavascriptElementGetPropertyCommand : public JavascriptCommand {
public:
    JavascriptElementGetPropertyCommand(std::weak_ptr<IZELKWebView> webView, std::string property,
                                        const JavascriptElementDescriptor& element);
    // Refuses a property path that is not plain names joined by ".".
    void excute() override;
    // The element expression + "." + property.
    std::string getScript() override;

private:
    std::string property;
    JavascriptElementDescriptor element;
};

class JavascriptElementSetPropertyCommand : public JavascriptCommand {
public:
    JavascriptElementSetPropertyCommand(std::weak_ptr<IZELKWebView> webView, const std::string& value,
                                        const std::string& property, const JavascriptElementDescriptor& element);
    // Refuses a property path that is not plain names joined by ".".
    void excute() override;
    // The element expression + "." + property + " = " + the value as a
    // double-quoted literal.
    std::string getScript() override;

private:
    std::string property;
    std::string value;
    JavascriptElementDescriptor element;
};

class JavascriptElementEventListnerCommand : public JavascriptCommand {
public:
    enum Event : int { Click = 0, Input = 1 };
    using Listener = std::function<void(const JavascriptElementDescriptor&, const Event&)>;

    JavascriptElementEventListnerCommand(std::weak_ptr<IZELKWebView> webView, const Event& event,
                                         const Listener& listener, const JavascriptElementDescriptor& element);
    // Registers the native handler under the command's name once, then
    // installs a listener in the page (each run adds one more).
    void excute() override;
    std::string getScript() override;

private:
    std::string eventToString() const;
    std::string getMessageHandler();

    Event event;
    Listener listener;
    JavascriptElementDescriptor element;
    bool handlerRegistered = false;
};

}  // namespace ZELK::UI
