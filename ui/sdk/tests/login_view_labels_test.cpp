// The label rows of the log-in form and the GDPR consent page.

#include "ui/sdk/login_view_labels.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZELK::UI {
namespace {

// The row is chosen by the language part before a hyphen or underscore, matched case-sensitively.
// Chinese is split on an exact lowercase hant script, so zh-hant_TW gets traditional while zh-Hant
// and zh_TW get simplified. Unknown parts such as ar, ZH or kor fall back to English.
TEST(LoginLabels, RowFollowsTheLanguagePartByteForByte) {
    const struct {
        const char* language;
        const char* needAccount;
    } cases[] = {
        {"ko", "계정이 없으신가요?"},  {"ko-KR", "계정이 없으신가요?"}, {"ja", "まだアカウントをお持ちではありませんか？"},
        {"zh-hant", "還沒有帳號嗎？"}, {"zh-hant_TW", "還沒有帳號嗎？"}, {"zh", "还没有账号？"},
        {"zh-hans", "还没有账号？"},   {"zh-Hant", "还没有账号？"},     {"zh_TW", "还没有账号？"},
        {"pt_BR", "Não possui uma conta?"}, {"tr", "Hesabınız yok mu?"}, {"en", "Don't have an account?"},
        {"ar", "Don't have an account?"},   {"ZH", "Don't have an account?"}, {"kor", "Don't have an account?"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeLoginLabels(c.language)["need_account"].getString(), c.needAccount) << c.language;
    // An empty tag throws invalid_argument, and so does zh_TW-hant for the GDPR labels.
    EXPECT_THROW(makeLoginLabels(""), std::invalid_argument);
    EXPECT_THROW(makeGDPRLoginLabels("zh_TW-hant"), std::invalid_argument);
}

// Values come back exactly as stored, trailing spaces included, and no key of the English row is
// empty. fr-x still finds the French row by its language part.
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
