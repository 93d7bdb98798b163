/*
 * Builds the SDK screens' local page paths and compiled templates from the HTML resource path.
 * Also gives the language bind object for the current UI locale.
 */
#include "ui/sdk/sdk_page.h"

#include "ui/localized_page.h"
#include "ui/sdk/label_rows.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"

namespace ZELK::UI {

std::filesystem::path sdkPageFolder(const std::string& folder) {
    return getLocalHTMLResourcePath() / folder / "html";
}

CompiledPage compileSdkTemplate(const std::string& folder, const std::string& file, const Core::ZELKJson& values) {
    const std::filesystem::path base = sdkPageFolder(folder);
    const std::string baseText = base.string();
    // The html folder, as narrow text, is both the template's base and the returned page base.
    auto compiled = makeWebViewTemplate(base / file, values, baseText);
    return {compiled->getHtml(), compiled->getName()};
}

Core::ZELKJson languageBindObject() {
    Core::ZELKJson values = Core::ZELKJson::makeObject();
    // Filled for getUILocaleID() at each call, so a change of UI language shows in the next bind
    // object.
    fillLanguageKeys(values, getUILocaleID());
    return values;
}

}  // namespace ZELK::UI
