/*
 * Checks how locale names are parsed into language, script and region, and how a preference list
 * is built from the locale environment variables. The tests use an injected lookup instead of the
 * process environment. parseLocaleName turns one name into a SystemLanguage or nothing,
 * preferredLanguages applies the variable precedence, and systemLanguage returns a single language
 * with an en-US fallback.
 */
#include "core/system_language.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

// A name missing from the map yields nullopt, so tests can tell an unset variable apart from one
// set to an empty string.
EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SystemLanguageTest, ParsesLocaleNames) {
    struct Case {
        std::string name;
        std::string language, script, region, tag;
    };
    // The encoding after '.' and modifiers after '@' are dropped, except @latin, which becomes the
    // script Latn. Letter case is normalised. Chinese regions add Hant or Hans only in the tag,
    // while the script field stays empty. Numeric regions and three-letter languages are kept.
    const Case cases[] = {
        {"zh_TW.UTF-8", "zh", "", "TW", "zh-Hant-TW"},
        {"zh_HK.UTF-8", "zh", "", "HK", "zh-Hant-HK"},
        {"zh_CN.GB18030", "zh", "", "CN", "zh-Hans-CN"},
        {"zh", "zh", "", "", "zh"},
        {"en_US.UTF-8", "en", "", "US", "en-US"},
        {"ko_KR.eucKR", "ko", "", "KR", "ko-KR"},
        {"de", "de", "", "", "de"},
        {"EN_us", "en", "", "US", "en-US"},
        {"es_419.UTF-8", "es", "", "419", "es-419"},
        {"sr_RS@latin", "sr", "Latn", "RS", "sr-Latn-RS"},
        {"de_DE.UTF-8@euro", "de", "", "DE", "de-DE"},
        {"zh-Hant", "zh", "Hant", "", "zh-Hant"},
        {"ast_ES.UTF-8", "ast", "", "ES", "ast-ES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SystemLanguage> parsed = parseLocaleName(c.name);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->language, c.language);
        EXPECT_EQ(parsed->script, c.script);
        EXPECT_EQ(parsed->region, c.region);
        EXPECT_EQ(parsed->toLanguageTag(), c.tag);
    }
}

TEST(SystemLanguageTest, RejectsTheCLocaleAndMalformedNames) {
    // Rejected names include C and POSIX with or without an encoding, one-letter or seven-letter
    // languages, digits, a missing language and non-ASCII letters.
    for (const char* name : {"", "C", "POSIX", "C.UTF-8", "C.utf8", "x", "1234", "english_US", "_US", "é_FR"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(parseLocaleName(name).has_value());
    }
}

TEST(SystemLanguageTest, PreferenceOrderFollowsTheLocaleVariables) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> tags;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as unset. LANGUAGE
    // adds colon-separated entries ahead of the locale's own language, skipping empty or
    // unparsable ones. It applies only when some usable non-C locale is set.
    const Case cases[] = {
        {{}, {}},
        {{{"LANG", "C"}}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, {"ja-JP"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, {"fr-FR"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {"de-DE"}},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ru:de_AT"}}, {"ru", "de-AT", "en-US"}},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "::bad name:ko"}}, {"ko", "en-US"}},
        // gettext ignores LANGUAGE under the C locale.
        {{{"LANG", "C"}, {"LANGUAGE", "de"}}, {}},
        {{{"LANGUAGE", "de"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, {}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> tags;
        for (const SystemLanguage& language : preferredLanguages(fakeEnvironment(c.env))) {
            tags.push_back(language.toLanguageTag());
        }
        EXPECT_EQ(tags, c.tags);
    }
}

TEST(SystemLanguageTest, SystemLanguageFallsBackToUsEnglish) {
    // Missing, C and unparsable settings all fall back to en-US.
    EXPECT_EQ(systemLanguage(fakeEnvironment({})).toLanguageTag(), "en-US");
    EXPECT_EQ(systemLanguage(fakeEnvironment({{"LANG", "C.UTF-8"}})).toLanguageTag(), "en-US");
    EXPECT_EQ(systemLanguage(fakeEnvironment({{"LANG", "garbage!"}})).toLanguageTag(), "en-US");
    EXPECT_EQ(systemLanguage(fakeEnvironment({{"LANG", "zh_CN.UTF-8"}})).toLanguageTag(), "zh-Hans-CN");
}

}  // namespace
}  // namespace ZELK::Core
