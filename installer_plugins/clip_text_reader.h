#pragma once

#include <cstddef>

#include "installer_plugins/plugin_export.h"

// Export of the clipboard plug-in (libClipTextReader.so).
//
// Copies the clipboard's text into `buffer`, from its first byte and without
// a terminating NUL, or writes the five bytes "error" when there is no text
// to be had (no display, no text on the clipboard, text longer than the
// limit below). An empty text writes nothing. The library keeps no state; any
// thread; no exception leaves it.
//
// The caller's buffer must hold kClipTextBufferSize bytes. At most
// kClipTextBufferSize - 1 bytes are written, so a buffer that the caller
// zero-filled stays NUL-terminated.
ZELK_PLUGIN_EXPORT void ClipTextReader(char* buffer);

namespace ZELK::InstallerPlugins {
inline constexpr std::size_t kClipTextBufferSize = 1024;
}  // namespace ZELK::InstallerPlugins
