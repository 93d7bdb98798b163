#pragma once

// Scale and input utilities: the engine's modifier flags from the key state,
// the scale factor of a window, conversions between device and view pixels,
// and the data: address of a text. Any thread.
//
// On Linux one scale serves every window, its view, its renderers and its
// close button: the setting ui.scale when it is set (> 0), else the
// display's Xft.dpi / 96, else 1.0, held to 0.5 ... 4; the window argument
// is kept for its callers. The key state is the window layer's table (platform/key_state.h),
// which the X event thread feeds.

#include "platform/message_loop.h"

#include <cstdint>
#include <string>

namespace ZELK::UI {

// The engine's event flags.
namespace EventFlags {
inline constexpr int kCapsLockOn = 1;
inline constexpr int kShiftDown = 2;
inline constexpr int kControlDown = 4;
inline constexpr int kAltDown = 8;
inline constexpr int kLeftMouseButton = 16;
inline constexpr int kMiddleMouseButton = 32;
inline constexpr int kRightMouseButton = 64;
inline constexpr int kCommandDown = 128;
inline constexpr int kNumLockOn = 256;
inline constexpr int kIsKeyPad = 512;
inline constexpr int kIsLeft = 1024;
inline constexpr int kIsRight = 2048;
inline constexpr int kAltGrDown = 4096;
}  // namespace EventFlags

// The engine's flags for a key message (wParam: virtual key; lParam bit 24:
// extended key), with the held modifiers and the NumLock and CapsLock state.
int keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam);
// The engine's flags for a mouse message's wParam (MK_ bits), with Alt and
// the lock keys from the key state.
int mouseModifierFlags(std::uint64_t wParam);
bool isKeyDown(unsigned virtualKey);

// The range every scale is held to, whatever the setting or the display
// say: beyond it the device sizes of a view stop fitting an int.
inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 4.0f;

// The scale from the setting's JSON text ("" when unset) and the display's
// resolution (0 without a display), held to [kMinScale, kMaxScale].
float scaleFactorFrom(const std::string& uiScaleSetting, int screenDpi);
float getScreenScaleFactor();
float getWindowScaleFactor(const Platform::WindowHandle& window);

// floor(value x scale) and floor(value / scale), in single precision.
int toDevicePixels(int value, float scale);
int fromDevicePixels(int value, float scale);

// "data:" + type + ";base64," + the URI-encoded base64 of `data`.
std::string makeDataURI(const std::string& data, const std::string& mimeType);

}  // namespace ZELK::UI
