#pragma once

// The social page: the remote page of the model's request (followed as it
// changes, every navigation answered by the model), from an empty cookie
// store, with the framework's close button (the model hears onUserClose),
// and the model's picture handed to the page as base64 text through
// window.native.getPictureCallback each time the model notifies one after
// the page's load started. The picture goes to the page only while the top
// document has the origin of the model's current request.
//
// Threads: hooks on the engine thread; the picture function, with its
// encoding, on the thread that notifies the picture.

#include "core/image_encoder.h"
#include "ui/observable.h"
#include "ui/sdk/web_view_request_ui_view.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKMemberSocialWebViewRequestModel : public IZELKWebViewRequestUIModel {
public:
    // The framework's close button was clicked.
    virtual void onUserClose() = 0;
    // The picture for the page.
    virtual std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() = 0;
};

class ZELKMemberSocialWebView : public ZELKWebViewRequestUIView {
public:
    static std::shared_ptr<ZELKMemberSocialWebView> create(std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model);
    ~ZELKMemberSocialWebView() override;

protected:
    explicit ZELKMemberSocialWebView(std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model);

    void onLoadStartWebViewUI() override;
    void onNativeClose() override;

private:
    void sendPictureToPage(const std::shared_ptr<Core::ZELKImage>& picture);

    std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::shared_ptr<Core::ZELKImage>>> pictureSubscriber;
};

}  // namespace ZELK::UI
