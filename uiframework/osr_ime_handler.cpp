/*
 * Handles one window's IME. readResult and readComposition read strings from the ImeContext, which
 * is either the handler's explicit context or the window's. compositionUnderlines turns the
 * attribute and clause data into engine underlines. setCursorIndex and changeCompositionRange
 * store the caret and the character boxes, and moveCandidateWindow turns them into a candidate
 * spot. A successful readComposition sets isComposing_, and resetComposition clears it; cancelIme
 * and cleanupComposition call resetComposition after asking the context to reset. disableIme also
 * makes context() return null, so every later read fails.
 */
#include "uiframework/osr_ime_handler.h"

#include "platform/window_input.h"
#include "platform/window_list.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace ZELK::UI {
namespace {

constexpr std::uint16_t kLangChinese = 0x04;
constexpr std::uint16_t kLangJapanese = 0x11;
constexpr std::uint16_t kLangKorean = 0x12;

// Keeps the low ten bits. For example, 0x0412 gives 0x12, which is kLangKorean, and 0x0804 gives
// 0x04, which is kLangChinese.
std::uint16_t primaryLanguage(std::uint16_t language) { return language & 0x3FF; }

bool isTarget(std::uint8_t attribute) {
    return attribute == ImeAttr::kTargetConverted || attribute == ImeAttr::kTargetNotConverted;
}

// GetFocus() == window: the window is the focus window, or a child of it,
// which shares its input context and gets its keys while under the pointer.
bool hasKeyboardFocus(const Platform::WindowHandle& window) {
    const Platform::WindowHandle focus = Platform::ForegroundState::instance().get();
    if (window.isNull() || focus.isNull()) return false;
    if (focus == window) return true;
    // A window that no longer exists cannot have the focus.
    std::shared_ptr<Platform::Window> w = window.lock();
    if (!w) return false;
    const Platform::WindowAttributes attributes = Platform::WindowList::instance().attributes(*w);
    return (attributes.style & Platform::WindowStyle::kChild) && attributes.owner == focus;
}

CefCompositionUnderline underline(std::uint32_t from, std::uint32_t to, bool thick) {
    CefCompositionUnderline u;
    u.range = {from, to};
    u.thick = thick ? 1 : 0;
    return u;
}

}  // namespace

std::vector<CefCompositionUnderline> compositionUnderlines(std::int64_t lParam,
                                                           const ImeContext::Composition& composition) {
    std::vector<CefCompositionUnderline> underlines;
    const auto length = static_cast<int>(composition.text.size());
    // Without attribute data, the target range is empty and sits at the end of the text, so the
    // fallback gives the whole text one thin underline.
    int targetStart = length;
    int targetEnd = length;
    if ((lParam & Gcs::kCompAttr) && !composition.attributes.empty()) {
        const auto n = static_cast<int>(composition.attributes.size());
        // The target range runs from the first target attribute to the first non-target attribute
        // after it, and it is counted over the attributes. For example, attributes [input, target,
        // target, input] give the range 1..3; with no target at all, both ends stay at n.
        targetStart = n;
        for (int i = 0; i < n; ++i) {
            if (isTarget(composition.attributes[i])) {
                targetStart = i;
                break;
            }
        }
        targetEnd = n;
        for (int i = targetStart; i < n; ++i) {
            if (!isTarget(composition.attributes[i])) {
                targetEnd = i;
                break;
            }
        }
    }
    // Clause offsets are boundaries, so N offsets give N-1 underlines. A clause is thick only when
    // it lies wholly inside the target range. For example, clauses [0,2,5] with target 2..5 give
    // 0..2 thin and 2..5 thick.
    if ((lParam & Gcs::kCompClause) && composition.clauses.size() >= 2) {
        for (size_t i = 0; i + 1 < composition.clauses.size(); ++i) {
            const auto from = static_cast<std::int64_t>(composition.clauses[i]);
            const auto to = static_cast<std::int64_t>(composition.clauses[i + 1]);
            underlines.push_back(underline(composition.clauses[i], composition.clauses[i + 1],
                                           from >= targetStart && to <= targetEnd));
        }
    }
    // Without clause underlines, the text gets up to three pieces: thin before the target, thick
    // for the target, thin after it. Empty pieces are skipped; for example, length 6 with target
    // 2..4 gives 0..2, 2..4 and 4..6.
    if (underlines.empty()) {
        if (targetStart > 0) underlines.push_back(underline(0, targetStart, false));
        if (targetEnd > targetStart) underlines.push_back(underline(targetStart, targetEnd, true));
        if (length > targetEnd) underlines.push_back(underline(targetEnd, length, false));
    }
    return underlines;
}

OsrImeHandlerWin::OsrImeHandlerWin(Platform::WindowHandle window) : window_(std::move(window)) {}

OsrImeHandlerWin::OsrImeHandlerWin(Platform::WindowHandle window, std::shared_ptr<ImeContext> context)
    : window_(std::move(window)), explicitContext_(true), context_(std::move(context)) {}

OsrImeHandlerWin::~OsrImeHandlerWin() { destroyCaret(); }

std::shared_ptr<ImeContext> OsrImeHandlerWin::context() const {
    // A disabled handler has no context, and every reader treats that as having nothing to read.
    if (!enabled_) return nullptr;
    // An explicit context is returned even when it is null, so the window's own context is then
    // never consulted.
    return explicitContext_ ? context_ : ImeContext::forWindow(window_);
}

