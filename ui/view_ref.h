#pragma once

// What a caller holds of a screen: the reference keeps the view registered
// with the UI manager (which holds it strongly) while any copy of the
// reference lives.

#include "uiframework/zelk_view.h"

#include <memory>

namespace ZELK::UI {

class ZELKUIManager;

// Model interfaces of the SDK screens (ui/sdk/).
class IZELKWebViewRequestUIModel;
class IZELKMessagePopupModel;
class IZELKAdultAuthModel;
class IZELKAgreementModel;
class IZELKTermsOfAgreementViewModel;
class IZELKBlockUserModel;
class IZELKMaintenanceModel;
class IZELKV4SelectIDPModel;
class IZELKLoginStandModel;
class IZELKFullScreenModel;
class IZELKNewsModel;
class IZELKNewsFrameModel;
class IZELKNewsFullscreenModel;
class IZELKBannerModel;
class IZELKAUAgreementModel;
class IZELKCustomViewModel;
struct ZELKProviderGoogleDeviceFlowViewModel;
class IZELKIAPGooglePurchasePopupModel;
class ZELKRePayModel;
class IZELKRealNameVerifyModel;
class IZELKPhoneNumberVerifyModel;
class IZELKLoginViewModel;
class IZELKMembershipGDPRViewModel;
class IZELKDeviceManagementServiceJoinOfferModel;
class IZELKDeviceManagementServicePhoneCertificationModel;
class IZELKDeviceManagementServiceDeviceListModel;
class IZELKDeviceManagementRegisterDoneModel;
class IZELKDeviceManagementPhoneNumberChangeModel;
class IZELKDeviceManagementServiceErrorModel;
class IZELKSimpleConfirmPopupModel;
class IZELKLoungeShowSignInModel;
class IZELKLoungeSignInFinishModel;
class IZELKMemberSocialWebViewRequestModel;
class IZELKMemberCommunityWebViewRequestModel;

// Copies share one registration: only the last copy's destruction
// unregisters the view. Operations run on the caller's thread and do nothing
// once the view is gone. Thread-safety: copies may live and die on any thread.
class ZELKViewRef {
public:
    // Registers the view (AddZELKView) and keeps the manager alive.
    explicit ZELKViewRef(std::shared_ptr<IZELKView> view);
    ZELKViewRef(const ZELKViewRef& other) = default;
    ZELKViewRef& operator=(const ZELKViewRef& other) = default;
    virtual ~ZELKViewRef() = default;

    void show();
    // Returns once the view has been closed; never call it on the UI thread.
    void showSync();
    void close();
    void setWindowSize(float width, float height);

private:
    // Unregisters the view when the last reference sharing it goes.
    class Registration;

    std::weak_ptr<IZELKView> view;
    std::shared_ptr<ZELKUIManager> manager;
    std::shared_ptr<Registration> registration;
};

// The view factory of the SDK's screens. Each creator makes its screen shared,
// wraps it in a new ZELKViewRef and keeps nothing.
class UIFactory {
public:
    UIFactory& operator=(const UIFactory&) { return *this; }
    UIFactory& operator=(UIFactory&&) { return *this; }

