/*
 * Keeps one window's XIM preedit as UTF-32 characters, each with a feedback value, and turns every
 * change into ImeContext state plus posted IME messages. The static callbacks unpack Xlib's call
 * data and forward it to start, draw, moveCaret and done, while commit comes from key lookups.
 * start posts the start message only once per composition. draw and caret moves rebuild the whole
 * composition through publish. done, and a commit with no preedit left after it, clear the context
 * and post the end message.
 */
#include "uiframework/x11/xim_front_end.h"

#include "platform/window_input.h"
#include "uiframework/x11/text_units.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;

// Either bit marks the target clause; any other feedback, such as 0 or XIMUnderline alone, counts
// as input.
bool isTargetFeedback(unsigned long feedback) { return (feedback & (XIMReverse | XIMHighlight)) != 0; }

}  // namespace

XimPreedit::XimPreedit(std::shared_ptr<ImeContext> context, Post post)
    : context_(std::move(context)), post_(std::move(post)) {}

// Only id and lParam are set; without a Post function the message is dropped.
void XimPreedit::post(unsigned id, std::int64_t lParam) {
    Platform::WindowMessage m;
    m.id = id;
    m.lParam = lParam;
    if (post_) post_(m);
}

// Called again while composing, it empties the preedit without a second start message, so the
// window sees one start per composition.
void XimPreedit::start() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    text_.clear();
    feedback_.clear();
    caret_ = 0;
    if (!composing_) post(Msg::kImeStartComposition, 0);
    composing_ = true;
}

// A draw with no start before it begins the composition itself. The range is clamped to the
// current text: with "abc", chgFirst 2 and chgLength 5 erase only "c". Feedback is padded with 0
// or cut to the inserted text's length, so text_ and feedback_ stay the same size, which publish
// relies on when it indexes feedback_.
void XimPreedit::draw(int caret, int chgFirst, int chgLength, const std::u32string* text,
                      const std::vector<unsigned long>* feedback) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!composing_) start();
    const auto size = static_cast<int>(text_.size());
    const int first = std::clamp(chgFirst, 0, size);
    const int length = std::clamp(chgLength, 0, size - first);
    text_.erase(static_cast<size_t>(first), static_cast<size_t>(length));
    feedback_.erase(feedback_.begin() + first, feedback_.begin() + first + length);
    if (text) {
        std::vector<unsigned long> marks(text->size(), 0);
        if (feedback) std::copy_n(feedback->begin(), std::min(feedback->size(), marks.size()), marks.begin());
        text_.insert(static_cast<size_t>(first), *text);
        feedback_.insert(feedback_.begin() + first, marks.begin(), marks.end());
    }
    caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
    publish();
}

// Outside a composition a caret move is ignored and nothing is published.
void XimPreedit::moveCaret(int caret) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!composing_) return;
    caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
    publish();
}

// Only an active composition ends, so a repeated done posts one end message.
void XimPreedit::done() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!composing_) return;
    composing_ = false;
    text_.clear();
    feedback_.clear();
    context_->clearComposition();
    post(Msg::kImeEndComposition, 0);
}

// Empty or unconvertible input posts nothing. A commit outside a composition is wrapped in its own
// start and end messages.
void XimPreedit::commit(const std::string& utf8) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::u16string text = utf8ToUtf16(utf8);
    if (text.empty()) return;
    const bool wasComposing = composing_;
    if (!wasComposing) post(Msg::kImeStartComposition, 0);
    post(Msg::kImeComposition, context_->setResult(std::move(text)));
    // Korean input methods commit and keep composing the next syllable; the
    // preedit callbacks say so. Without a preedit the composition ends here.
    if (!wasComposing || text_.empty()) {
        composing_ = false;
        text_.clear();
        feedback_.clear();
        context_->clearComposition();
        post(Msg::kImeEndComposition, 0);
    }
}

