/*
 * Tests LocaleID, which splits text into language, script and region: a '-' starts the script and
 * a '_' starts the region. The cases show that only the first of each sign splits and later signs
 * stay inside the part. Empty text, and a '-' after the '_', are rejected with
 * std::invalid_argument. matchLevel scores two ids from 0 to 3, and equality compares all three
 * parts case-sensitively.
 */
#include "core/locale_id.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

struct ParseCase {
    std::string text;
    std::string language;
    std::string script;
    std::string region;
    std::string printed;
};

TEST(LocaleIdTest, ParsesLanguageScriptAndRegion) {
    // Only the first '-' and the first '_' split, so "a-b_c-d" gives script b and region c-d.
    // toString rebuilds the text and leaves out empty parts, as "zh-" printing "zh" shows.
    const ParseCase cases[] = {
        {"zh-Hans_CN", "zh", "Hans", "CN", "zh-Hans_CN"},
        {"en_US", "en", "", "US", "en_US"},
        {"en", "en", "", "", "en"},
        {"zh-", "zh", "", "", "zh"},
        {"-Hans", "", "Hans", "", "-Hans"},
        {"a-b-c", "a", "b-c", "", "a-b-c"},
        {"a_b_c", "a", "", "b_c", "a_b_c"},
        {"a-b_c-d", "a", "b", "c-d", "a-b_c-d"},
        {"_US", "", "", "US", "_US"},
        {"zh-hant_tw", "zh", "hant", "tw", "zh-hant_tw"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        LocaleID id(c.text);
        EXPECT_EQ(id.getLanguage(), c.language);
        EXPECT_EQ(id.getScript(), c.script);
        EXPECT_EQ(id.getRegion(), c.region);
        EXPECT_EQ(id.hasScript(), !c.script.empty());
        EXPECT_EQ(id.hasRegion(), !c.region.empty());
        EXPECT_EQ(id.toString(), c.printed);
    }
}

TEST(LocaleIdTest, RejectsEmptyTextAndRegionBeforeScript) {
    // The messages are compared byte for byte with e.what(), so they must match the thrown text
    // exactly.
    const std::pair<std::string, std::string> cases[] = {
        {"", "localeIDString must can't be empty."},
        {"zh_CN-Hans", "script must appear before region."},
        {"_-", "script must appear before region."},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            LocaleID id(text);
            ADD_FAILURE() << "no exception, parsed as " << id.toString();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(LocaleIdTest, MatchLevelLooksAtTheCandidatesMembers) {
    struct MatchCase {
        std::string candidate;
        std::string wanted;
        int level;
    };
    // From the table: identical ids score 3; ids agreeing on language and on script or region,
    // letter case aside, score 2; the same language alone scores 1; a different language scores 0.
    const MatchCase cases[] = {
        {"zh-Hans", "zh-Hans", 3},
        {"zh-hans", "zh-Hans", 2},
        {"zh-Hans", "zh-Hans_CN", 2},
        {"zh_TW", "zh-Hant_TW", 2},
        {"zh-Hans_TW", "zh-Hant_TW", 2},
        {"zh", "zh-Hans", 1},
        {"zh-Hans", "zh", 1},
        {"en_US", "en_GB", 1},
        {"fr", "en", 0},
        {"EN_us", "en_US", 2},
        {"en_US", "EN_US", 2},
        {"zh-Hant", "zh-Hans_TW", 1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.candidate + " against " + c.wanted);
        EXPECT_EQ(LocaleID(c.candidate).matchLevel(LocaleID(c.wanted)), c.level);
    }
}

TEST(LocaleIdTest, EqualityIsCaseSensitiveOverAllMembers) {
    EXPECT_EQ(LocaleID("zh-Hans_CN"), LocaleID("zh-Hans_CN"));
    EXPECT_FALSE(LocaleID("zh-Hans_CN") == LocaleID("zh-hans_CN"));
    // The two differ only by the missing region, which is enough to make them unequal.
    EXPECT_FALSE(LocaleID("zh-Hans_CN") == LocaleID("zh-Hans"));
    // Same text form, different split: "a-b_c" has a script, "a_b" none.
    EXPECT_FALSE(LocaleID("a-b") == LocaleID("a_b"));
}

TEST(LocaleIdTest, DefaultIsEmptyAndCopiesAreIndependent) {
    LocaleID empty;
    EXPECT_EQ(empty.toString(), "");
    EXPECT_FALSE(empty.hasScript());
    EXPECT_FALSE(empty.hasRegion());

    LocaleID original("zh-Hant_TW");
    LocaleID copy = original;
    // Reassigning the copy leaves the original alone. After the move only moved is checked, not
    // what is left in original.
    copy = LocaleID("en");
    EXPECT_EQ(original.toString(), "zh-Hant_TW");
    EXPECT_EQ(copy.toString(), "en");
    LocaleID moved = std::move(original);
    EXPECT_EQ(moved.toString(), "zh-Hant_TW");
}

}  // namespace
}  // namespace ZELK::Core
