/*
 * Tests the launcher error catalogue, which maps an ErrorKey of category (0 for the launcher, 1
 * for the game) and kind to a message. Each message is a string-table text, then " (", the table's
 * word for "Error Code" and a numeric code such as ": 100 - 110 - 002". buildLauncherErrorMessages
 * builds the map for a chosen table language. launcherErrorMessages is the process-wide catalogue;
 * it is already complete during static initialisation, and its language is fixed at first use from
 * the locale environment. The checks cover entry counts, exact texts in several languages, absent
 * keys and the first-use rule, the last in a death-test child.
 */
#include "core/error_catalogue.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/string_ids.h"

namespace ZELK::Core {
namespace {

// Read during static initialisation, before main and from another unit than
// the catalogue: it must already be complete.
const std::string textReadBeforeMain = launcherErrorMessages.at({0, 15});

// One expected entry: its key, the code text that directly follows the "Error Code" word, and the
// string-table id of its message.
struct Expected {
    ErrorKey key;
    std::string code;
    int messageId;
};

// A cross-section of the catalogue: both categories, shared kinds, the odd
// sub-number widths, both ends of the kind range.
const Expected kSample[] = {
    {{0, 0}, ": 100 - 90", 132},        {{0, 2}, ": 100 - 100 - 1", 201},    {{0, 3}, ": 100 - 100 - 2", 201},
    {{0, 5}, ": 100 - 102 - 001", 200}, {{0, 13}, ": 100 - 109", 200},       {{0, 15}, ": 100 - 110 - 002", 200},
    {{0, 28}, ": 100 - 108", 200},      {{1, 0}, ": 200 - 90", 132},         {{1, 1}, ": 200 - 100", 300},
    {{1, 13}, ": 200 - 105", 305},      {{1, 18}, ": 200 - 101 - 003", 302}, {{1, 29}, ": 200 - 110", 306},
    {{1, 32}, ": 200 - 112", 301},      {{1, 39}, ": 200 - 117 - 1", 311},   {{1, 41}, ": 200 - 119", 312},
    {{1, 46}, ": 200 - 124", 315},
};

TEST(ErrorCatalogueTest, HoldsTheLauncherAndGameEntriesWithTheirCodePrefixes) {
    ErrorMessageMap entries = buildLauncherErrorMessages(StringTableLanguage::English);
    // 53 entries in all, split below into 19 launcher and 34 game entries.
    ASSERT_EQ(entries.size(), 53u);
    int launcher = 0, game = 0;
    for (const auto& [key, text] : entries) {
        (key.first == 0 ? launcher : game)++;
        EXPECT_TRUE(key.first == 0 || key.first == 1);
        // Kind 12 is absent from both categories.
        EXPECT_NE(key.second, 12);
        // The code prefix tells the categories apart: launcher codes start ": 100 - " and game
        // codes ": 200 - ".
        EXPECT_NE(text.find(key.first == 0 ? ": 100 - " : ": 200 - "), std::string::npos) << text;
    }
    EXPECT_EQ(launcher, 19);
    EXPECT_EQ(game, 34);
}

TEST(ErrorCatalogueTest, EnglishEntriesAreMessageWordAndCode) {
    ErrorMessageMap entries = buildLauncherErrorMessages(StringTableLanguage::English);
    // Entries end right after the code, with no closing parenthesis, so appending " - 5" extends
    // the code, as the {0, 15} check below shows.
    EXPECT_EQ(entries.at({0, 0}),
              "Quillmere Launcher is already running.\nPlease close Quillmere Launcher and try again. "
              "(Error Code: 100 - 90");
    EXPECT_EQ(entries.at({1, 39}),
              "Failed to update the game.\nIf the same issue repeats even after restarting your PC, be sure to "
              "uninstall (remove) the game from Control Panel and then install it again. (Error Code: 200 - 117 - 1");
    EXPECT_EQ(entries.at({0, 15}) + " - 5",
              "Failed to update Quillmere Launcher.\nPlease try again later. (Error Code: 100 - 110 - 002 - 5");
    EXPECT_EQ(entries.at({0, 13}), "Failed to update Quillmere Launcher.\nPlease try again later. (Error Code: 100 - 109");
    EXPECT_EQ(entries.at({1, 13}),
              "Failed to download the game file.\nPlease reboot the computer and install again if the error persists "
              "after restarting. Please install to a different directory if the problem persists. "
              "(Error Code: 200 - 105");
}

TEST(ErrorCatalogueTest, EntriesUseTheTablesLanguageThroughout) {
    const std::pair<StringTableLanguage, std::string> languages[] = {
        {StringTableLanguage::English, "Error Code"},
        {StringTableLanguage::German, "Fehlercode"},
        {StringTableLanguage::Korean, "에러 코드"},
        {StringTableLanguage::ChineseTraditional, "錯誤代碼"},
        {StringTableLanguage::Thai, "Error Code"},
    };
    // In every language an entry is the table's message, " (", the table's own word and the code.
    // The Thai table uses the English word here.
    for (const auto& [table, word] : languages) {
        ErrorMessageMap entries = buildLauncherErrorMessages(table);
        for (const Expected& e : kSample) {
            SCOPED_TRACE(std::to_string(e.key.first) + "," + std::to_string(e.key.second) + " " + word);
            // stringTableText's result is copied into a std::string so it can be concatenated.
            std::string message(stringTableText(table, e.messageId));
            // An empty message would make the comparison meaningless, so ASSERT ends the test at
            // the first one.
            ASSERT_FALSE(message.empty());
            EXPECT_EQ(entries.at(e.key), message + " (" + word + e.code);
        }
    }
}

TEST(ErrorCatalogueTest, GermanAndKoreanEntriesReadAsWritten) {
    EXPECT_EQ(buildLauncherErrorMessages(StringTableLanguage::German).at({0, 15}),
              "Quillmere Launcher konnte nicht aktualisiert werden.\nBitte versuche es später erneut. "
              "(Fehlercode: 100 - 110 - 002");
    EXPECT_EQ(buildLauncherErrorMessages(StringTableLanguage::Korean).at({1, 41}),
              "게임을 설치할 저장 공간이 부족합니다. (에러 코드: 200 - 119");
}

TEST(ErrorCatalogueTest, AbsentKeysRaiseOutOfRange) {
    // Absent keys include kind 12, categories 2 and -1, and kinds past the ends of each range: 16
    // and 29 for the launcher, 47 for the game.
    for (ErrorKey key : {ErrorKey{0, 12}, ErrorKey{1, 12}, ErrorKey{2, 0}, ErrorKey{-1, 0}, ErrorKey{0, 16},
                         ErrorKey{1, 47}, ErrorKey{0, 29}}) {
        SCOPED_TRACE(std::to_string(key.first) + "," + std::to_string(key.second));
        EXPECT_FALSE(launcherErrorMessages.contains(key));
        EXPECT_THROW(launcherErrorMessages.at(key), std::out_of_range);
    }
    // The same kind in the two categories gives different entries, so the category is part of the
    // lookup.
    EXPECT_NE(launcherErrorMessages.at({0, 13}), launcherErrorMessages.at({1, 13}));
}

TEST(ErrorCatalogueTest, ProcessCatalogueIsCompleteBeforeMainAndStable) {
    // A non-empty text read during static initialisation, from this unit, shows the catalogue was
    // filled before any code of this unit ran.
    EXPECT_FALSE(textReadBeforeMain.empty());
    EXPECT_EQ(textReadBeforeMain, launcherErrorMessages.at({0, 15}));
    EXPECT_EQ(launcherErrorMessages.size(), 53u);
    for (const auto& [key, text] : launcherErrorMessages.entries()) {
        // An entry starting with " (" would mean an empty message part.
        EXPECT_NE(text.find(" ("), 0u) << "entry without its message";
    }
}

// The process catalogue takes the language of its first use and keeps it.
// Run in a fresh process so that the first use happens under a known LANG.
TEST(ErrorCatalogueDeathTest, LanguageIsFixedAtFirstUse) {
    // The threadsafe style runs this binary again for the death test, inheriting the environment
    // set below. Even the static-initialisation read then happens under LANG=de_DE.UTF-8.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::pair<std::string, std::string>> saved;
    // LC_ALL and LC_MESSAGES override LANG, and LANGUAGE would add a priority list, so all four
    // are cleared and only LANG decides.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
        if (const char* old = std::getenv(name)) saved.emplace_back(name, old);
        ::unsetenv(name);
    }
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // The child reads an entry, switches LANG to Korean, and exits with 0 only when the first read
    // was German and a second read still returns it.
    EXPECT_EXIT(
        {
            const std::string first = launcherErrorMessages.at({0, 1});
            ::setenv("LANG", "ko_KR.UTF-8", 1);
            const bool german = first == buildLauncherErrorMessages(StringTableLanguage::German).at({0, 1});
            const bool unchanged = launcherErrorMessages.at({0, 1}) == first;
            std::exit(german && unchanged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("LANG");
    // Restores only variables that had values; those unset before the test stay unset.
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
}  // namespace ZELK::Core
