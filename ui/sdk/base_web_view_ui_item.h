#pragma once

// The base of the SDK's sub-pages: one kind of content (a remote request, a
// local page or a page text with its base), loaded into the root when the
// item comes on top, and the item's JavaScript controller, which forwards
// every call to the root's so that an item's scripts, bindings and commands
// act on the root's web view and pending list.
//
// Lifetime: the root owns its items through its stack; the two root pointers
// are not owned and the item must not outlive the root. Work an item posts
// (jobs, subscriptions) holds rootReference() and the item weakly and skips
// its step once either is gone.

#include "ui/root_web_view_ui.h"

#include <memory>
#include <string>
#include <string_view>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

class ZELKBaseWebViewUIItem : public IZELKWebViewUIItem,
                              public IZELKWebViewJavascriptController,
                              public std::enable_shared_from_this<ZELKBaseWebViewUIItem> {
public:
    ZELKBaseWebViewUIItem(const char* page, ZELKWebViewUIItemDelegate* delegate,
                          IZELKWebViewJavascriptController* controller);
    ZELKBaseWebViewUIItem(std::string_view html, std::string_view base, ZELKWebViewUIItemDelegate* delegate,
                          IZELKWebViewJavascriptController* controller);
    ZELKBaseWebViewUIItem(std::shared_ptr<Core::IHTTPRequest> request, ZELKWebViewUIItemDelegate* delegate,
                          IZELKWebViewJavascriptController* controller);
    ~ZELKBaseWebViewUIItem() override = default;

    // The request when set, else the page when not empty, else the text.
    void loadInto(IZELKWebViewContentLoader* loader) override;

    // IZELKWebViewJavascriptController, forwarded to the root's.
    void callScript(const std::string& script) override;
    void callScript(const char* script) override;
    void executeCommand(const std::shared_ptr<ICommand>& command, WhenExecuteCommand when) override;
    void bindData(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                  const JavascriptElementDescriptor& element, const std::string& property) override;
    void bindDataWithXPath(std::shared_ptr<Core::ObservableVariable<std::string>> variable, const std::string& xpath,
                           const std::string& property) override;
    void bindCommand(ICommand* command, const JavascriptElementDescriptor& element,
                     std::function<void()> action) override;
    void bindCommandWithXPath(ICommand* command, const std::string& xpath, std::function<void()> action) override;
    void getElementProperty(const JavascriptElementDescriptor& element, const std::string& property,
                            std::function<void(std::string)> callback) override;
    void setElementProperty(const JavascriptElementDescriptor& element, const std::string& value,
                            const std::string& property) override;

    // Puts a further item on the root's stack.
    void pushItem(std::shared_ptr<IZELKWebViewUIItem> item);

protected:
    ZELKWebViewUIItemDelegate* getItemDelegate() const { return itemDelegate; }
    IZELKWebViewJavascriptController* getController() const { return controller; }
    // The root held weakly, for work that may run after the root is gone;
    // empty while the root is not yet shared-owned (during its construction).
    std::weak_ptr<ZELKWebViewUI> rootReference() const;

private:
    ZELKWebViewUIItemDelegate* itemDelegate;        // not owned: the root
    IZELKWebViewJavascriptController* controller;  // not owned: the root
    std::shared_ptr<Core::IHTTPRequest> request;
    std::string page;
    std::string html;
    std::string base;
};

}  // namespace ZELK::UI
