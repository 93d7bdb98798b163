#pragma once

// A remote page that the model supplies as an observable request: the
// current request is the first page, each notified request is loaded, and
// every navigation of the page is answered by the model.
//
// Threads: create on the caller's thread; onSchemeProcess on the engine
// thread; the request subscription on the thread that notifies.
//
// Lifetime: the screen follows the request only once it is shared-owned
// (create, or following() for a derived screen), holding itself weakly, so a
// notice never reaches a screen that is still being built or torn down.

#include "ui/observable.h"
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
    static std::shared_ptr<ZELKWebViewRequestUIView> create(std::weak_ptr<IZELKWebViewRequestUIModel> model);

protected:
    // Shows the model's current request; follows nothing yet.
    explicit ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> model);

    // Takes a screen just made with new and makes it follow the request.
    template <typename View>
    static std::shared_ptr<View> following(View* made) {
        std::shared_ptr<View> view(made);
        view->followRequest();
        return view;
    }

    bool onSchemeProcess(const std::string& url) override;

private:
    // Subscribes to the model's request; a request set since the constructor
    // read it is loaded now. Runs once, when the screen is shared-owned.
    void followRequest();
    ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> model,
                             std::shared_ptr<Core::IHTTPRequest> firstRequest);

    std::weak_ptr<IZELKWebViewRequestUIModel> model;
    // The request the constructor handed to the web view.
    std::shared_ptr<Core::IHTTPRequest> constructedWith_;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::shared_ptr<Core::IHTTPRequest>>> requestSubscriber;
};

}  // namespace ZELK::UI
