// Page commands: exact scripts, literal escaping, names and handler
// registration, checked against FakeWebView.

#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/testing/fake_web_view.h"

#include <gtest/gtest.h>

#include <string>

namespace ZELK::UI {
namespace {

const std::string kLs = "\xE2\x80\xA8";  // U+2028
const std::string kPs = "\xE2\x80\xA9";  // U+2029

// One input and the expected output of each of the three escapers.
struct LiteralCase {
    const char* label;
    std::string input;
    std::string json;    // jsonStringBody
    std::string single;  // singleQuotedBody
    std::string escape;  // escapeJavascriptString
};

TEST(JavascriptLiteral, BenignTextIsUnchangedAndBreakingCharactersAreEscaped) {
    // jsonStringBody escapes double quotes, backslashes, every control character and "</".
    // singleQuotedBody escapes single quotes, backslashes, CR, LF and "</" but leaves tab, NUL and
    // other controls raw. escapeJavascriptString escapes double quotes, tab and NUL but leaves
    // "</" and other controls raw.
    const LiteralCase cases[] = {
        {"plain", "Start game 1.0 (x64) - ok!", "Start game 1.0 (x64) - ok!", "Start game 1.0 (x64) - ok!",
         "Start game 1.0 (x64) - ok!"},
        {"utf-8 text", "\xEC\x8B\x9C\xEC\x9E\x91 \xD8\xA7", "\xEC\x8B\x9C\xEC\x9E\x91 \xD8\xA7",
         "\xEC\x8B\x9C\xEC\x9E\x91 \xD8\xA7", "\xEC\x8B\x9C\xEC\x9E\x91 \xD8\xA7"},
        {"xpath", "//*[@id=\"btn\"]/div[2]", "//*[@id=\\\"btn\\\"]/div[2]", "//*[@id=\"btn\"]/div[2]",
         "//*[@id=\\\"btn\\\"]/div[2]"},
        {"double quote", "a\"b", "a\\\"b", "a\"b", "a\\\"b"},
        {"single quote", "it's", "it's", "it\\'s", "it's"},
        {"backslash then quote", "\\\"", "\\\\\\\"", "\\\\\"", "\\\\\\\""},
        {"cr lf", "a\r\nb", "a\\r\\nb", "a\\r\\nb", "a\\r\\nb"},
        {"tab", "a\tb", "a\\tb", "a\tb", "a\\tb"},
        {"line separators", "a" + kLs + "b" + kPs, "a\\u2028b\\u2029", "a\\u2028b\\u2029", "a\\u2028b\\u2029"},
        {"script end", "x</script><script>alert(1)</script>", "x<\\/script><script>alert(1)<\\/script>",
         "x<\\/script><script>alert(1)<\\/script>", "x</script><script>alert(1)</script>"},
        {"nul", std::string("a\0b", 3), "a\\u0000b", std::string("a\0b", 3), "a\\u0000b"},
        {"other control", "a\x01" "b", "a\\u0001b", "a\x01" "b", "a\x01" "b"},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(jsonStringBody(c.input), c.json);
        EXPECT_EQ(singleQuotedBody(c.input), c.single);
        EXPECT_EQ(escapeJavascriptString(c.input), c.escape);
    }
}

TEST(JavascriptLiteral, PlainPropertyNames) {
    // A plain name is letters, digits, _ and $, not starting with a digit.
    for (const char* ok : {"value", "innerHTML", "_x", "$a1", "disabled"}) EXPECT_TRUE(isPlainPropertyName(ok)) << ok;
    for (const char* bad : {"", "1a", "value;alert(1)", "style.display", "a b", "x=1", "a-b"})
        EXPECT_FALSE(isPlainPropertyName(bad)) << bad;
    // A property path is plain names joined by single dots, with no empty segment.
    for (const char* ok : {"value", "style.display", "style.visibility", "a.b.c"}) EXPECT_TRUE(isPropertyPath(ok)) << ok;
    for (const char* bad : {"", ".", "style.", ".style", "style..display", "style.1x", "style.display;x()", "a b.c"})
        EXPECT_FALSE(isPropertyPath(bad)) << bad;
}

// Each test starts with a FakeWebView that has been shown and has fired its page-load event. The
// view records the scripts handed to it and the native handlers registered on it.
class JavascriptCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_shared<FakeWebView>();
        view->show();
        view->firePageLoad();
    }
    std::shared_ptr<FakeWebView> view;
};

