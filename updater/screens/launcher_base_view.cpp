/*
 * Maps the system's language tag to the page's language code and provides the web view that the
 * launcher's screens build on. The base view keeps a weak hold on its model: the model's page path
 * names the page loaded and, through its stem, the name written to the log. When a load starts,
 * the view writes the page code into the page and keeps the language part in `language`, which the
 * screens read after calling this step first. When a load finishes, the view logs it and tells the
 * model. Each bound command is kept here so that the page's weak hold on it lasts.
 */
#include "updater/screens/launcher_base_view.h"

#include "core/launcher_logger.h"
#include "core/string_util.h"
#include "platform/misc.h"
#include "ui/javascript_command.h"
#include "updater/screens/page_script.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace ZELK::UI {

namespace {

// Returns an empty path once the model has gone, so the constructor still gets a string to pass
// on.
std::string pagePathOf(const std::weak_ptr<IZELKLauncherBaseViewModel>& model) {
    auto alive = model.lock();
    return alive ? alive->getPagePath() : std::string();
}

// A map from each code to itself; call_once fills it only on the first call, even when calls come
// from several threads.
const std::map<std::string, std::string>& languageTable() {
    static std::once_flag built;
    static std::map<std::string, std::string> table;
    std::call_once(built, [] {
        for (const char* code : {"ko", "en", "ja", "de", "fr", "ru", "es", "pt", "id", "th", "vi", "it", "tr", "ar"})
            table.emplace(code, code);
    });
    return table;
}

}  // namespace

// Worked examples: "zh-Hans-CN" lowers to "zh-hans-cn" and splits on '-' into "zh", "hans" and
// "cn"; "zh" has no '_', so the language is "zh", the qualifier is "hans", and the result is
// "zh-hans". "zh_TW" gives one dash part; splitting that part on '_' gives "zh" and "tw", so the
// result is "zh-hant". "pl-PL" is not in the table, so the result is code "en" with language "pl".
LauncherPageLanguage launcherPageLanguageFor(std::string tag) {
    Core::StringUtil::changeLetterCase(tag, Core::StringUtil::LetterCase::Lower);
    const std::vector<std::string> dashParts = Core::StringUtil::splitString(tag, '-');
    const std::vector<std::string> underscoreParts =
        dashParts.empty() ? std::vector<std::string>() : Core::StringUtil::splitString(dashParts[0], '_');

    std::string language;
    std::string qualifier;
    if (underscoreParts.size() >= 2) {
        language = underscoreParts[0];
        qualifier = underscoreParts[1];
    } else {
        // When splitting yields nothing, the language is empty, so the code stays "en".
        language = dashParts.empty() ? std::string() : dashParts[0];
        qualifier = dashParts.size() >= 2 ? dashParts[1] : std::string();
    }

    std::string code = "en";
    if (language == "zh") {
        code = (qualifier == "hans" || qualifier == "cn" || qualifier == "sg") ? "zh-hans" : "zh-hant";
    } else {
        const auto& table = languageTable();
        if (auto it = table.find(language); it != table.end()) code = it->second;
    }
    return {code, language};
}

// pagePathOf runs twice here: once for the page that the web view loads and once for pageName, so
// "pages/main.html" gives "main".
ZELKLauncherBaseView::ZELKLauncherBaseView(std::weak_ptr<IZELKLauncherBaseViewModel> viewModel,
                                           std::weak_ptr<IViewModel> loaded)
    : ZELKWebViewUI(pagePathOf(viewModel)),
      model(viewModel),
      loadedModel(std::move(loaded)),
      pageName(std::filesystem::path(pagePathOf(viewModel)).stem().string()) {}

ZELKLauncherBaseView::~ZELKLauncherBaseView() = default;

void ZELKLauncherBaseView::onLoadStartWebViewUI() {
    // With the model gone, no lang attribute is written and `language` keeps "en".
    if (!model.lock()) return;
    const LauncherPageLanguage chosen = launcherPageLanguageFor(Platform::Misc::getLanguage());
    run("document.documentElement.lang = " + PageScript::literal(chosen.pageCode) + ";");
    language = chosen.language;
}

void ZELKLauncherBaseView::onLoadDoneWebViewUI() {
    // Logged even when the model has gone; only the notice to the model depends on it.
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(0, "[Screens] page " + pageName + " loaded");
    if (auto alive = loadedModel.lock()) alive->onViewLoaded();
}

void ZELKLauncherBaseView::keepBinding(const std::shared_ptr<ICommand>& command, const std::string& xpath) {
    {
        // The command is stored before it is bound, so it is already kept alive by the time any
        // click can reach it.
        std::lock_guard<std::mutex> lock(bindingsMutex_);
        bindings.push_back(command);
    }
    bindCommand(command, make_javascriptXPathElement(xpath), [] {});
}

}  // namespace ZELK::UI
