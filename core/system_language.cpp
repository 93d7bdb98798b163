/*
 * Reads the user's languages from POSIX locale variables and parses locale names such as
 * "sr_RS.UTF-8@latin" into language, script and region. preferredLanguages puts the LANGUAGE list
 * first and the messages locale last. It reads variables through an EnvironmentLookup, and
 * processEnvironment supplies one backed by the real environment. systemLanguage takes the first
 * entry of that list and falls back to en-US.
 */
#include "core/system_language.h"

#include <cctype>
#include <cstdlib>

namespace ZELK::Core {
namespace {

bool allOf(std::string_view text, int (*pred)(int)) {
    for (unsigned char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// Compares ASCII ranges directly, so the result does not depend on the C locale.
bool isAsciiAlpha(std::string_view text) {
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string titleCase(std::string_view text) {
    std::string out = lower(text);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The messages locale as setlocale(LC_MESSAGES, "") would pick it.
std::string messagesLocale(const EnvironmentLookup& env) {
    // The first non-empty variable wins, LC_ALL over LC_MESSAGES over LANG; with none set, the
    // empty name later parses to nothing.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env(name); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

std::string SystemLanguage::toLanguageTag() const {
    std::string tag = language;
    std::string effectiveScript = script;
    // zh without a script gets one from its region: zh with CN gives "zh-Hans-CN" and with TW
    // "zh-Hant-TW"; zh with no region stays "zh".
    if (effectiveScript.empty() && language == "zh" && !region.empty()) {
        effectiveScript = (region == "TW" || region == "HK" || region == "MO") ? "Hant" : "Hans";
    }
    if (!effectiveScript.empty()) tag += "-" + effectiveScript;
    if (!region.empty()) tag += "-" + region;
    return tag;
}

std::optional<SystemLanguage> parseLocaleName(std::string_view name) {
    std::string_view modifier;
    // The modifier is cut off before the codeset, so "sr_RS.UTF-8@latin" leaves "sr_RS" with
    // modifier "latin".
    if (auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name == "C" || name == "POSIX") return std::nullopt;

    SystemLanguage result;
    bool first = true;
    // The first part is examined even when the name is empty, so "" fails the length check.
    while (!name.empty() || first) {
        size_t cut = name.find_first_of("_-");
        std::string_view part = name.substr(0, cut);
        name = cut == std::string_view::npos ? std::string_view{} : name.substr(cut + 1);
        if (first) {
            if (part.size() < 2 || part.size() > 3 || !isAsciiAlpha(part)) return std::nullopt;
            result.language = lower(part);
            first = false;
        } else if (part.size() == 4 && isAsciiAlpha(part) && result.script.empty()) {
            result.script = titleCase(part);
        } else if (result.region.empty() &&
                   ((part.size() == 2 && isAsciiAlpha(part)) ||
                    (part.size() == 3 && allOf(part, [](int c) { return std::isdigit(c); })))) {
            result.region = upper(part);
        }
    }
    if (result.script.empty()) {
        // A modifier only fills a missing script: "sr_RS@latin" gets Latn.
        if (modifier == "latin") result.script = "Latn";
        if (modifier == "cyrillic") result.script = "Cyrl";
    }
    return result;
}

EnvironmentLookup processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        // Unset gives nullopt; a value that is set but empty gives "", which messagesLocale skips
        // like unset.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::vector<SystemLanguage> preferredLanguages(const EnvironmentLookup& env) {
    std::vector<SystemLanguage> languages;
    std::optional<SystemLanguage> locale = parseLocaleName(messagesLocale(env));
    if (!locale) return languages;  // LANGUAGE is ignored under the C locale, as gettext does

    // Entries that fail to parse, such as "C" or the empty one in "fr::de", are dropped;
    // LANG=de_DE with LANGUAGE="fr:en_GB" gives fr, en-GB, de-DE.
    if (auto list = env("LANGUAGE"); list && !list->empty()) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            if (auto entry = parseLocaleName(rest.substr(0, colon))) languages.push_back(*entry);
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    languages.push_back(*locale);
    return languages;
}

SystemLanguage systemLanguage(const EnvironmentLookup& env) {
    std::vector<SystemLanguage> languages = preferredLanguages(env);
    if (languages.empty()) return SystemLanguage{"en", "", "US"};
    return languages.front();
}

}  // namespace ZELK::Core