TEST_F(JavascriptCommandTest, ElementScriptsAreExact) {
    // Ids go into a double-quoted literal; XPaths into a single-quoted one.
    EXPECT_EQ(JavascriptCommandUtils::getElementByIdScript("x"), "document.getElementById(\"x\")");
    EXPECT_EQ(JavascriptCommandUtils::getElementByXPathScript("/html/body/div"),
              "document.evaluate('/html/body/div', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, "
              "null).singleNodeValue");
    // A type value outside the enumeration yields an empty element script.
    EXPECT_EQ(JavascriptElementDescriptor("k", static_cast<JavascriptElementDescriptor::Type>(7)).getElementScript(),
              "");

    JavascriptElementGetPropertyCommand get(view, "value", JavascriptElementDescriptor("name", JavascriptElementDescriptor::Id));
    EXPECT_EQ(get.getScript(), "document.getElementById(\"name\").value");
    JavascriptElementSetPropertyCommand set(view, "ok", "innerHTML", make_javascriptXPathElement("/html/body/p"));
    EXPECT_EQ(set.getScript(),
              "document.evaluate('/html/body/p', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, "
              "null).singleNodeValue.innerHTML = \"ok\"");
}

TEST_F(JavascriptCommandTest, ListenerScriptAndBindingAreExact) {
    int heard = 0;
    auto listener = std::make_shared<JavascriptElementEventListnerCommand>(
        view, JavascriptElementEventListnerCommand::Click,
        [&](const JavascriptElementDescriptor& element, const JavascriptElementEventListnerCommand::Event& event) {
            EXPECT_EQ(element.getKey(), "//button[1]");
            EXPECT_EQ(event, JavascriptElementEventListnerCommand::Click);
            ++heard;
        },
        make_javascriptXPathElement("//button[1]"));
    const std::string name = listener->getCommandObjectUniqueName();
    // excute evaluates one script. It finds the element and adds a click listener that binds the
    // command's unique name and posts that name with the XPath back to native code.
    listener->excute();
    ASSERT_EQ(view->evaluatedScripts().size(), 1u);
    EXPECT_EQ(view->evaluatedScripts()[0],
              "var element = document.evaluate('//button[1]', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, "
              "null).singleNodeValue;element.addEventListener('click', function() {window.BindObjectAsync(\"" +
                  name + "\").then(function(result) {" + name + ".postMessage(\"" + name +
                  "\",'//button[1]');});});");
    EXPECT_EQ(view->fireElementEvent("//button[1]"), 1);
    EXPECT_EQ(heard, 1);
    // Only the click listener was added, so an input event reaches nothing.
    EXPECT_EQ(view->fireElementEvent("//button[1]", "input"), 0);

    // A second run adds a second page listener but no second native handler.
    listener->excute();
    EXPECT_EQ(view->handlerNames(), std::vector<std::string>{name});
    EXPECT_EQ(view->fireElementEvent("//button[1]"), 2);
    // Both page listeners call the one native handler, so heard goes from 1 to 3.
    EXPECT_EQ(heard, 3);
}

TEST_F(JavascriptCommandTest, NamesComeFromOneCounterAndCopiesKeepThem) {
    JavascriptCallCommand first(view, "1");
    JavascriptCallCommand second(view, "2");
    const std::string a = first.getCommandObjectUniqueName();
    const std::string b = second.getCommandObjectUniqueName();
    ASSERT_EQ(a.rfind("javascriptCommand", 0), 0u);
    // The prefix "javascriptCommand" is 17 characters. Commands created one after another get
    // consecutive numbers.
    EXPECT_EQ(std::stol(b.substr(17)), std::stol(a.substr(17)) + 1);
    JavascriptCallCommand copy = first;
    // A copy carries the original's name and does not draw a new number.
    EXPECT_EQ(copy.getCommandObjectUniqueName(), a);
}

