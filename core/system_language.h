#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's language as the POSIX locale variables give it. Stands in for
// the thread's user-interface language and the preferred-languages list of
// the desktop: the messages locale (LC_ALL, else LC_MESSAGES, else LANG) and,
// unless that locale is "C"/"POSIX"/unset, the LANGUAGE priority list before
// it, as gettext reads them. There is no per-thread language here.
namespace ZELK::Core {

// One language from a locale name such as "zh_TW.UTF-8" or "sr_RS@latin".
// The codeset and modifier are dropped ("@latin"/"@cyrillic" give the script).
struct SystemLanguage {
    std::string language;  // lower case, e.g. "zh"; never empty
    std::string script;    // title case, e.g. "Hant"; mostly empty
    std::string region;    // upper case, e.g. "TW"; may be empty

    // BCP 47 form: "en-US", "ko-KR", "de"; Chinese gets its script from the
    // region when it has none (zh_TW -> "zh-Hant-TW", zh_CN -> "zh-Hans-CN").
    std::string toLanguageTag() const;

    bool operator==(const SystemLanguage&) const = default;
};

// Parses one locale name. Returns nothing for "C", "POSIX", "C.UTF-8" and
// anything that does not start with a 2- or 3-letter language code.
std::optional<SystemLanguage> parseLocaleName(std::string_view name);

// Reads an environment variable: nothing when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv). Not safe against a concurrent setenv.
EnvironmentLookup processEnvironment();

// The user's languages, most preferred first; empty when the locale is "C",
// "POSIX" or unset (the system's language is then English).
std::vector<SystemLanguage> preferredLanguages(const EnvironmentLookup& env = processEnvironment());

// The most preferred language, or en-US when there is none.
SystemLanguage systemLanguage(const EnvironmentLookup& env = processEnvironment());

}  // namespace ZELK::Core
