#pragma once

// The XIM front end of one keyboard window: the input method's preedit
// callbacks and commits update the window's ImeContext, then post the IME
// messages a Windows input method would send: WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION (GCS_COMPSTR|GCS_COMPATTR|GCS_COMPCLAUSE|GCS_CURSORPOS,
// or GCS_RESULTSTR for a commit) and WM_IME_ENDCOMPOSITION. Feedback
// XIMReverse or XIMHighlight marks the target clause (converted); anything
// else is input. Clauses are runs of equal feedback. Runs on the X event
// thread, which also resets the input context (the callbacks then run from
// inside XmbResetIC); mutex_ guards the state.
// Multi-byte preedit text is read as UTF-8 (the library runs in a
// UTF-8 locale).

#include "platform/message_loop.h"
#include "uiframework/ime_context.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _XIM* XIM;
typedef struct _XIC* XIC;
typedef char* XPointer;

namespace ZELK::UI {

class XimPreedit {
public:
    using Post = std::function<void(const Platform::WindowMessage&)>;

    XimPreedit(std::shared_ptr<ImeContext> context, Post post);

    void start();
    // Replaces chgLength characters from chgFirst with `text` (none: a
    // deletion), each with its feedback; the caret is in characters.
    void draw(int caret, int chgFirst, int chgLength, const std::u32string* text,
              const std::vector<unsigned long>* feedback);
    void moveCaret(int caret);
    void done();
    // Committed text (a lookup on a key event the input method sent).
    void commit(const std::string& utf8);

    bool composing() const;

    // Xlib callback entry points (XIMProc; Xlib passes the XIC as the
    // first argument); client data is the XimPreedit.
    static int startCallback(XIC ic, XPointer client, XPointer callData);
    static void drawCallback(XIM im, XPointer client, XPointer callData);
    static void caretCallback(XIM im, XPointer client, XPointer callData);
    static void doneCallback(XIM im, XPointer client, XPointer callData);

private:
    void publish();
    void post(unsigned id, std::int64_t lParam);

    const std::shared_ptr<ImeContext> context_;
    const Post post_;
    // Recursive: a reset runs the callbacks from inside a locked call.
    mutable std::recursive_mutex mutex_;  // guards the members below
    bool composing_ = false;
    std::u32string text_;
    std::vector<unsigned long> feedback_;
    int caret_ = 0;
};

}  // namespace ZELK::UI