void OsrImeHandlerWin::enableIme() { enabled_ = true; }

void OsrImeHandlerWin::disableIme() {
    cleanupComposition();
    enabled_ = false;
}

void OsrImeHandlerWin::cancelIme() {
    // Does nothing outside a composition. The context is asked to reset with false here and with
    // true in cleanupComposition; the local state is cleared either way, even without a context.
    if (!isComposing_) return;
    if (auto c = context()) c->requestReset(false);
    resetComposition();
}

void OsrImeHandlerWin::cleanupComposition() {
    if (!isComposing_) return;
    if (auto c = context()) c->requestReset(true);
    resetComposition();
}

void OsrImeHandlerWin::resetComposition() {
    isComposing_ = false;
    // -1 means there is no cursor index; moveCandidateWindow then uses the start of the
    // composition range.
    cursorIndex_ = -1;
}

void OsrImeHandlerWin::setInputLanguage() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    const char* lang = std::getenv("LANG");
    // LANG wins over the current LC_CTYPE name when it is set and not empty. The match is on the
    // prefix, so "ko_KR.UTF-8" gives 0x0412, while "C" or an empty locale gives 0x0409.
    std::string locale = (lang && *lang) ? lang : (name ? name : "");
    if (locale.rfind("ko", 0) == 0)
        inputLanguage_ = 0x0412;
    else if (locale.rfind("ja", 0) == 0)
        inputLanguage_ = 0x0411;
    else if (locale.rfind("zh", 0) == 0)
        inputLanguage_ = 0x0804;
    else
        inputLanguage_ = 0x0409;
}

void OsrImeHandlerWin::createCaret() {
    const std::uint16_t primary = primaryLanguage(inputLanguage_);
    // Only Chinese and Japanese set the caret, and only when there is a window. The default 0x0400
    // has primary language 0, so before setInputLanguage no caret is made. Once set, it stays
    // until destroyCaret.
    if ((primary == kLangChinese || primary == kLangJapanese) && !systemCaret_) systemCaret_ = !window_.isNull();
}

void OsrImeHandlerWin::destroyCaret() { systemCaret_ = false; }

bool OsrImeHandlerWin::readResult(std::int64_t lParam, std::u16string& text) {
    std::shared_ptr<ImeContext> c = context();
    // The result string is read only when the message's flags announce one; an empty result also
    // counts as nothing read.
    if (!c || !(lParam & Gcs::kResultStr)) return false;
    std::u16string result = c->result(lParam);
    if (result.empty()) return false;
    text = std::move(result);
    return true;
}

bool OsrImeHandlerWin::readComposition(std::int64_t lParam, std::u16string& text,
                                       std::vector<CefCompositionUnderline>& underlines, int& cursor) {
    std::shared_ptr<ImeContext> c = context();
    if (!c || !(lParam & Gcs::kCompStr)) return false;
    ImeContext::Composition composition = c->composition();
    if (composition.text.empty()) return false;
    text = composition.text;
    underlines = compositionUnderlines(lParam, composition);
    // The composition's cursor is used only when the message carries a cursor position and does
    // not forbid moving the caret; otherwise the cursor is 0.
    cursor = ((lParam & Gcs::kCursorPos) && !(lParam & Gcs::kNoMoveCaret)) ? composition.cursor : 0;
    // Only a successful read starts composing; an empty composition leaves the state unchanged.
    isComposing_ = true;
    return true;
}

void OsrImeHandlerWin::setCursorIndex(int index) {
    cursorIndex_ = index;
    // Every change of cursor or range repositions the candidate window straight away.
    moveCandidateWindow();
}

void OsrImeHandlerWin::changeCompositionRange(const CefRange& range, const std::vector<CefRect>& bounds) {
    compositionRange_ = range;
    compositionBounds_ = bounds;
    moveCandidateWindow();
}

void OsrImeHandlerWin::moveCandidateWindow() {
    // Without keyboard focus the spot is left alone, so an unfocused layer cannot move the
    // candidate window.
    if (!hasKeyboardFocus(window_)) return;
    const auto from = static_cast<std::int64_t>(compositionRange_.from);
    const std::int64_t location = cursorIndex_ == -1 ? from : cursorIndex_;
    // The index is taken relative to the start of the range; a location before the range is used
    // as it is. With from 10: cursor -1 gives index 0, cursor 12 gives index 2, and cursor 3 gives
    // index 3. An index outside the boxes returns without a move.
    const std::int64_t index = location < from ? location : location - from;
    if (index < 0 || index >= static_cast<std::int64_t>(compositionBounds_.size())) return;
    const CefRect& r = compositionBounds_[static_cast<size_t>(index)];
    std::shared_ptr<ImeContext> c = context();
    if (!c) return;
    // The character's box, one pixel lower for Korean, is what the
    // candidate window must not cover. An X input method takes the spot as
    // the caret's bottom (the text's baseline) and opens its candidate
    // window below it: the box's bottom-left corner. The system caret has
    // no X counterpart; its place (the box's bottom for Japanese) is that
    // spot as well.
    const int top = primaryLanguage(inputLanguage_) == kLangKorean ? r.y + 1 : r.y;
    // For example, a box at y 20 with height 16 gives the spot 36, or 37 for Korean.
    c->setCandidateSpot(r.x, top + r.height);
}

}  // namespace ZELK::UI
