#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace ZELK::InstallerPlugins {

enum class ClipboardStatus {
    Text,         // `text` holds the clipboard's text (possibly empty)
    NoDisplay,    // no X display to ask (DISPLAY unset or empty)
    NoText,       // the clipboard holds no text (empty, or only other formats)
    TooLong,      // the text is longer than the limit
    Unavailable,  // the clipboard could not be read (no reader program, time-out)
};

struct ClipboardText {
    ClipboardStatus status = ClipboardStatus::Unavailable;
    std::string text;
};

// The clipboard's text up to its first NUL, at most `limit` bytes; waits at
// most `timeout` for the selection owner. Stateless; any thread; never
// throws for an unreadable clipboard (only std::bad_alloc).
ClipboardText readClipboardText(std::size_t limit, std::chrono::milliseconds timeout);

}  // namespace ZELK::InstallerPlugins
