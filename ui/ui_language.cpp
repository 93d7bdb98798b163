#include "ui/ui_language.h"

#include "uiframework/zelk_ui_exports.h"

#include <mutex>

namespace ZELK::UI {
namespace {

std::mutex g_languageMutex;  // guards currentLanguage()

// Made at its first use, so that a call during another file's static
// initialisation finds it ready.
std::string& currentLanguage() {
    static std::string value = "en";
    return value;
}

}  // namespace

std::string getUILanguage() {
    std::lock_guard<std::mutex> lock(g_languageMutex);
    return currentLanguage();
}

void setUILanguage(const char* language) {
    {
        std::lock_guard<std::mutex> lock(g_languageMutex);
        currentLanguage() = language;
    }
    updateUILanguage(language);
}

Core::LocaleID getUILocaleID() { return Core::LocaleID(getUILanguage()); }

}  // namespace ZELK::UI
