/*
 * Tests the input-method path from both ends. ImeContext holds the composition and the commits an
 * input method produces, and OsrImeHandlerWin reads them back for a window as each IMM-style
 * message asks. compositionUnderlines turns attributes and clauses into the underlines the engine
 * draws. The XIM cases feed XimPreedit the callback structs an X input method passes, then check
 * the messages it posts and what each message reads back from the shared context. The
 * candidate-spot tests depend on Platform::ForegroundState, a process-wide singleton, and clear it
 * again before they end.
 */
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "uiframework/ime_context.h"
#include "uiframework/osr_ime_handler.h"
#include "uiframework/x11/xim_front_end.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;

// Underlines as the tests expect them: black, no background colour, default style. thin and thick
// differ only in the thick field, 0 or 1.
CefCompositionUnderline thin(std::uint32_t from, std::uint32_t to) { return {{from, to}, 0xFF000000u, 0, 0, 0}; }
CefCompositionUnderline thick(std::uint32_t from, std::uint32_t to) { return {{from, to}, 0xFF000000u, 0, 1, 0}; }

// Attribute values follow the IMM codes: 0 input, 1 target converted, 2 converted, 3 target not
// converted. Target runs become thick lines and the rest thin. Clauses are boundary offsets, so
// {0, 2, 4} splits four characters into two clauses, each underlined by its own attribute.
TEST(ImeUnderlines, AttributesAndClausesGiveTheEngineUnderlines) {
    struct Case {
        const char* name;
        std::int64_t lParam;
        ImeContext::Composition composition;
        std::vector<CefCompositionUnderline> expected;
    };
    const Case cases[] = {
        {"target in the middle", Gcs::kComposition, {u"abcd", {0, 1, 1, 2}, {}, 0},
         {thin(0, 1), thick(1, 3), thin(3, 4)}},
        {"no target: one thin line", Gcs::kComposition, {u"abcd", {0, 0, 0, 0}, {}, 0}, {thin(0, 4)}},
        {"clauses, the second the target", Gcs::kComposition, {u"abcd", {0, 0, 1, 1}, {0, 2, 4}, 0},
         {thin(0, 2), thick(2, 4)}},
        {"target at the start, not converted", Gcs::kComposition, {u"abc", {3, 2, 2}, {}, 0},
         {thick(0, 1), thin(1, 3)}},
        {"attributes not asked for", Gcs::kCompStr | Gcs::kCompClause, {u"abcd", {0, 1, 1, 2}, {}, 0}, {thin(0, 4)}},
        {"clauses not asked for", Gcs::kCompStr | Gcs::kCompAttr, {u"abcd", {0, 0, 1, 1}, {0, 2, 4}, 0},
         {thin(0, 2), thick(2, 4)}},
        {"a single boundary makes no clause", Gcs::kComposition, {u"ab", {1, 1}, {0}, 0}, {thick(0, 2)}},
    };
    // The lParam decides which parts count. Without the attribute flag every line is thin. Without
    // the clause flag the clause boundaries drop out, but the attribute runs still split the text,
    // so the result can match the clause case.
    for (const Case& c : cases) EXPECT_EQ(compositionUnderlines(c.lParam, c.composition), c.expected) << c.name;
}

