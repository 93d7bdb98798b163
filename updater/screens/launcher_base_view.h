#pragma once

// The base of the launcher's six screens: a web view of the page its window
// model names, holding the model weakly. When the page's first navigation
// starts it sets the page's language (the "lang" attribute of <html>) from
// the system's language, so one page serves every language through its
// style sheets. The right-to-left variant ("_ar") is chosen by the models.
//
// Threads: constructed on the service's thread; onLoadStartWebViewUI runs on
// the engine thread (see ZELKWebViewUI).

#include "ui/launcher_view_models.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <mutex>
#include <vector>
#include <string>

namespace ZELK::UI {

// The page code and the language of a system language tag ("en-US",
// "zh-Hans-CN", "zh_CN", ...): the code is one of the 14 of the language
// table, "zh-hans"/"zh-hant" for Chinese, else "en"; the language is the tag's
// language part in lower case ("pl" for "pl-PL"), whatever the table says.
struct LauncherPageLanguage {
    std::string pageCode;
    std::string language;
};
LauncherPageLanguage launcherPageLanguageFor(std::string systemTag);

class ZELKLauncherBaseView : public ZELKWebViewUI {
public:
    // The model must exist; it is asked for its page path here. `loaded`
    // is the same model, told each time a page load has finished.
    ZELKLauncherBaseView(std::weak_ptr<IZELKLauncherBaseViewModel> model, std::weak_ptr<IViewModel> loaded);
    ~ZELKLauncherBaseView() override;

protected:
    void onLoadStartWebViewUI() override;
    // Logs the page as loaded ("[Screens] page <name> loaded") and tells the
    // model (its show) when it still exists.
    void onLoadDoneWebViewUI() override;

    // Clicks on the element at `xpath` run the model's command that `getter`
    // returns, on the UI thread; a click after the model has gone runs
    // nothing.
    template <typename Model>
    void bindButton(const std::string& xpath, std::weak_ptr<Model> weakModel, ICommand& (Model::*getter)()) {
        auto command = std::make_shared<CommandBase<void, void>>(
            [weakModel, getter] {
                if (auto alive = weakModel.lock()) ((*alive).*getter)().excute();
            },
            [weakModel, getter] {
                auto alive = weakModel.lock();
                return alive && ((*alive).*getter)().canExcute();
            });
        keepBinding(command, xpath);
    }

    // Runs `script` on the page now (held until the page is ready).
    void run(const std::string& script) { callScript(script); }
    // This view, held weakly, for subscriptions that outlive a call.
    template <typename View>
    std::weak_ptr<View> weakView() {
        return std::static_pointer_cast<View>(shared_from_this());
    }

    // The system language's language part; "en" until the page starts
    // loading. Written on the engine thread before the screens' bindings.
    std::string language = "en";

private:
    void keepBinding(const std::shared_ptr<ICommand>& command, const std::string& xpath);

    std::weak_ptr<IZELKLauncherBaseViewModel> model;
    std::weak_ptr<IViewModel> loadedModel;
    const std::string pageName;  // the page file's name without its extension
    std::mutex bindingsMutex_;  // guards bindings
    // The bound commands: the page holds them weakly.
    std::vector<std::shared_ptr<ICommand>> bindings;
};

}  // namespace ZELK::UI
