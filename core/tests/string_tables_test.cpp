/*
 * Tests the built-in string tables: 16 languages, each holding the same 53 ids, looked up by
 * number or by a key string read the way atoi reads it. It also tests how the table is chosen from
 * the locale environment variables. LocaleVariables clears LC_ALL, LC_MESSAGES, LANG and LANGUAGE,
 * sets the given ones and puts the old values back, so each case sees only its own settings.
 * currentStringTable and localizedString read the environment on each call, as the last test
 * shows.
 */
#include "core/string_tables.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/string_ids.h"

namespace ZELK::Core {
namespace {

// Replaces the locale variables for one test and restores them afterwards.
class LocaleVariables {
public:
    explicit LocaleVariables(const std::map<std::string, std::string>& values) {
        // Every listed name is saved and unset first, so a variable from the runner's own
        // environment can't leak into a case.
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // nullopt records an unset variable, so the destructor unsets it rather than setting
            // it to empty text.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~LocaleVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::map<std::string, std::optional<std::string>> saved_;
};

// Gives readable names for traces, and the tests compare chosen tables through these names.
const char* tableName(StringTableLanguage table) {
    switch (table) {
        case StringTableLanguage::Arabic: return "Arabic";
        case StringTableLanguage::German: return "German";
        case StringTableLanguage::English: return "English";
        case StringTableLanguage::Spanish: return "Spanish";
        case StringTableLanguage::French: return "French";
        case StringTableLanguage::Japanese: return "Japanese";
        case StringTableLanguage::Korean: return "Korean";
        case StringTableLanguage::Portuguese: return "Portuguese";
        case StringTableLanguage::Russian: return "Russian";
        case StringTableLanguage::Thai: return "Thai";
        case StringTableLanguage::Turkish: return "Turkish";
        case StringTableLanguage::Indonesian: return "Indonesian";
        case StringTableLanguage::Vietnamese: return "Vietnamese";
        case StringTableLanguage::ChineseTraditional: return "ChineseTraditional";
        case StringTableLanguage::Italian: return "Italian";
        case StringTableLanguage::ChineseSimplified: return "ChineseSimplified";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

TEST(StringTablesTest, EveryTableHoldsEveryIdWithTheEnglishLineStructure) {
    // The counts pin the table sizes, so adding a language or an id must change them here too.
    ASSERT_EQ(stringTableLanguages().size(), 16u);
    ASSERT_EQ(stringTableIds().size(), 53u);
    for (StringTableLanguage table : stringTableLanguages()) {
        SCOPED_TRACE(tableName(table));
        for (int id : stringTableIds()) {
            SCOPED_TRACE(id);
            std::string_view text = stringTableText(table, id);
            std::string_view english = stringTableText(StringTableLanguage::English, id);
            // No entry may be empty, and each keeps the English number of line feeds and the
            // English choice of whether to end with one.
            EXPECT_FALSE(text.empty());
            // Dialogs split message and advice at the line feeds.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(english.begin(), english.end(), '\n'));
            EXPECT_EQ(text.back() == '\n', english.back() == '\n');
            // The install-path check names the two characters it rejects.
            if (id == 313) {
                EXPECT_NE(text.find('#'), std::string_view::npos);
                EXPECT_NE(text.find(';'), std::string_view::npos);
            }
        }
    }
}

TEST(StringTablesTest, EnglishTextsAreTheProductTexts) {
    // Keys come from the stringId constants; each English text must match exactly, including
    // quotes and trailing line feeds.
    const std::pair<std::string, std::string> cases[] = {
        {stringId50, "QuillmereLauncher"},
        {stringId58, "LAUNCHER"},
        {stringId100, "Quillmere Launcher"},
        {stringId114, "Disk Storage (Required: / Remaining: )"},
        {stringId120, "Error Code"},
        {stringId129, "Proceed with the \"Update Installation File\"?"},
        {stringId130,
         "If an error occurs when launching the game, you can recover it by running the Update Installation File.\n"},
        {stringId132, "Quillmere Launcher is already running.\nPlease close Quillmere Launcher and try again."},
        {stringId305,
         "Failed to download the game file.\nPlease reboot the computer and install again if the error persists after "
         "restarting. Please install to a different directory if the problem persists."},
        {stringId311,
         "Failed to update the game.\nIf the same issue repeats even after restarting your PC, be sure to uninstall "
         "(remove) the game from Control Panel and then install it again."},
        {stringId313, "Please select a path that does not have # or ;."},
        {stringId315, "Unable to update the game.\nClose all the running games and restart the launcher."},
    };
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lookupString(StringTableLanguage::English, key), text);
    }
}

TEST(StringTablesTest, WindowTitleAndClassAreTheSameInEveryTable) {
    for (StringTableLanguage table : stringTableLanguages()) {
        SCOPED_TRACE(tableName(table));
        // Ids 50 and 58 must give the same text in every table.
        EXPECT_EQ(lookupString(table, "50"), "QuillmereLauncher");
        EXPECT_EQ(lookupString(table, "58"), "LAUNCHER");
    }
}

TEST(StringTablesTest, KeysAreReadAsAtoiDoes) {
    // Leading spaces, a plus sign, leading zeros and trailing letters still read as 120. "12 0"
    // stops at the space and reads 12, which has no entry. No digits, 0, negative or overflowing
    // numbers, and ids with no entry such as 49 or 133 all give empty text.
    const std::pair<std::string, std::string> cases[] = {
        {"120", "Error Code"}, {" 120", "Error Code"}, {"+120", "Error Code"}, {"120abc", "Error Code"},
        {"0120", "Error Code"}, {"999", ""},          {"abc", ""},           {"", ""},
        {"0", ""},             {"-120", ""},          {"12 0", ""},          {"99999999999999999999", ""},
        {"49", ""},            {"133", ""},           {"202", ""},           {"316", ""},
    };
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE("key '" + key + "'");
        EXPECT_EQ(lookupString(StringTableLanguage::English, key), text);
    }
}

TEST(StringTablesTest, SomeTablesKeepTheEnglishErrorCodeWord) {
    // Thai and Indonesian keep the English word, while the other tables shown translate it.
    EXPECT_EQ(lookupString(StringTableLanguage::Thai, stringId120), "Error Code");
    EXPECT_EQ(lookupString(StringTableLanguage::Indonesian, stringId120), "Error Code");
    EXPECT_EQ(lookupString(StringTableLanguage::German, stringId120), "Fehlercode");
    EXPECT_EQ(lookupString(StringTableLanguage::Korean, stringId120), "에러 코드");
    EXPECT_EQ(lookupString(StringTableLanguage::ChineseTraditional, stringId120), "錯誤代碼");
    EXPECT_EQ(lookupString(StringTableLanguage::ChineseSimplified, stringId120), "错误代码");
}

TEST(StringTablesTest, TableFollowsTheLocaleVariables) {
    struct Case {
        std::map<std::string, std::string> env;
        StringTableLanguage table;
    };
    // LC_ALL and LC_MESSAGES beat LANG. LANGUAGE is a colon list tried in order: "nl:tr" passes
    // over nl, which has no table, and takes Turkish. zh with TW, HK or MO picks Traditional
    // Chinese and any other zh Simplified. C, POSIX, an unknown language or nothing set gives
    // English, and LANG=C overrides LANGUAGE.
    const Case cases[] = {
        {{{"LANG", "zh_TW.UTF-8"}}, StringTableLanguage::ChineseTraditional},
        {{{"LANG", "zh_HK.UTF-8"}}, StringTableLanguage::ChineseTraditional},
        {{{"LANG", "zh_MO.UTF-8"}}, StringTableLanguage::ChineseTraditional},
        {{{"LANG", "zh_TW.Big5"}}, StringTableLanguage::ChineseTraditional},
        {{{"LANG", "zh_CN.UTF-8"}}, StringTableLanguage::ChineseSimplified},
        {{{"LANG", "zh_SG.UTF-8"}}, StringTableLanguage::ChineseSimplified},
        {{{"LANG", "zh"}}, StringTableLanguage::ChineseSimplified},
        {{{"LANG", "de_DE.UTF-8"}}, StringTableLanguage::German},
        {{{"LANG", "de_CH.UTF-8"}}, StringTableLanguage::German},
        {{{"LANG", "pt_BR.UTF-8"}}, StringTableLanguage::Portuguese},
        {{{"LANG", "it_IT.UTF-8"}}, StringTableLanguage::Italian},
        {{{"LANG", "ko_KR.UTF-8"}}, StringTableLanguage::Korean},
        {{{"LANG", "ar_EG.UTF-8"}}, StringTableLanguage::Arabic},
        {{{"LANG", "nl_NL.UTF-8"}}, StringTableLanguage::English},
        {{{"LANG", "sr_RS@latin"}}, StringTableLanguage::English},
        {{{"LANG", "C"}}, StringTableLanguage::English},
        {{{"LANG", "POSIX"}}, StringTableLanguage::English},
        {{{"LANG", "C.UTF-8"}}, StringTableLanguage::English},
        {{}, StringTableLanguage::English},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, StringTableLanguage::French},
        {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, StringTableLanguage::Japanese},
        {{{"LANGUAGE", "zh_TW:en"}, {"LANG", "en_US.UTF-8"}}, StringTableLanguage::ChineseTraditional},
        {{{"LANGUAGE", "nl:tr"}, {"LANG", "en_US.UTF-8"}}, StringTableLanguage::Turkish},
        {{{"LANGUAGE", "nl"}, {"LANG", "ru_RU.UTF-8"}}, StringTableLanguage::Russian},
        {{{"LANGUAGE", "de"}, {"LANG", "C"}}, StringTableLanguage::English},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
        SCOPED_TRACE(trace);
        LocaleVariables scoped(c.env);
        EXPECT_EQ(tableName(currentStringTable()), std::string(tableName(c.table)));
        // The localized text must come from the same table that was chosen.
        EXPECT_EQ(localizedString(stringId121), std::string(stringTableText(c.table, 121)));
    }
}

TEST(StringTablesTest, LanguageIsChosenAgainOnEveryCall) {
    {
        LocaleVariables scoped(std::map<std::string, std::string>{{"LANG", "ko_KR.UTF-8"}});
        EXPECT_EQ(localizedString(stringId111), "취소");
    }
    {
        // A different LANG in the second block must change the result, so the table is not fixed
        // by the first call.
        LocaleVariables scoped(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(localizedString(stringId111), "Abbrechen");
    }
}

}  // namespace
}  // namespace ZELK::Core