TEST(OsrImeHandler, ReadsStringsOnlyWhenTheMessageCarriesThem) {
    auto context = std::make_shared<ImeContext>();
    auto window = Platform::Window::create(nullptr);
    OsrImeHandlerWin handler(window->handle(), context);
    // One Hangul syllable with attribute input, one clause {0, 1}, and the cursor after it at 1.
    context->setComposition({u"한", {0}, {0, 1}, 1});

    std::u16string text;
    std::vector<CefCompositionUnderline> underlines;
    int cursor = -5;
    // A message carrying only a result string has no composition to read, so the read fails and
    // the handler does not start composing.
    EXPECT_FALSE(handler.readComposition(Gcs::kResultStr, text, underlines, cursor));
    EXPECT_FALSE(handler.isComposing());

    struct CursorCase {
        std::int64_t lParam;
        int cursor;
    };
    // kComposition hands over the stored cursor, 1. Adding the no-move-caret flag, or asking for
    // the string alone, gives 0 instead.
    for (const CursorCase& c : {CursorCase{Gcs::kComposition, 1}, CursorCase{Gcs::kComposition | Gcs::kNoMoveCaret, 0},
                                CursorCase{Gcs::kCompStr, 0}}) {
        ASSERT_TRUE(handler.readComposition(c.lParam, text, underlines, cursor));
        EXPECT_EQ(text, u"한");
        EXPECT_EQ(cursor, c.cursor) << std::hex << c.lParam;
    }
    // A successful read marks the handler as composing until resetComposition.
    EXPECT_TRUE(handler.isComposing());
    handler.resetComposition();
    EXPECT_FALSE(handler.isComposing());

    EXPECT_FALSE(handler.readResult(Gcs::kResultStr, text)) << "nothing committed yet";
    // Two commits before the window reads either: each message reads its own.
    const std::int64_t first = context->setResult(u"가");
    const std::int64_t second = context->setResult(u"나");
    EXPECT_EQ(first & Gcs::kFlags, Gcs::kResultStr);
    // Clearing the result flag keeps the commit's other bits, yet the read still fails.
    EXPECT_FALSE(handler.readResult(first & ~Gcs::kResultStr, text)) << "the message carries no result";
    ASSERT_TRUE(handler.readResult(first, text));
    EXPECT_EQ(text, u"가");
    ASSERT_TRUE(handler.readResult(second, text));
    EXPECT_EQ(text, u"나");
    // A commit whose message the window dropped is never handed to the next
    // message; the result string is the latest commit.
    (void)context->setResult(u"다");
    const std::int64_t fourth = context->setResult(u"라");
    ASSERT_TRUE(handler.readResult(fourth, text));
    EXPECT_EQ(text, u"라");
    // A bare result flag, carrying no commit bits, reads the latest commit.
    ASSERT_TRUE(handler.readResult(Gcs::kResultStr, text));
    EXPECT_EQ(text, u"라");

    // A handler built without a context fails both kinds of read.
    OsrImeHandlerWin withoutContext(window->handle(), nullptr);
    EXPECT_FALSE(withoutContext.readComposition(Gcs::kComposition, text, underlines, cursor));
    EXPECT_FALSE(withoutContext.readResult(Gcs::kResultStr, text));
}

TEST(OsrImeHandler, CancelAndCompleteReachTheInputMethodOnlyWhileComposing) {
    auto context = std::make_shared<ImeContext>();
    std::vector<bool> resets;
    context->setResetHandler([&](bool commit) { resets.push_back(commit); });
    auto window = Platform::Window::create(nullptr);
    OsrImeHandlerWin handler(window->handle(), context);
    // While not composing, cancelIme never reaches the context's reset handler.
    handler.cancelIme();
    EXPECT_TRUE(resets.empty());

    context->setComposition({u"x", {0}, {}, 0});
    std::u16string text;
    std::vector<CefCompositionUnderline> underlines;
    int cursor = 0;
    ASSERT_TRUE(handler.readComposition(Gcs::kComposition, text, underlines, cursor));
    // cancelIme resets with commit false, discarding the composition. The second read makes the
    // handler composing again, so disableIme has a composition to end.
    handler.cancelIme();
    ASSERT_TRUE(handler.readComposition(Gcs::kComposition, text, underlines, cursor));
    // disableIme resets with commit true and also leaves the handler without a context, so the
    // read after it fails.
    handler.disableIme();
    EXPECT_EQ(resets, (std::vector<bool>{false, true}));
    EXPECT_FALSE(handler.isComposing());
    EXPECT_FALSE(handler.readComposition(Gcs::kComposition, text, underlines, cursor)) << "disabled: no context";
}

TEST(OsrImeHandler, CandidateSpotFollowsCursorBoundsAndLanguage) {
    auto context = std::make_shared<ImeContext>();
    auto window = Platform::Window::create(nullptr);
    // Four boxes 8 wide and 20 high at y 100, so every bottom edge lies at y 120.
    const std::vector<CefRect> bounds = {{10, 100, 8, 20}, {20, 100, 8, 20}, {30, 100, 8, 20}, {40, 100, 8, 20}};
    struct Case {
        const char* name;
        std::uint16_t language;
        bool caret;
        int cursorIndex;
        std::pair<int, int> spot;
    };
    const Case cases[] = {
        // An X input method opens its candidate window below the spot: the
        // bottom-left corner of the character's box.
        {"no cursor: the range's first character", 0x0409, false, -1, {10, 120}},
        {"cursor in the range", 0x0409, false, 5, {30, 120}},
        {"cursor below the range is taken as it stands", 0x0409, false, 2, {30, 120}},
        {"Korean: one pixel lower", 0x0412, false, -1, {10, 121}},
        {"Japanese with its caret", 0x0411, true, -1, {10, 120}},
        {"Chinese with its caret", 0x0804, true, -1, {10, 120}},
        {"beyond the bounds: not moved", 0x0409, false, 9, {-1, -1}},
    };
    // The handler moves the spot only for a window holding this process-wide focus. The block
    // after the loop checks the opposite.
    Platform::ForegroundState::instance().set(window->handle());
    for (const Case& c : cases) {
        OsrImeHandlerWin handler(window->handle(), context);
        handler.setInputLanguageForTest(c.language);
        if (c.caret) handler.createCaret();
        EXPECT_EQ(handler.hasSystemCaret(), c.caret) << c.name;
        // The range starts at character 3, so bounds[0] belongs to index 3. Cursor 5 picks
        // bounds[2] at x 30. Cursor 2, below the range, is used directly as index 2. Cursor 9
        // would need bounds[6], which is past the end.
        handler.changeCompositionRange({3, 7}, bounds);
        // Cleared after changeCompositionRange, so the check sees only where setCursorIndex put
        // the spot.
        context->setCandidateSpot(-1, -1);
        handler.setCursorIndex(c.cursorIndex);
        EXPECT_EQ(context->candidateSpot(), c.spot) << c.name;
    }

    // Without the focus nothing moves.
    Platform::ForegroundState::instance().set({});
    OsrImeHandlerWin handler(window->handle(), context);
    context->setCandidateSpot(-1, -1);
    handler.changeCompositionRange({3, 7}, bounds);
    EXPECT_EQ(context->candidateSpot(), (std::pair<int, int>{-1, -1}));
}

