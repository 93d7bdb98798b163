#pragma once

// The two faces a screen's page code uses: the content loader (what page the
// view shows) and the JavaScript controller (scripts, element properties and
// bindings of page elements to commands and observable texts).

#include "ui/command.h"
#include "ui/javascript_command.h"
#include "ui/observable.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

class IZELKWebViewContentLoader {
public:
    virtual void loadLocalHTML(const std::string_view& pagePath) = 0;
    virtual void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) = 0;
    virtual void loadIframeRequests(std::string pagePath,
                                    const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) = 0;
    virtual void loadHTMLString(std::string_view html, std::string_view baseURL) = 0;

protected:
    ~IZELKWebViewContentLoader() = default;
};

class IZELKWebViewJavascriptController {
public:
    enum WhenExecuteCommand : int {
        Immediately = 0,   // on the view's script worker, as soon as it is free
        OnPageLoaded = 1,  // once, when the next page load completes
        ExecuteNow = Immediately,
        ExecuteAfterLoad = OnPageLoaded,
    };

    virtual void callScript(const std::string& script) = 0;
    virtual void callScript(const char* script) = 0;
    virtual void executeCommand(const std::shared_ptr<ICommand>& command, WhenExecuteCommand when) = 0;
    virtual void bindData(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                          const JavascriptElementDescriptor& element, const std::string& property) = 0;
    virtual void bindDataWithXPath(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                                   const std::string& xpath, const std::string& property) = 0;
    virtual void bindCommand(ICommand* command, const JavascriptElementDescriptor& element,
                             std::function<void()> action) = 0;
    virtual void bindCommandWithXPath(ICommand* command, const std::string& xpath, std::function<void()> action) = 0;
    virtual void getElementProperty(const JavascriptElementDescriptor& element, const std::string& property,
                                    std::function<void(std::string)> callback) = 0;
    virtual void setElementProperty(const JavascriptElementDescriptor& element, const std::string& value,
                                    const std::string& property) = 0;

protected:
    ~IZELKWebViewJavascriptController() = default;
};

}  // namespace ZELK::UI
