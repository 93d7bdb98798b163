#pragma once

// Scale and input utilities: the engine's modifier flags from the key state,
// the scale factor of a window, conversions between device and view pixels,
// and the data: address of a text. Any thread.
//
// On Linux the scale comes from the setting ui.scale when it is set (> 0),
// else 1.0; the window argument is kept for its callers. The key state is
// the window layer's table (platform/key_state.h).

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
inline constexpr int kNumLockOn = 256;
inline constexpr int kIsKeyPad = 512;
inline constexpr int kIsLeft = 1024;
inline constexpr int kIsRight = 2048;
}  // namespace EventFlags

// Windows virtual-key codes and mouse-message key bits the utilities read.
namespace VirtualKey {
inline constexpr unsigned kClear = 0x0C, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12;
inline constexpr unsigned kCapital = 0x14, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
inline constexpr unsigned kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E;
inline constexpr unsigned kLWin = 0x5B, kRWin = 0x5C, kNumpad0 = 0x60, kNumpad9 = 0x69, kMultiply = 0x6A;
inline constexpr unsigned kAdd = 0x6B, kSeparator = 0x6C, kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F;
inline constexpr unsigned kNumLock = 0x90, kLShift = 0xA0, kRShift = 0xA1, kLControl = 0xA2, kRControl = 0xA3;
inline constexpr unsigned kLMenu = 0xA4, kRMenu = 0xA5;
}  // namespace VirtualKey

namespace MouseKey {
inline constexpr std::uint64_t kLButton = 0x0001, kRButton = 0x0002, kShift = 0x0004, kControl = 0x0008;
inline constexpr std::uint64_t kMButton = 0x0010;
}  // namespace MouseKey

// The engine's flags for a key message (wParam: virtual key; lParam bit 24:
// extended key).
int keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam);
// The engine's flags for a mouse message's wParam.
int mouseModifierFlags(std::uint64_t wParam);
bool isKeyDown(unsigned virtualKey);

float getScreenScaleFactor();
float getWindowScaleFactor(const Platform::WindowHandle& window);

// floor(value x scale) and floor(value / scale), in single precision.
int toDevicePixels(int value, float scale);
int fromDevicePixels(int value, float scale);

// "data:" + type + ";base64," + the URI-encoded base64 of `data`.
std::string makeDataURI(const std::string& data, const std::string& mimeType);

}  // namespace ZELK::UI
