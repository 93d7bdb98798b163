#pragma once

#include <cstddef>

#include "installer_plugins/plugin_export.h"

// Export of the clipboard plug-in (libClipTextReader.so).
//
// Copies the clipboard's text into `buffer`, from its first byte, followed by
// a NUL, or writes "error" and a NUL when there is no text to be had (no
// display, no text on the clipboard, text longer than the limit below). An
// empty text writes the NUL alone. The buffer always holds a terminated text
// afterwards, so a shorter text never runs on into an earlier call's longer
// one. The library keeps no state; any thread; no exception leaves it.
//
// The caller's buffer must hold kClipTextBufferSize bytes; the text is at
// most kClipTextBufferSize - 1 bytes, so text and NUL always fit.
ZELK_PLUGIN_EXPORT void ClipTextReader(char* buffer);

namespace ZELK::InstallerPlugins {
inline constexpr std::size_t kClipTextBufferSize = 1024;
}  // namespace ZELK::InstallerPlugins
