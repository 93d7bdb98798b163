#pragma once

// The sign-in flow's provider choice (ZELKSelectIDPView: a list of providers
// with a button each, a title, a check box with its label and a notice) and
// its standby screen (ZELKLoginStandView: a waiting text and a cancel
// button, compiled from its localised page).

#include "ui/web_view_ui.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

struct ZELKIdpItem {
    std::shared_ptr<ICommand> command;
    std::string image;
    std::string name;
};

class IZELKV4SelectIDPModel {
public:
    virtual ~IZELKV4SelectIDPModel() = default;
    virtual void onPageLoaded() = 0;
    virtual std::string getTitle() = 0;
    virtual ICommand& getCloseCommand() = 0;
    virtual std::vector<ZELKIdpItem> getIdpList() = 0;
    virtual bool isCheckBoxVisible() = 0;
    virtual ICommand& getCheckBoxCommand() = 0;
    virtual std::string getCheckBoxText() = 0;
    virtual std::string getNoticeText() = 0;
};

class IZELKLoginStandModel {
public:
    virtual ~IZELKLoginStandModel() = default;
    virtual std::string getWaitText() = 0;
    virtual std::string getCancelText() = 0;
    virtual ICommand* getCancelCommand() = 0;
};

class ZELKSelectIDPView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "select_idp/html/idp_login";
    static constexpr const char* kListXPath = "/html/body/div/div/div/ul";

    explicit ZELKSelectIDPView(std::weak_ptr<IZELKV4SelectIDPModel> model);

    // The list entries of the providers; texts are escaped for their
    // single-quoted attribute.
    static std::string providerListHtml(const std::vector<ZELKIdpItem>& providers);

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    // Runs the command of the provider at `index` of the live model's list;
    // nothing when the model is gone or the index is past the list's end.
    static void runProvider(const std::weak_ptr<IZELKV4SelectIDPModel>& model, std::size_t index);

    std::weak_ptr<IZELKV4SelectIDPModel> model;
    // Held here: the page binding keeps it only weakly.
    std::shared_ptr<ICommand> checkBoxCommand;
};

class ZELKLoginStandView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "login_stand_by/html/login_stand_by";
    static constexpr const char* kCancelXPath = "/html/body/div/div/div/div[2]/button";

    // Without a live model the screen shows an empty page.
    explicit ZELKLoginStandView(std::weak_ptr<IZELKLoginStandModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLoginStandModel> model;
};

}  // namespace ZELK::UI
