#include "ui/ui_language.h"

#include "uiframework/zelk_ui_exports.h"

#include <mutex>

namespace ZELK::UI {
namespace {

std::mutex g_languageMutex;  // guards g_language
constinit std::string g_language = "en";

}  // namespace

std::string getUILanguage() {
    std::lock_guard<std::mutex> lock(g_languageMutex);
    return g_language;
}

void setUILanguage(const char* language) {
    {
        std::lock_guard<std::mutex> lock(g_languageMutex);
        g_language = language;
    }
    updateUILanguage(language);
}

Core::LocaleID getUILocaleID() { return Core::LocaleID(getUILanguage()); }

}  // namespace ZELK::UI