TEST(OsrImeHandler, AChildOfTheFocusWindowMovesTheCandidateSpotAndNoOtherWindowDoes) {
    auto context = std::make_shared<ImeContext>();
    auto focus = Platform::Window::create(nullptr);
    auto other = Platform::Window::create(nullptr);
    const std::vector<CefRect> bounds = {{10, 100, 8, 20}};
    struct Case {
        const char* name;
        unsigned style;
        const std::shared_ptr<Platform::Window>& owner;
        bool moves;
    };
    const Case cases[] = {
        {"a child of the focus window", Platform::WindowStyle::kChild, focus, true},
        {"a child of another window", Platform::WindowStyle::kChild, other, false},
        {"a window the focus window owns, not its child", 0, focus, false},
    };
    Platform::ForegroundState::instance().set(focus->handle());
    for (const Case& c : cases) {
        auto window = Platform::Window::create(nullptr);
        Platform::WindowAttributes attributes;
        attributes.style = c.style;
        attributes.owner = c.owner->handle();
        // Records the new window in the process-wide window list, either as a child of the case's
        // owner or as a window it only owns.
        ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*window, attributes)) << c.name;
        OsrImeHandlerWin handler(window->handle(), context);
        context->setCandidateSpot(-1, -1);
        handler.changeCompositionRange({0, 1}, bounds);
        // Only a child of the focus window moves the spot, to the bottom-left corner of the one
        // box, (10, 120).
        const std::pair<int, int> spot = c.moves ? std::pair<int, int>(10, 120) : std::pair<int, int>(-1, -1);
        EXPECT_EQ(context->candidateSpot(), spot) << c.name;
    }
    // Clears the shared focus so later tests start without it.
    Platform::ForegroundState::instance().set({});
}

// Drives the XIM callbacks with the structs an input method hands over.
class XimFrontEndTest : public ::testing::Test {
protected:
    // Logs each message XimPreedit posts as its id and flag bits. A result message reads its
    // commit from the context at once, as a window would on receipt.
    XimFrontEndTest()
        : context(std::make_shared<ImeContext>()),
          preedit(context, [this](const Platform::WindowMessage& m) {
              posted.emplace_back(m.id, m.lParam & Gcs::kFlags);
              if (m.lParam & Gcs::kResultStr) results.push_back(context->result(m.lParam));
          }) {}

    // length counts characters, one feedback entry each, not bytes. A null utf8 passes no text,
    // which removes the changed range.
    void draw(int caret, int first, int length, const char* utf8, std::vector<XIMFeedback> feedback) {
        XIMText text{};
        // bytes stays alive until the callback returns, because text.string points into it.
        std::string bytes = utf8 ? utf8 : "";
        text.length = static_cast<unsigned short>(feedback.size());
        text.feedback = feedback.data();
        text.encoding_is_wchar = False;
        text.string.multi_byte = bytes.data();
        XIMPreeditDrawCallbackStruct data{caret, first, length, utf8 ? &text : nullptr};
        // The client data carries the XimPreedit, as an input method passes it back to its
        // registered callback.
        XimPreedit::drawCallback(nullptr, reinterpret_cast<XPointer>(&preedit), reinterpret_cast<XPointer>(&data));
    }

    std::shared_ptr<ImeContext> context;
    XimPreedit preedit;
    std::vector<std::pair<unsigned, std::int64_t>> posted;  // ids and GCS_ flags
    std::vector<std::u16string> results;  // what each commit's message reads
};