    // Account and consent screens (ui/sdk/): each makes its screen from the
    // model's weak reference and hands out a new reference to it.
    static std::shared_ptr<ZELKViewRef> createWebViewRequestUI(std::weak_ptr<IZELKWebViewRequestUIModel> model);
    static std::shared_ptr<ZELKViewRef> createMessagePopupView(std::weak_ptr<IZELKMessagePopupModel> model);
    static std::shared_ptr<ZELKViewRef> createAdultAuthView(std::weak_ptr<IZELKAdultAuthModel> model);
    static std::shared_ptr<ZELKViewRef> createAgreementView(std::weak_ptr<IZELKAgreementModel> model);
    static std::shared_ptr<ZELKViewRef> createTermsOfAgreementView(
        std::weak_ptr<IZELKTermsOfAgreementViewModel> model);
    static std::shared_ptr<ZELKViewRef> createBlockUserView(std::weak_ptr<IZELKBlockUserModel> model);
    static std::shared_ptr<ZELKViewRef> createMaintenanceView(std::weak_ptr<IZELKMaintenanceModel> model);
    static std::shared_ptr<ZELKViewRef> createSelectIDPView(std::weak_ptr<IZELKV4SelectIDPModel> model);
    static std::shared_ptr<ZELKViewRef> createLoginStandView(std::weak_ptr<IZELKLoginStandModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKProviderGoogleDeviceFlowView(
        std::weak_ptr<ZELKProviderGoogleDeviceFlowViewModel> model);
    static std::shared_ptr<ZELKViewRef> createGooglePurchasePopupView(
        std::weak_ptr<IZELKIAPGooglePurchasePopupModel> model);
    static std::shared_ptr<ZELKViewRef> createRepaymentView(std::weak_ptr<ZELKRePayModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKRealNameVerifyWebView(std::weak_ptr<IZELKRealNameVerifyModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKPhoneNumberVerifyView(
        std::weak_ptr<IZELKPhoneNumberVerifyModel> model);
    static std::shared_ptr<ZELKViewRef> createLoginView(std::weak_ptr<IZELKLoginViewModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKMembershipGDPRView(std::weak_ptr<IZELKMembershipGDPRViewModel> model);

    // Device-management screens (ui/sdk/).
    static std::shared_ptr<ZELKViewRef> createDeviceManagementJoinOfferView(
        std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementPhoneCertificationView(
        std::weak_ptr<IZELKDeviceManagementServicePhoneCertificationModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementDeviceListView(
        std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementMessagePopupView(
        std::weak_ptr<IZELKMessagePopupModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementRegisteredDoneView(
        std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementChangeCertificationView(
        std::weak_ptr<IZELKDeviceManagementPhoneNumberChangeModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementCommonErrorView(
        std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model);
    static std::shared_ptr<ZELKViewRef> createDeviceManagementSimpleConfirmView(
        std::weak_ptr<IZELKSimpleConfirmPopupModel> model);

    // Promotion screens (ui/sdk/).
    static std::shared_ptr<ZELKViewRef> createFullscreenBannerView(std::weak_ptr<IZELKFullScreenModel> model);
    static std::shared_ptr<ZELKViewRef> createFullscreenCustomView(std::weak_ptr<IZELKFullScreenModel> model);
    static std::shared_ptr<ZELKViewRef> createNewsView(std::weak_ptr<IZELKNewsModel> model);
    static std::shared_ptr<ZELKViewRef> createNewsFrameView(std::weak_ptr<IZELKNewsFrameModel> model);
    static std::shared_ptr<ZELKViewRef> createNewsFullscreenView(std::weak_ptr<IZELKNewsFullscreenModel> model);
    static std::shared_ptr<ZELKViewRef> createBannerView(std::weak_ptr<IZELKBannerModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKAUAgreementWebView(std::weak_ptr<IZELKAUAgreementModel> model);
    static std::shared_ptr<ZELKViewRef> createCustomView(std::weak_ptr<IZELKCustomViewModel> model);

    // Member screens: Lounge sign-in, social and community (ui/sdk/).
    static std::shared_ptr<ZELKViewRef> createZELKLoungeShowSignInWebView(
        std::weak_ptr<IZELKLoungeShowSignInModel> model);
    static std::shared_ptr<ZELKViewRef> createZELKLoungeSignInFinishWebView(
        std::weak_ptr<IZELKLoungeSignInFinishModel> model);
    static std::shared_ptr<ZELKViewRef> createMemberSocialWebView(
        std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model);
    static std::shared_ptr<ZELKViewRef> createMemberCommunityWebView(
        std::weak_ptr<IZELKMemberCommunityWebViewRequestModel> model);

    // For screen creators: registers `view` and hands out its reference.
    template <typename View>
    static std::shared_ptr<ZELKViewRef> makeViewRef(std::shared_ptr<View> view) {
        return std::make_shared<ZELKViewRef>(std::shared_ptr<IZELKView>(std::move(view)));
    }
};

}  // namespace ZELK::UI
