#pragma once

// Stands in for a window's IMM32 input context: the composition and result
// strings, the composition's attributes, clauses and cursor, as the input
// method last reported them. The XIM front end writes it on the X event
// thread; the IME handler reads it on the window's thread. Not emulated:
// reconversion, the candidate list, per-context open status.

#include "platform/message_loop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::UI {

// lParam bits of WM_IME_COMPOSITION (the GCS_ values).
namespace Gcs {
inline constexpr std::int64_t kCompStr = 0x0008;
inline constexpr std::int64_t kCompAttr = 0x0010;
inline constexpr std::int64_t kCompClause = 0x0020;
inline constexpr std::int64_t kCursorPos = 0x0080;
inline constexpr std::int64_t kResultStr = 0x0800;
inline constexpr std::int64_t kNoMoveCaret = 0x4000;  // CS_NOMOVECARET
inline constexpr std::int64_t kComposition = kCompStr | kCompAttr | kCompClause | kCursorPos;
// The GCS_ bits sit in the low word; a result's number above them.
inline constexpr std::int64_t kFlags = 0xFFFFFFFF;
inline constexpr int kResultNumberShift = 32;
}  // namespace Gcs

// Attribute bytes of a composition (ATTR_ values).
namespace ImeAttr {
inline constexpr std::uint8_t kInput = 0;
inline constexpr std::uint8_t kTargetConverted = 1;
inline constexpr std::uint8_t kConverted = 2;
inline constexpr std::uint8_t kTargetNotConverted = 3;
}  // namespace ImeAttr

// Thread-safe: mutex_ guards every member.
class ImeContext {
public:
    struct Composition {
        std::u16string text;
        std::vector<std::uint8_t> attributes;  // one per UTF-16 unit
        std::vector<std::uint32_t> clauses;    // boundaries, first 0, last text.size()
        int cursor = 0;                        // in UTF-16 units
    };

    void setComposition(Composition composition);
    // A commit: the result string becomes `result`. Returns the lParam of
    // the WM_IME_COMPOSITION that announces it: GCS_RESULTSTR and the
    // commit's number, by which the message reads its own commit even when
    // a later one has replaced it before the window got to the message.
    std::int64_t setResult(std::u16string result);
    // Ends the composition: no composition string any more.
    void clearComposition();

    Composition composition() const;
    // The commit a WM_IME_COMPOSITION announced (its lParam); the current
    // result for an lParam without a number. Reading takes nothing away: a
    // message the window dropped leaves its commit unread, never handed to
    // a later message. Empty when there is none, or the commit is one of
    // long ago.
    std::u16string result(std::int64_t lParam) const;

    // ImmNotifyIME(NI_COMPOSITIONSTR): asks the input method to drop
    // (commit = false) or commit what it composes. The front end installs
    // the handler; without one nothing happens.
    void setResetHandler(std::function<void(bool commit)> handler);
    void requestReset(bool commit) const;

    // Where the candidate window should appear, in the window's coordinates;
    // the spot handler (the input context's front end) hears each change.
    void setCandidateSpot(int x, int y);
    void setSpotHandler(std::function<void(int x, int y)> handler);
    std::pair<int, int> candidateSpot() const;

    // The context of a window, as ImmGetContext finds it; null when the
    // window has none (no input method, or headless).
    static std::shared_ptr<ImeContext> forWindow(const Platform::WindowHandle& window);
    static void attach(const Platform::WindowHandle& window, std::shared_ptr<ImeContext> context);
    static void detach(const Platform::WindowHandle& window);

private:
    mutable std::mutex mutex_;
    Composition composition_;
    // The latest commits by number, newest last: the current result and the
    // few before it whose messages may still be on their way.
    std::deque<std::pair<std::uint32_t, std::u16string>> results_;
    std::uint32_t lastResultNumber_ = 0;
    std::function<void(bool)> resetHandler_;
    std::function<void(int, int)> spotHandler_;
    int spotX_ = 0, spotY_ = 0;
};

}  // namespace ZELK::UI
