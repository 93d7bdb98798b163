#pragma once

// A remote page that the model supplies as an observable request: the
// current request is the first page, each notified request is loaded, and
// every navigation of the page is answered by the model.
//
// Threads: the constructor on the caller's thread; onSchemeProcess on the
// engine thread; the request subscription on the thread that notifies.

#include "ui/observable.h"
#include "ui/sdk/owner_guard.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKWebViewRequestUIModel {
public:
    virtual ~IZELKWebViewRequestUIModel() = default;
    // The page; its current value is loaded first, each notified one later.
    virtual std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> getRequest() = 0;
    // 1: the screen shows in a window of its own.
    virtual int getShowTarget() = 0;
    // The answer to every navigation of the page.
    virtual bool onSchemeProcess(const std::string& url) = 0;
};

class ZELKWebViewRequestUIView : public ZELKWebViewUI {
public:
    // Without a live model the screen shows an empty page and answers false.
    explicit ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> model);
    ~ZELKWebViewRequestUIView() override;

protected:
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKWebViewRequestUIModel> model;
    OwnerGuard<ZELKWebViewRequestUIView> guard_{this};
    std::shared_ptr<Core::ChangeVariableSubscriber<std::shared_ptr<Core::IHTTPRequest>>> requestSubscriber;
};

}  // namespace ZELK::UI
