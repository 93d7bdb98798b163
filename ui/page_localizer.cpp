/*
 * Rewrites a page's html lang attribute to the UI language and swaps the shared style sheets
 * between their plain and "_ar.css" forms.
 */
#include "ui/page_localizer.h"

#include "core/string_util.h"
#include "ui/ui_language.h"

namespace ZELK::UI {

std::optional<std::string> localizePageText(const std::string& html, const std::string& languageTag) {
    static const std::string kTagOpening = "<html lang=\"";
    const std::size_t start = html.find(kTagOpening);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t close = html.find('>', start);
    // The old tag runs from the opening through the first ">" after it, or to the page's end when
    // there is none. Every copy of that text is then replaced.
    const std::string oldTag = html.substr(start, close == std::string::npos ? std::string::npos : close - start + 1);

    std::string text = Core::StringUtil::replaceAll(html, oldTag, kTagOpening + languageTag + "\">");
    const bool arabic = languageTag == "ar";
    // "client_ar.css" does not contain "client.css", so an Arabic page is not suffixed twice. Each
    // non-Arabic pass reverts every "_ar.css", not only these four sheets.
    for (const char* name : {"client", "common", "adult", "provisioning"}) {
        const std::string sheet = std::string(name) + ".css";
        if (arabic)
            text = Core::StringUtil::replaceAll(text, sheet, std::string(name) + "_ar.css");
        else
            text = Core::StringUtil::replaceAll(text, "_ar.css", ".css");
    }
    return text;
}

std::string pageLanguageTag() { return Core::StringUtil::replaceAll(getUILocaleID().toString(), "_", "-"); }

}  // namespace ZELK::UI
