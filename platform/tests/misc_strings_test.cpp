/*
 * Checks that Misc::getString picks its text table from the locale environment. A language without
 * a table, or no locale at all, falls back to English, and a regional variant uses its language's
 * table. ScopedLang makes LANG the only variable in play for one test and puts the old values back
 * afterwards. Unknown ids give an empty string.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/string_ids.h"
#include "platform/misc.h"

namespace ZELK::Platform {
namespace {

// Sets LANG alone for one test and restores the locale variables after it.
class ScopedLang {
public:
    // All four variables that can decide the language are cleared so that LANG alone decides. A
    // null lang leaves even LANG unset.
    explicit ScopedLang(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
            if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
            ::unsetenv(name);
        }
        if (lang != nullptr) ::setenv("LANG", lang, 1);
    }
    // Only variables that were set before get restored. The others stay unset.
    ~ScopedLang() {
        ::unsetenv("LANG");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(MiscGetStringTest, TextFollowsTheUserInterfaceLanguage) {
    // "nl", "th" and the C locale have no table, so they get the English text. zh_HK and zh_SG get
    // different tables.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "Error Code"},       {"C", "Error Code"},          {"nl_NL.UTF-8", "Error Code"},
        {"de_DE.UTF-8", "Fehlercode"}, {"zh_HK.UTF-8", "錯誤代碼"}, {"zh_SG.UTF-8", "错误代码"},
        {"th_TH.UTF-8", "Error Code"}, {"ko_KR.UTF-8", "에러 코드"},
        // A regional variant falls back to its language's table.
        {"pt_BR.UTF-8", "Código de erro"}, {"it_CH.UTF-8", "Codice errore"},
    };
    for (const auto& [lang, word] : cases) {
        SCOPED_TRACE(lang ? lang : "(unset)");
        ScopedLang scoped(lang);
        EXPECT_EQ(Misc::getString(Core::stringId120), word);
        // Id "50" gives the same text in every language.
        EXPECT_EQ(Misc::getString("50"), "QuillmereLauncher");
    }
}

TEST(MiscGetStringTest, MissingIdsGiveTheEmptyString) {
    ScopedLang scoped("en_US.UTF-8");
    // Ids not in the table, including non-numeric, empty, zero and negative ones, all give an
    // empty string.
    for (const char* key : {"999", "abc", "", "0", "-1"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Misc::getString(key), "");
    }
    EXPECT_EQ(Misc::getString(Core::stringId129), "Proceed with the \"Update Installation File\"?");
}

}  // namespace
}  // namespace ZELK::Platform