// Example: preedit "ab😀" with feedback {reverse, reverse, 0} and caret 2 gives 4 UTF-16 units,
// clauses {0,2,4}, attributes {target,target,input,input} and cursor 2, since the emoji takes two
// units.
void XimPreedit::publish() {
    ImeContext::Composition composition;
    // Attributes and clauses count UTF-16 units, as the engine does.
    for (size_t i = 0; i < text_.size(); ++i) {
        const std::u16string units = utf32ToUtf16(std::u32string(1, text_[i]));
        const std::uint8_t attribute = isTargetFeedback(feedback_[i]) ? ImeAttr::kTargetConverted : ImeAttr::kInput;
        if (i == 0 || feedback_[i] != feedback_[i - 1])
            composition.clauses.push_back(static_cast<std::uint32_t>(composition.text.size()));
        if (static_cast<int>(i) == caret_) composition.cursor = static_cast<int>(composition.text.size());
        composition.text += units;
        composition.attributes.insert(composition.attributes.end(), units.size(), attribute);
    }
    // A caret at the end matches no index in the loop, so it gets the total unit count here.
    if (caret_ >= static_cast<int>(text_.size())) composition.cursor = static_cast<int>(composition.text.size());
    if (!composition.text.empty()) composition.clauses.push_back(static_cast<std::uint32_t>(composition.text.size()));
    context_->setComposition(std::move(composition));
    post(Msg::kImeComposition, Gcs::kComposition);
}

int XimPreedit::startCallback(XIC, XPointer client, XPointer) {
    reinterpret_cast<XimPreedit*>(client)->start();
    return -1;  // no length limit on the preedit
}

// Wide-char text stops at its length or at a 0 character. Feedback is copied for the full length
// and draw fits it to the text. A null text is a deletion, so both pointers go as null.
void XimPreedit::drawCallback(XIM, XPointer client, XPointer callData) {
    auto* self = reinterpret_cast<XimPreedit*>(client);
    auto* data = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(callData);
    if (!data) return;
    std::u32string text;
    std::vector<unsigned long> feedback;
    const bool hasText = data->text != nullptr;
    if (hasText) {
        const XIMText& t = *data->text;
        if (t.encoding_is_wchar) {
            if (t.string.wide_char)
                for (unsigned short i = 0; i < t.length && t.string.wide_char[i]; ++i)
                    text.push_back(static_cast<char32_t>(t.string.wide_char[i]));
        } else if (t.string.multi_byte) {
            text = utf8ToUtf32(t.string.multi_byte);
        }
        if (t.feedback)
            for (unsigned short i = 0; i < t.length; ++i) feedback.push_back(t.feedback[i]);
    }
    self->draw(data->caret, data->chg_first, data->chg_length, hasText ? &text : nullptr, hasText ? &feedback : nullptr);
}

bool XimPreedit::composing() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return composing_;
}

// The caret is computed under the lock and written back, so the input method learns where
// moveCaret clamped it; unknown directions keep it. Example: caret 0 with XIMBackwardChar gives
// -1, stored as 0.
void XimPreedit::caretCallback(XIM, XPointer client, XPointer callData) {
    auto* self = reinterpret_cast<XimPreedit*>(client);
    auto* data = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(callData);
    if (!data) return;
    std::lock_guard<std::recursive_mutex> lock(self->mutex_);
    int position = self->caret_;
    switch (data->direction) {
        case XIMAbsolutePosition: position = data->position; break;
        case XIMForwardChar: position += 1; break;
        case XIMBackwardChar: position -= 1; break;
        case XIMLineStart: position = 0; break;
        case XIMLineEnd: position = static_cast<int>(self->text_.size()); break;
        default: break;
    }
    self->moveCaret(position);
    data->position = self->caret_;
}

void XimPreedit::doneCallback(XIM, XPointer client, XPointer) { reinterpret_cast<XimPreedit*>(client)->done(); }

}  // namespace ZELK::UI