TEST_F(JavascriptCommandTest, HostileTextStaysInsideItsLiteral) {
    JavascriptElementSetPropertyCommand set(view, "\"; alert(1); \"", "innerHTML",
                                            JavascriptElementDescriptor("a\")+alert(2)+(\"", JavascriptElementDescriptor::Id));
    // The quotes in both the id and the value are escaped, so neither text can close its
    // double-quoted literal.
    EXPECT_EQ(set.getScript(),
              "document.getElementById(\"a\\\")+alert(2)+(\\\"\").innerHTML = \"\\\"; alert(1); \\\"\"");
    EXPECT_EQ(JavascriptCommandUtils::getElementByXPathScript("x'); alert(3); ('"),
              "document.evaluate('x\\'); alert(3); (\\'', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, "
              "null).singleNodeValue");
}

TEST_F(JavascriptCommandTest, XPathWithQuotesMakesAValidListenerScript) {
    // The web view pastes the message into single quotes as it is, so the
    // command hands it over escaped; the page still finds the element.
    JavascriptElementEventListnerCommand listener(view, JavascriptElementEventListnerCommand::Click, nullptr,
                                                  make_javascriptXPathElement("//*[@id='ok']"));
    const std::string name = listener.getCommandObjectUniqueName();
    // Both the evaluate argument and the posted message carry the escaped quotes.
    EXPECT_EQ(listener.getScript(),
              "var element = document.evaluate('//*[@id=\\'ok\\']', document, null, "
              "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;element.addEventListener('click', "
              "function() {window.BindObjectAsync(\"" + name + "\").then(function(result) {" + name +
                  ".postMessage(\"" + name + "\",'//*[@id=\\'ok\\']');});});");
}

TEST_F(JavascriptCommandTest, PropertyNameThatIsNotPlainIsRefusedWithAnError) {
    std::vector<std::string> errors;
    // None of these is a plain name or a dot path.
    for (const char* property : {"value;alert(1)", "a..b", "style.display=1"}) {
        JavascriptElementGetPropertyCommand get(view, property, make_javascriptXPathElement("//p"));
        // A refused get still reports through its callback, with an empty result and an error
        // text.
        get.setCallback([&](std::string result, std::string error) {
            EXPECT_EQ(result, "");
            errors.push_back(error);
        });
        get.excute();
        JavascriptElementSetPropertyCommand set(view, "v", property, make_javascriptXPathElement("//p"));
        set.excute();  // no callback: refused silently but logged
    }
    // Only the three gets have callbacks, and nothing reaches the view at all.
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

TEST_F(JavascriptCommandTest, PropertyPathsSetNestedProperties) {
    JavascriptElementSetPropertyCommand set(view, "none", "style.display", make_javascriptXPathElement("//p"));
    // A dot path is appended as it is, so nested properties can be set.
    EXPECT_EQ(set.getScript(),
              "document.evaluate('//p', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
              ".singleNodeValue.style.display = \"none\"");
}

TEST_F(JavascriptCommandTest, CommandOfAGoneWebViewDoesNothing) {
    auto gone = std::make_shared<FakeWebView>();
    auto listener = std::make_shared<JavascriptElementEventListnerCommand>(
        gone, JavascriptElementEventListnerCommand::Input, nullptr, make_javascriptXPathElement("//x"));
    JavascriptCallCommand call(gone, "1");
    // Releasing the test's only owning pointer destroys the view, because the commands do not keep
    // it alive.
    gone.reset();
    EXPECT_FALSE(call.canExcute());
    EXPECT_FALSE(listener->canExcute());
    call.excute();
    listener->excute();
    // With the view gone, the listener's function body holds no posting code.
    EXPECT_EQ(listener->getScript(), "var element = document.evaluate('//x', document, null, "
                                     "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
                                     "element.addEventListener('input', function() {;});");
}

TEST_F(JavascriptCommandTest, CallbackSeesResultAndErrorOnce) {
    JavascriptCallCommand call(view, "1+1");
    int calls = 0;
    call.setCallback([&](std::string result, std::string error) {
        ++calls;
        EXPECT_EQ(result, "2");
        EXPECT_EQ(error, "");
    });
    call.excute();
    // answerScript answers the first evaluated script. It reports true only for the first answer,
    // so the callback runs once.
    EXPECT_TRUE(view->answerScript(0, "2"));
    EXPECT_FALSE(view->answerScript(0, "3"));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ZELK::UI
