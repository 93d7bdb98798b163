/*
 * Implements a web-view sub-page item that holds one kind of content and relays every
 * JavaScript-controller call to the root it was built with. The constructor used decides the
 * content: a page path, a page text with its base address, or a remote request. loadInto picks
 * among these in a fixed order: request, then page, then text. Script, binding, command and
 * property calls go unchanged to the root's controller, and pushItem goes to the root's delegate.
 * rootReference recovers a weak handle to the root by casting the controller.
 */
#include "ui/sdk/base_web_view_ui_item.h"

#include <utility>

namespace ZELK::UI {

// A null pagePath is stored as an empty page, which loadInto treats as absent and so falls through
// to loadHTMLString with the unset html and base.
ZELKBaseWebViewUIItem::ZELKBaseWebViewUIItem(const char* pagePath, ZELKWebViewUIItemDelegate* delegate,
                                             IZELKWebViewJavascriptController* rootController)
    : itemDelegate(delegate), controller(rootController), page(pagePath ? pagePath : "") {}

// The text and base are copied into owned strings, so the caller's views need not outlive the
// item.
ZELKBaseWebViewUIItem::ZELKBaseWebViewUIItem(std::string_view htmlText, std::string_view baseURL,
                                             ZELKWebViewUIItemDelegate* delegate,
                                             IZELKWebViewJavascriptController* rootController)
    : itemDelegate(delegate), controller(rootController), html(htmlText), base(baseURL) {}

// A null remote leaves both request and page empty, so loadInto falls through to the text branch.
ZELKBaseWebViewUIItem::ZELKBaseWebViewUIItem(std::shared_ptr<Core::IHTTPRequest> remote,
                                             ZELKWebViewUIItemDelegate* delegate,
                                             IZELKWebViewJavascriptController* rootController)
    : itemDelegate(delegate), controller(rootController), request(std::move(remote)) {}

void ZELKBaseWebViewUIItem::loadInto(IZELKWebViewContentLoader* loader) {
    // A null loader makes loading a no-op.
    if (!loader) return;
    if (request) loader->loadRequest(request);
    else if (!page.empty()) loader->loadLocalHTML(page);
    else loader->loadHTMLString(html, base);
}

void ZELKBaseWebViewUIItem::callScript(const std::string& script) {
    // Both overloads reach the root by one path; the c_str pointer is valid only for the duration
    // of this call.
    callScript(script.c_str());
}

void ZELKBaseWebViewUIItem::callScript(const char* script) {
    // controller is dereferenced without a check, so the item must be built with a non-null root
    // controller.
    controller->callScript(script);
}

void ZELKBaseWebViewUIItem::executeCommand(const std::shared_ptr<ICommand>& command, WhenExecuteCommand when) {
    controller->executeCommand(command, when);
}

void ZELKBaseWebViewUIItem::bindData(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                                     const JavascriptElementDescriptor& element, const std::string& property) {
    controller->bindData(std::move(variable), element, property);
}

void ZELKBaseWebViewUIItem::bindDataWithXPath(std::shared_ptr<Core::ObservableVariable<std::string>> variable,
                                              const std::string& xpath, const std::string& property) {
    controller->bindDataWithXPath(std::move(variable), xpath, property);
}

void ZELKBaseWebViewUIItem::bindCommand(ICommand* command, const JavascriptElementDescriptor& element,
                                        std::function<void()> action) {
    controller->bindCommand(command, element, std::move(action));
}

void ZELKBaseWebViewUIItem::bindCommandWithXPath(ICommand* command, const std::string& xpath,
                                                 std::function<void()> action) {
    controller->bindCommandWithXPath(command, xpath, std::move(action));
}

void ZELKBaseWebViewUIItem::getElementProperty(const JavascriptElementDescriptor& element,
                                               const std::string& property,
                                               std::function<void(std::string)> callback) {
    controller->getElementProperty(element, property, std::move(callback));
}

void ZELKBaseWebViewUIItem::setElementProperty(const JavascriptElementDescriptor& element, const std::string& value,
                                               const std::string& property) {
    controller->setElementProperty(element, value, property);
}

void ZELKBaseWebViewUIItem::pushItem(std::shared_ptr<IZELKWebViewUIItem> item) {
    // itemDelegate is dereferenced without a check, like controller.
    itemDelegate->pushItem(std::move(item));
}

std::weak_ptr<ZELKWebViewUI> ZELKBaseWebViewUIItem::rootReference() const {
    // When the controller is not a ZELKWebViewUI the cast gives null and an empty weak_ptr comes
    // back; weak_from_this is also empty until the root is owned by a shared_ptr.
    auto* view = dynamic_cast<ZELKWebViewUI*>(controller);
    return view ? view->weak_from_this() : std::weak_ptr<ZELKWebViewUI>();
}

}  // namespace ZELK::UI
