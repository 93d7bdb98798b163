// The page code and language the launcher pages take from the system's tag.

#include "updater/screens/launcher_base_view.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

TEST(LauncherPageLanguage, SystemTagsMapToTheTableOrChineseOrEnglish) {
    struct Case {
        const char* tag;
        const char* pageCode;
        const char* language;
    };
    // CN, SG, Hans and zh_CN give zh-hans, while TW, HK, Hant and bare "zh" give zh-hant. The
    // language is the lowercased first subtag even when the page code falls back to en, as pl, arz
    // and zhx do. arz and zhx show that a tag starting with "ar" or "zh" is not enough. An empty
    // tag gives "en" and "".
    const Case cases[] = {
        {"en-US", "en", "en"},           {"ko-KR", "ko", "ko"},           {"ar-SA", "ar", "ar"},
        {"zh-Hans-CN", "zh-hans", "zh"}, {"zh-CN", "zh-hans", "zh"},      {"zh-SG", "zh-hans", "zh"},
        {"zh-TW", "zh-hant", "zh"},      {"zh-HK", "zh-hant", "zh"},      {"zh-Hant-TW", "zh-hant", "zh"},
        {"zh", "zh-hant", "zh"},         {"zh_CN", "zh-hans", "zh"},      {"pl-PL", "en", "pl"},
        {"", "en", ""},                  {"FR-ca", "fr", "fr"},           {"pt_BR", "pt", "pt"},
        {"tr", "tr", "tr"},              {"ja-JP", "ja", "ja"},           {"de-DE", "de", "de"},
        {"ru-RU", "ru", "ru"},           {"es-ES", "es", "es"},           {"id-ID", "id", "id"},
        {"th-TH", "th", "th"},           {"vi-VN", "vi", "vi"},           {"it-IT", "it", "it"},
        {"arz-EG", "en", "arz"},         {"zhx-CN", "en", "zhx"},
    };
    for (const Case& c : cases) {
        const LauncherPageLanguage chosen = launcherPageLanguageFor(c.tag);
        EXPECT_EQ(chosen.pageCode, c.pageCode) << c.tag;
        EXPECT_EQ(chosen.language, c.language) << c.tag;
    }
}

}  // namespace
}  // namespace ZELK::UI
