#pragma once

// The IME handler of one layer: reads result and composition strings of its
// window's input context (ImeContext), turns attributes and clauses into the
// engine's composition underlines, keeps the composing state and places the
// candidate window. Runs on the thread that receives the window's IME
// messages; no lock of its own.
//
// The system caret of Chinese and Japanese input methods has no X
// counterpart: "creating" it records that the candidate spot follows the
// caret rule; the spot goes to the input method through the context.

#include "platform/message_loop.h"
#include "uiframework/cef_ime_types.h"
#include "uiframework/cef_rect.h"
#include "uiframework/ime_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class OsrImeHandlerWin {
public:
    explicit OsrImeHandlerWin(Platform::WindowHandle window);
    // As above with an explicit context (tests; null = the window has none).
    OsrImeHandlerWin(Platform::WindowHandle window, std::shared_ptr<ImeContext> context);
    virtual ~OsrImeHandlerWin();

    virtual void enableIme();
    virtual void disableIme();
    virtual void cancelIme();

    void cleanupComposition();
    void resetComposition();
    // inputLanguage from the locale's language (ko 0x0412, ja 0x0411,
    // zh 0x0804, else 0x0409): the keyboard layout name has no X equivalent.
    void setInputLanguage();
    void createCaret();
    void destroyCaret();

    bool readResult(std::int64_t lParam, std::u16string& text);
    bool readComposition(std::int64_t lParam, std::u16string& text, std::vector<CefCompositionUnderline>& underlines,
                         int& cursor);
    void setCursorIndex(int index);
    void changeCompositionRange(const CefRange& range, const std::vector<CefRect>& bounds);
    void moveCandidateWindow();

    bool isComposing() const { return isComposing_; }
    int cursorIndex() const { return cursorIndex_; }
    std::uint16_t inputLanguage() const { return inputLanguage_; }
    void setInputLanguageForTest(std::uint16_t language) { inputLanguage_ = language; }
    bool hasSystemCaret() const { return systemCaret_; }

private:
    std::shared_ptr<ImeContext> context() const;

    bool isComposing_ = false;
    std::vector<CefRect> compositionBounds_;
    std::uint16_t inputLanguage_ = 0x0400;
    bool systemCaret_ = false;
    int cursorIndex_ = -1;
    CefRange compositionRange_{0, 0};
    Platform::WindowHandle window_;
    bool explicitContext_ = false;
    std::shared_ptr<ImeContext> context_;  // only with explicitContext_
    bool enabled_ = true;
};

// The underlines and cursor of a composition read with `lParam` (the rules
// of readComposition, without a handler).
std::vector<CefCompositionUnderline> compositionUnderlines(std::int64_t lParam, const ImeContext::Composition& composition);

}  // namespace ZELK::UI
