// The classes every SDK screen shares: address rules, escaped page calls,
// label rows, the countdown text, the browser opener, model access at the
// boundaries and the sub-page base.

#include "ui/sdk/tests/sdk_test_support.h"

#include "ui/sdk/base_web_view_ui_item.h"
#include "ui/sdk/countdown.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/label_rows.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/safe_opener.h"
#include "ui/sdk/scheme_message.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/testing/fake_web_view.h"

#include "protocol/http_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZELK::UI {
namespace {

TEST(SchemeMessage, EachRuleComparesSchemeHostAndButtonAsItSays) {
    const SchemeRule exact = SchemeRule::appExact();
    const SchemeRule anyCase = SchemeRule::appAnyCase();
    // A rule with no scheme and host "ui", compared exactly: any scheme passes, but "UI" fails.
    const SchemeRule hostOnly{"", LetterCase::Exact, "ui", LetterCase::Exact, LetterCase::Exact};
    struct Case {
        const char* url;
        const SchemeRule* rule;
        const char* button;
        bool matches;
    };
    // appExact requires the lowercase scheme, host ui and the exact button name, but allows a
    // trailing slash and extra parameters. appAnyCase ignores the host and compares scheme and
    // button without case.
    const Case cases[] = {
        {"zelksdk://ui?button=close", &exact, "close", true},
        {"zelksdk://ui/?button=close&index=2", &exact, "close", true},
        {"zelksdk://ui?button=Close", &exact, "close", false},
        {"ZELKSDK://ui?button=close", &exact, "close", false},
        {"zelksdk://UI?button=close", &exact, "close", false},
        {"zelksdk://other?button=close", &exact, "close", false},
        {"https://ui/?button=close", &exact, "close", false},
        {"zelksdk://ui?index=1", &exact, "", false},  // no button: empty name, never a match of a real one
        {"ZELKSDK://other?button=CLOSE", &anyCase, "close", true},
        {"zelksdk://?button=Back", &anyCase, "back", true},
        {"zelk://ui?button=back", &anyCase, "back", false},
        {"https://ui/?button=ok", &hostOnly, "ok", true},
        {"https://UI/?button=ok", &hostOnly, "ok", false},
        {"zelksdk://ui?button=close%20", &exact, "close", false},  // values are not decoded
    };
    for (const Case& c : cases) {
        const SchemeMessage message(c.url, *c.rule);
        // The empty-name guard means a message without a button never counts as a match, whatever
        // isButton("") returns.
        EXPECT_EQ(message.isButton(c.button) && !std::string(c.button).empty(), c.matches) << c.url;
    }
}

TEST(SchemeMessage, ValuesDecodeOnceAndIncompleteEscapesStayLiteral) {
    const struct {
        const char* query;
        const char* decoded;
    } cases[] = {
        {"name=%4", "%4"},
        {"name=%", "%"},
        {"name=ab%4", "ab%4"},
        {"name=%4g", "%4g"},
        {"name=%41%42", "AB"},
        {"name=%2541", "%41"},  // twice encoded: still encoded once
        {"name=a+b", "a+b"},
        {"other=1", ""},
    };
    for (const auto& c : cases) {
        const SchemeMessage message(std::string("zelksdk://ui?button=x&") + c.query, SchemeRule::appExact());
        EXPECT_EQ(message.decoded("name"), c.decoded) << c.query;
    }
}

TEST(SchemeMessage, DescriptionForTheLogCarriesNoQueryValueButTheButton) {
    // describe() must keep the button but drop every other query value, so a phone number or a
    // code never reaches the log text.
    const SchemeMessage message("zelksdk://ui?button=send&phone=01012345678&code=4711", SchemeRule::appExact());
    const std::string text = message.describe();
    EXPECT_NE(text.find("button=send"), std::string::npos) << text;
    EXPECT_EQ(text.find("01012345678"), std::string::npos) << text;
    EXPECT_EQ(text.find("4711"), std::string::npos) << text;
}

TEST(SchemeMessage, IndexValuesAreDigitsOnly) {
    const struct {
        const char* text;
        int index;
    } cases[] = {{"0", 0},   {"7", 7},    {"123456789", 123456789}, {"1234567890", -1}, {"", -1},
                 {"-1", -1}, {"+1", -1},  {"1e2", -1},              {" 1", -1},         {"0x1", -1}};
    for (const auto& c : cases) EXPECT_EQ(parseIndex(c.text), c.index) << c.text;
}

TEST(JsCall, BenignTextsGiveThePlainScriptAndQuotesCannotEndTheirLiteral) {
    // single() wraps a text in single quotes and escapes only the apostrophe. quoted() uses double
    // quotes and escapes the double quote, backslash and newline. Both turn "</" into "<\/".
    // Arguments are joined by "," unless separator() changes it, and str() ends with ");" unless
    // given another ending.
    const struct {
        std::string script;
        const char* expected;
    } cases[] = {
        {JsCall("setSingleConfirmButton").single("OK").str(), "setSingleConfirmButton('OK');"},
        {JsCall("setDoubleButton").single("OK").single("Help").str(), "setDoubleButton('OK','Help');"},
        {JsCall("setSingleConfirmButton").single("It's").str(), "setSingleConfirmButton('It\\'s');"},
        {JsCall("setSingleConfirmButton").single("O\"K").str(), "setSingleConfirmButton('O\"K');"},
        {JsCall("setEmailError").quoted("O\"K").str(), "setEmailError(\"O\\\"K\");"},
        {JsCall("setEmailError").quoted("It's").str(), "setEmailError(\"It's\");"},
        {JsCall("f").quoted("a\\b\nc").str(), "f(\"a\\\\b\\nc\");"},
        {JsCall("f").single("</script><script>x()").str(), "f('<\\/script><script>x()');"},
        {JsCall("setPopupError").quoted("a").quoted("b").quoted("c").str(")"), "setPopupError(\"a\",\"b\",\"c\")"},
        {JsCall("appendButton").separator(", ").quoted("English").quoted("en").str(),
         "appendButton(\"English\", \"en\");"},
        {JsCall("setEnableDeviceManagementDescription").boolean(true).str(")"),
         "setEnableDeviceManagementDescription(true)"},
        {JsCall("activeLoginButton").boolean(false).str(), "activeLoginButton(false);"},
        {JsCall("setCountryCodeList").quotedList({"82", "1"}).quoted("82").str(), "setCountryCodeList([\"82\",\"1\"],\"82\");"},
        {JsCall("setCountryCodeList").quotedList({}).quoted("").str(), "setCountryCodeList([],\"\");"},
        {JsCall("removeEmailError").str(), "removeEmailError();"},
        {JsCall("select").integer(-3).str(), "select(-3);"},
    };
    // quotedList gives a bracketed array of quoted texts, and an empty list gives []. boolean and
    // integer write bare literals.
    for (const auto& c : cases) EXPECT_EQ(c.script, c.expected);
}

TEST(JsCall, ListXPathsAreBuiltFromNumbers) {
    // The number is placed between the prefix and the suffix as decimal text.
    EXPECT_EQ(indexedXPath("/html/body/div/div/div/ul/li[", 3, "]/button"), "/html/body/div/div/div/ul/li[3]/button");
    EXPECT_EQ(indexedXPath("//li[", 10, "]"), "//li[10]");
}

TEST(LabelRows, RowCodesCompareTheLanguagePartByteForByte) {
    const struct {
        const char* language;
        const char* code;
    } cases[] = {
        {"ko", "ko"},          {"ko-KR", "ko"},        {"pt_BR", "pt"},     {"zh", "zh"},   {"zh-hans", "zh"},
        {"zh-hant", "zh-hant"}, {"zh-hant_TW", "zh-hant"}, {"zh-Hant", "zh"}, {"ZH", ""},     {"Ko", ""},
        {"en", ""},            {"ar", ""},             {"tr", "tr"},        {"vi_VN", "vi"}, {"kor", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(labelRowCode(c.language), c.code) << c.language;
    // An empty tag and "ko_KR-x" must throw invalid_argument.
    EXPECT_THROW(labelRowCode(""), std::invalid_argument);
    EXPECT_THROW(labelRowCode("ko_KR-x"), std::invalid_argument);
}

TEST(LabelRows, SelectGivesTheRowOfTheLanguageOrTheLastRow) {
    // The last row, keyed "", is the fallback. Each row gives one text per key, in key order.
    const LabelRows rows({"login", "join"}, {{"ko", {"로그인", "회원가입"}},
                                              {"zh-hant", {"登入", "會員加入"}},
                                              {"zh", {"登录", "会员注册"}},
                                              {"vi", {"Đăng nhập", "Đăng ký "}},
                                              {"", {"Log In", "Sign Up"}}});
    const struct {
        const char* language;
        const char* login;
        const char* join;
    } cases[] = {
        {"ko", "로그인", "회원가입"},  {"zh-hant_HK", "登入", "會員加入"}, {"zh", "登录", "会员注册"},
        {"vi", "Đăng nhập", "Đăng ký "}, {"fr", "Log In", "Sign Up"},   {"en-US", "Log In", "Sign Up"},
    };
    for (const auto& c : cases) {
        Core::ZELKJson values = rows.select(c.language);
        EXPECT_EQ(values["login"].getString(), c.login) << c.language;
        EXPECT_EQ(values["join"].getString(), c.join) << c.language;
    }
}

TEST(LabelRows, TablesWithoutALastRowOrWithShortRowsAreRefused) {
    // The first table has no "" row, and the second has a row with one text for two keys; both are
    // refused.
    EXPECT_THROW(LabelRows({"a"}, {{"ko", {"x"}}}), std::invalid_argument);
    EXPECT_THROW(LabelRows({"a", "b"}, {{"", {"x"}}}), std::invalid_argument);
}

TEST(LabelRows, LanguageKeysChooseTheArabicSheetsOnlyForExactlyAr) {
    const struct {
        const char* tag;
        const char* code;
        const char* common;
        const char* client;
    } cases[] = {
        {"ar", "ar", "common_ar.css", "client_ar.css"},
        {"ar-SA", "ar-SA", "common.css", "client.css"},
        {"ar_SA", "ar-SA", "common.css", "client.css"},
        {"zh-Hans_CN", "zh-Hans-CN", "common.css", "client.css"},
        {"en", "en", "common.css", "client.css"},
    };
    for (const auto& c : cases) {
        Core::ZELKJson values = Core::ZELKJson::makeObject();
        fillLanguageKeys(values, Core::LocaleID(c.tag));
        EXPECT_EQ(values["js_lang_code"].getString(), c.code) << c.tag;
        EXPECT_EQ(values["common_css"].getString(), c.common) << c.tag;
        EXPECT_EQ(values["client_css"].getString(), c.client) << c.tag;
    }
}

TEST(Countdown, HoursMinutesSecondsCutToNineCharacters) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {3725, "01:02:05"},       {0, "00:00:00"},         {59, "00:00:59"},          {86399, "23:59:59"},
        {86400, "24:00:00"},      {360000, "100:00:00"},   {3599999, "999:59:59"},    {3600000, "1000:00:0"},
        {9223372036854775807LL, "256204778"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatCountdown(c.seconds), c.text) << c.seconds;
}

TEST(Countdown, MinutesSecondsWithoutHoursCutToNineCharacters) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {150, "02:30"},       {151, "02:31"},        {149, "02:29"},        {0, "00:00"},
        {59, "00:59"},        {6000, "100:00"},      {5999, "99:59"},       {2147483647, "35791394:"},
        {599999999, "9999999:5"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMinutesSeconds(c.seconds), c.text) << c.seconds;
}

TEST(SafeOpener, OnlyWebAddressesWithAHostReachTheBrowser) {
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://help.example.test/faq?a=1", true},
        {"HTTP://example.test", true},
        {"http://user@example.test:8080/x", true},
        {"file:///etc/passwd", false},
        {"zelklauncher://start?gameid=1&option=--evil", false},
        {"smb://share/x", false},
        {"\\\\share\\x", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.test", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        FakeUILibrary::clearCalls();
        EXPECT_EQ(SafeOpener::open(c.address, "test"), c.opened) << c.address;
        int opens = 0;
        // Counts the library calls starting with "openBrowser:", so an accepted address must open
        // exactly once and a refused one never.
        for (const std::string& call : FakeUILibrary::calls()) opens += call.rfind("openBrowser:", 0) == 0;
        EXPECT_EQ(opens, c.opened ? 1 : 0) << c.address;
    }
}

// Counts calls to act() and throws on demand, so the helpers' handling of exceptions can be
// observed.
struct Model {
    int calls = 0;
    bool throws = false;
    bool act() {
        ++calls;
        if (throws) throw std::runtime_error("model failed");
        return true;
    }
};

TEST(LockOrFalse, ReleasedOrThrowingModelsAnswerFalse) {
    auto model = std::make_shared<Model>();
    std::weak_ptr<Model> weak = model;
    EXPECT_TRUE(LockOrFalse(weak, "test", [](Model& m) { return m.act(); }));
    model->throws = true;
    // The exception from act() does not escape; LockOrFalse reports it as false.
    EXPECT_FALSE(LockOrFalse(weak, "test", [](Model& m) { return m.act(); }));
    int ran = 0;
    WithModel(weak, "test", [&](Model& m) {
        ++ran;
        m.act();
    });
    EXPECT_EQ(ran, 1);
    // Three calls: the successful one, the throwing one, and WithModel's, which also threw but did
    // not propagate.
    EXPECT_EQ(model->calls, 3);
    model.reset();
    // With the last owner gone, neither helper runs its function: LockOrFalse answers false and
    // WithModel does nothing.
    EXPECT_FALSE(LockOrFalse(weak, "test", [](Model&) { return true; }));
    WithModel(weak, "test", [&](Model&) { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(LockOrFalse, WeakSubscriptionsSkipAGoneOwnerAndSwallowThrows) {
    auto owner = std::make_shared<Model>();
    auto function = weakSubscription<int>(std::weak_ptr<Model>(owner), "test", [](Model& m, const int& value) {
        m.calls += value;
        if (m.throws) throw std::runtime_error("subscriber failed");
    });
    function(2);
    owner->throws = true;
    EXPECT_NO_THROW(function(3));
    // 2 + 3 = 5: the throwing call had already added its value, and the throw stayed inside the
    // subscription.
    EXPECT_EQ(owner->calls, 5);
    owner.reset();
    // With the owner gone, the subscription skips its function and does not throw.
    EXPECT_NO_THROW(function(4));
}

// What a root's content loader receives.
class RecordingLoader : public IZELKWebViewContentLoader {
public:
    // Each call is recorded with a prefix naming the loader method, so one vector shows which kind
    // of content each item loaded.
    void loadLocalHTML(const std::string_view& pagePath) override { loads.push_back("page:" + std::string(pagePath)); }
    void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) override {
        loads.push_back("request:" + request->getURL().toString());
    }
    void loadIframeRequests(std::string pagePath, const std::vector<std::shared_ptr<Core::IHTTPRequest>>&) override {
        loads.push_back("frames:" + pagePath);
    }
    void loadHTMLString(std::string_view html, std::string_view base) override {
        loads.push_back("html:" + std::string(html) + "@" + std::string(base));
    }
    std::vector<std::string> loads;
};

// A minimal concrete item: it binds nothing, fills nothing and declines every message, so only the
// base class's loading is exercised.
class PlainItem : public ZELKBaseWebViewUIItem {
public:
    using ZELKBaseWebViewUIItem::ZELKBaseWebViewUIItem;
    void bind() override {}
    void fill() override {}
    bool onSchemeProcess(const std::string&) override { return false; }
};

TEST(BaseWebViewUIItem, LoadsItsOneKindOfContent) {
    auto request = std::make_shared<Core::HTTPRequest>(Core::URL("https://signup.example.test/join"),
                                                       Core::HTTPMethod::Get, Core::HTTPHeader(), "");
    RecordingLoader loader;
    // Each constructor form selects one loader method: a request goes to loadRequest, a page path
    // to loadLocalHTML, and two string_views to loadHTMLString.
    PlainItem(request, nullptr, nullptr).loadInto(&loader);
    PlainItem("login_popup/html/page", nullptr, nullptr).loadInto(&loader);
    PlainItem(std::string_view("<p>x</p>"), std::string_view("/base"), nullptr, nullptr).loadInto(&loader);
    // An empty HTML body still goes to loadHTMLString together with its base.
    PlainItem(std::string_view(""), std::string_view("/base"), nullptr, nullptr).loadInto(&loader);
    EXPECT_EQ(loader.loads, (std::vector<std::string>{"request:https://signup.example.test/join",
                                                      "page:login_popup/html/page", "html:<p>x</p>@/base",
                                                      "html:@/base"}));
}

// An item that writes through its own controller when the page has loaded
// and pushes a further item for "next" and pops itself for "back".
class ScriptItem : public ZELKBaseWebViewUIItem {
public:
    ScriptItem(const char* page, ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller)
        : ZELKBaseWebViewUIItem(page, root, controller), name(page) {}
    void bind() override {}
    // The page path is passed quoted, giving scripts such as shown("a/html/a"); after each load.
    void fill() override { callScript(JsCall("shown").quoted(name).str()); }
    bool onSchemeProcess(const std::string& url) override {
        const SchemeMessage message(url, SchemeRule::appExact());
        if (message.isButton("next")) {
            // The new item shares this item's delegate and controller, so it acts on the same root
            // and web view.
            pushItem(std::make_shared<ScriptItem>("b/html/b", getItemDelegate(), getController()));
            return true;
        }
        if (message.isButton("back")) {
            getItemDelegate()->popItem();  // may destroy this item: nothing after it
            return true;
        }
        return false;
    }
    std::string name;
};

class ScriptRoot : public ZELKRootWebViewUI {
public:
    // The root passes itself as both the delegate and the controller of its first item.
    ScriptRoot() : ZELKRootWebViewUI(std::make_shared<ScriptItem>("a/html/a", this, this)) {}
};

TEST(BaseWebViewUIItem, ItemsActOnTheRootsWebViewAndMoveThroughItsStack) {
    auto root = std::make_shared<ScriptRoot>();
    auto fake = std::dynamic_pointer_cast<FakeWebView>(root->getWebView().lock());
    root->show();
    fake->firePageLoad();
    // next pushes item b, so the stack holds two items; firePageLoad after each move lets the new
    // top item fill.
    EXPECT_TRUE(fake->fireScheme("zelksdk://ui?button=next"));
    EXPECT_EQ(root->getItemCount(), 2);
    fake->firePageLoad();
    EXPECT_TRUE(fake->fireScheme("zelksdk://ui?button=back"));
    // Popping returns to item a, and the root loads its page again.
    EXPECT_EQ(root->getItemCount(), 1);
    fake->firePageLoad();
    EXPECT_TRUE(fake->fireScheme("zelksdk://ui?button=back"));  // the last item stays
    EXPECT_EQ(root->getItemCount(), 1);
    // A message outside the app scheme is declined by the top item.
    EXPECT_FALSE(fake->fireScheme("https://a.test/"));
    const auto loads = fake->loads();
    // Three loads: a when shown, b after next, and a after back. The refused pop at the bottom of
    // the stack loads nothing.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[1].page, "b/html/b");
    EXPECT_EQ(loads[2].page, "a/html/a");
    // Each item filled once per load, in load order.
    EXPECT_EQ(SdkTest::waitForScripts(*fake, "shown(", 3), (std::vector<std::string>{"shown(\"a/html/a\");", "shown(\"b/html/b\");",
                                                 "shown(\"a/html/a\");"}));
}

}  // namespace
}  // namespace ZELK::UI
