/*
 * Fills the caller's buffer with the clipboard text that readClipboardText returns. Every status
 * other than Text, and any exception, writes "error" instead, with a reason on standard error for
 * three of them.
 */
#include "installer_plugins/clip_text_reader.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>

#include "installer_plugins/clipboard_text.h"

namespace {

using namespace ZELK::InstallerPlugins;

// How long the clipboard's owner gets to hand over its text.
constexpr std::chrono::milliseconds kOwnerTimeout{5000};

}  // namespace

void ClipTextReader(char* buffer) {
    if (!buffer) return;
    try {
        // The 1023-byte limit makes the reader report TooLong rather than hand back a text that
        // would have to be cut here.
        const ClipboardText clip = readClipboardText(kClipTextBufferSize - 1, kOwnerTimeout);
        switch (clip.status) {
        case ClipboardStatus::Text:
            // At most kClipTextBufferSize - 1 bytes, so the NUL always fits.
            std::memcpy(buffer, clip.text.data(), clip.text.size());
            buffer[clip.text.size()] = '\0';
            return;
        case ClipboardStatus::NoDisplay:
            std::cerr << "ClipTextReader: no X display to read the clipboard from (DISPLAY is not set)" << std::endl;
            break;
        case ClipboardStatus::TooLong:
            std::cerr << "ClipTextReader: the clipboard text is longer than " << kClipTextBufferSize - 1
                      << " bytes" << std::endl;
            break;
        case ClipboardStatus::Unavailable:
            std::cerr << "ClipTextReader: the clipboard could not be read (xclip)" << std::endl;
            break;
        case ClipboardStatus::NoText:
            // An empty or non-text clipboard also gives "error", but nothing is logged.
            break;
        }
    } catch (...) {
    }
    // The six bytes are the five letters and their NUL; this is reached by every non-text status
    // and by any exception, std::bad_alloc included.
    std::memcpy(buffer, "error", 6);
}