TEST_F(XimFrontEndTest, HangulCompositionAndCommitPostTheImeMessages) {
    XimPreedit::startCallback(nullptr, reinterpret_cast<XPointer>(&preedit), nullptr);
    // Each draw replaces chg_length characters at chg_first. The first draw inserts ㅎ; the next
    // two replace it with 하 and then 한.
    draw(1, 0, 0, "ㅎ", {XIMUnderline});
    draw(1, 0, 1, "하", {XIMUnderline});
    draw(1, 0, 1, "한", {XIMUnderline});
    ImeContext::Composition composing = context->composition();
    EXPECT_EQ(composing.text, u"한");
    EXPECT_EQ(composing.attributes, (std::vector<std::uint8_t>{ImeAttr::kInput}));
    EXPECT_EQ(composing.clauses, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(composing.cursor, 1);

    draw(0, 0, 1, nullptr, {});  // the input method clears its preedit, commits, ends
    preedit.commit("한");
    XimPreedit::doneCallback(nullptr, reinterpret_cast<XPointer>(&preedit), nullptr);

    // The three draws plus the clearing draw give four composition messages after the start. The
    // commit then posts a result message, and doneCallback posts the end.
    const std::vector<std::pair<unsigned, std::int64_t>> expected = {
        {Msg::kImeStartComposition, 0},       {Msg::kImeComposition, Gcs::kComposition},
        {Msg::kImeComposition, Gcs::kComposition}, {Msg::kImeComposition, Gcs::kComposition},
        {Msg::kImeComposition, Gcs::kComposition}, {Msg::kImeComposition, Gcs::kResultStr},
        {Msg::kImeEndComposition, 0},
    };
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(results, (std::vector<std::u16string>{u"한"}));
    EXPECT_TRUE(context->composition().text.empty());
}

TEST_F(XimFrontEndTest, FeedbackRunsBecomeClausesAndTheTargetInUtf16Units) {
    // The emoji is one character but two UTF-16 units. So four feedback entries cover five units,
    // giving attributes {0, 0, 1, 1, 0} and clause boundaries 0, 2, 4, 5. Caret 3 in characters
    // becomes 4 in units.
    draw(3, 0, 0, "😀かんじ", {XIMUnderline, XIMReverse, XIMReverse, XIMUnderline});
    ImeContext::Composition c = context->composition();
    EXPECT_EQ(c.text, u"😀かんじ");
    EXPECT_EQ(c.attributes, (std::vector<std::uint8_t>{0, 0, 1, 1, 0}));
    EXPECT_EQ(c.clauses, (std::vector<std::uint32_t>{0, 2, 4, 5}));
    EXPECT_EQ(c.cursor, 4);
    EXPECT_EQ(compositionUnderlines(Gcs::kComposition, c), (std::vector<CefCompositionUnderline>{
                                                               thin(0, 2), thick(2, 4), thin(4, 5)}));

    // Moving back one character from caret 3, the callback writes the new position, 2, into the
    // struct. The context stores it as 3 units: two for the emoji plus one for か.
    XIMPreeditCaretCallbackStruct caret{0, XIMBackwardChar, XIMIsPrimary};
    XimPreedit::caretCallback(nullptr, reinterpret_cast<XPointer>(&preedit), reinterpret_cast<XPointer>(&caret));
    EXPECT_EQ(caret.position, 2) << "in characters";
    EXPECT_EQ(context->composition().cursor, 3) << "in UTF-16 units";

    // Out-of-range change positions are clamped, never read past the text.
    draw(99, 3, 50, "x", {XIMHighlight});
    // A change starting at character 3 can cover only the one character left, じ, so 50 becomes 1.
    // Caret 99 becomes the end, 5 units.
    EXPECT_EQ(context->composition().text, u"😀かんx");
    EXPECT_EQ(context->composition().cursor, 5);
}

TEST_F(XimFrontEndTest, CommitWithoutPreeditIsAWholeComposition) {
    // A commit outside any preedit still posts a start, a result and an end. The empty commit and
    // the invalid one add no messages and leave nothing composing.
    preedit.commit("가");
    preedit.commit("");
    preedit.commit("\xff\xfe");  // not UTF-8: nothing
    EXPECT_EQ(posted, (std::vector<std::pair<unsigned, std::int64_t>>{{Msg::kImeStartComposition, 0},
                                                                      {Msg::kImeComposition, Gcs::kResultStr},
                                                                      {Msg::kImeEndComposition, 0}}));
    EXPECT_FALSE(preedit.composing());
}

}  // namespace
}  // namespace ZELK::UI
