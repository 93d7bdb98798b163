// The label rows of the log-in form and the GDPR consent page.

#include "ui/sdk/login_view_labels.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZELK::UI {
namespace {

TEST(LoginLabels, RowFollowsTheLanguagePartByteForByte) {
    const struct {
        const char* language;
        int row;
    } cases[] = {
        {"ko", 0},        {"ko-KR", 0},       {"ja", 1},       {"zh-hant", 2},   {"zh-hant_TW", 2},
        {"zh", 3},        {"zh-hans", 3},     {"zh-Hant", 3},  {"zh_TW", 3},     {"ru", 4},
        {"fr", 5},        {"de", 6},          {"es", 7},       {"pt_BR", 8},     {"id", 9},
        {"th", 10},       {"vi", 11},         {"it", 12},      {"tr", 13},       {"en", 14},
        {"ar", 14},       {"ZH", 14},         {"KO", 14},      {"kor", 14},
    };
    for (const auto& c : cases) EXPECT_EQ(loginLabelRow(c.language), c.row) << c.language;
    EXPECT_THROW(loginLabelRow(""), std::invalid_argument);
    EXPECT_THROW(loginLabelRow("zh_TW-hant"), std::invalid_argument);
}

TEST(LoginLabels, ObjectsHoldEveryKeyOfTheRowVerbatim) {
    Core::ZELKJson vietnamese = makeLoginLabels("vi");
    EXPECT_EQ(vietnamese["join"].getString(), "Đăng ký ");
    EXPECT_EQ(vietnamese["help"].getString(), "Trợ giúp ");
    Core::ZELKJson german = makeLoginLabels("de");
    EXPECT_EQ(german["help"].getString(), "Hiilfe");
    Core::ZELKJson english = makeLoginLabels("en");
    for (const char* key : {"placeholder_email", "placeholder_password", "login", "need_account", "join", "help",
                            "terms", "privacy_policy"})
        EXPECT_FALSE(english[key].getString().empty()) << key;
    EXPECT_EQ(english["need_account"].getString(), "Don't have an account?");

    Core::ZELKJson gdpr = makeGDPRLoginLabels("zh-hant");
    EXPECT_EQ(gdpr["popup_title"].getString(), "Zelk登入");
    EXPECT_EQ(makeGDPRLoginLabels("de")["select_all_detail"].getString().back(), ' ');
    EXPECT_EQ(makeGDPRLoginLabels("tr")["popup_title"].getString(), "Zelk'a giriş yapın");
    EXPECT_EQ(makeGDPRLoginLabels("fr-x")["select_all_title"].getString(), "Tout sélectionner");
}

}  // namespace
}  // namespace ZELK::UI
