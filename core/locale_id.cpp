/*
 * Parses a tag into language, script and region by splitting only at the first "-" and the first
 * "_", rebuilds the text from those parts, and ranks how closely a candidate tag serves a wanted
 * one.
 */
#include "core/locale_id.h"

#include <stdexcept>

#include "core/string_util.h"

namespace ZELK::Core {

LocaleID::LocaleID(std::string_view localeIDString) {
    if (localeIDString.empty()) throw std::invalid_argument("localeIDString must can't be empty.");
    // Example: "zh-Hans_CN" has its dash at 2 and its underscore at 7, giving region "CN", a
    // script of the 4 bytes from 3 ("Hans") and language "zh"; "en" alone, with neither mark,
    // keeps the whole text as language.
    const size_t dash = localeIDString.find('-');
    const size_t underscore = localeIDString.find('_');
    if (dash != std::string_view::npos && underscore != std::string_view::npos && underscore < dash) {
        throw std::invalid_argument("script must appear before region.");
    }
    if (underscore != std::string_view::npos) region = std::string(localeIDString.substr(underscore + 1));
    if (dash != std::string_view::npos) {
        const size_t scriptEnd = underscore == std::string_view::npos ? localeIDString.size() : underscore;
        script = std::string(localeIDString.substr(dash + 1, scriptEnd - dash - 1));
    }
    const size_t languageEnd = dash != std::string_view::npos ? dash : underscore;
    language = std::string(localeIDString.substr(0, languageEnd));
}

bool LocaleID::operator==(const LocaleID& other) const {
    return language == other.language && region == other.region && script == other.script;
}

int LocaleID::matchLevel(const LocaleID& wanted) const {
    // Equality is case-sensitive, so "zh-hans" against "zh-Hans" misses 3 but still reaches 2
    // through the case-blind script test.
    if (*this == wanted) return 3;
    if (!StringUtil::isEqualCaseInSensitive(std::string_view(language), std::string_view(wanted.language))) {
        return 0;
    }
    if (hasScript() && StringUtil::isEqualCaseInSensitive(std::string_view(script), std::string_view(wanted.script))) {
        return 2;
    }
    if (hasRegion() && StringUtil::isEqualCaseInSensitive(std::string_view(region), std::string_view(wanted.region))) {
        return 2;
    }
    return 1;
}

std::string LocaleID::toString() const {
    std::string text = language;
    if (hasScript()) text += "-" + script;
    if (hasRegion()) text += "_" + region;
    return text;
}

}  // namespace ZELK::Core
