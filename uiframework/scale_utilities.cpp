#include "uiframework/scale_utilities.h"

#include "core/settings.h"
#include "core/string_util.h"
#include "platform/key_state.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ZELK::UI {

bool isKeyDown(unsigned virtualKey) { return Platform::KeyState::instance().isDown(virtualKey); }

namespace {

bool isToggled(unsigned virtualKey) { return Platform::KeyState::instance().isToggled(virtualKey); }

int lockAndHeldFlags() {
    int flags = 0;
    if (isToggled(VirtualKey::kNumLock)) flags |= EventFlags::kNumLockOn;
    if (isToggled(VirtualKey::kCapital)) flags |= EventFlags::kCapsLockOn;
    return flags;
}

int sideFlag(unsigned left, unsigned right) {
    if (isKeyDown(left)) return EventFlags::kIsLeft;
    if (isKeyDown(right)) return EventFlags::kIsRight;
    return 0;
}

}  // namespace

int keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam) {
    int flags = lockAndHeldFlags();
    if (isKeyDown(VirtualKey::kShift)) flags |= EventFlags::kShiftDown;
    if (isKeyDown(VirtualKey::kControl)) flags |= EventFlags::kControlDown;
    if (isKeyDown(VirtualKey::kMenu)) flags |= EventFlags::kAltDown;
    const bool extended = (static_cast<std::uint64_t>(lParam) & (1u << 24)) != 0;
    const auto key = static_cast<unsigned>(wParam);
    switch (key) {
        case VirtualKey::kReturn:
            if (extended) flags |= EventFlags::kIsKeyPad;
            break;
        case VirtualKey::kPrior: case VirtualKey::kNext: case VirtualKey::kEnd: case VirtualKey::kHome:
        case VirtualKey::kLeft: case VirtualKey::kUp: case VirtualKey::kRight: case VirtualKey::kDown:
        case VirtualKey::kInsert: case VirtualKey::kDelete:
            if (!extended) flags |= EventFlags::kIsKeyPad;
            break;
        case VirtualKey::kClear: case VirtualKey::kMultiply: case VirtualKey::kAdd: case VirtualKey::kSubtract:
        case VirtualKey::kDecimal: case VirtualKey::kDivide: case VirtualKey::kNumLock:
            flags |= EventFlags::kIsKeyPad;
            break;
        case VirtualKey::kShift: flags |= sideFlag(VirtualKey::kLShift, VirtualKey::kRShift); break;
        case VirtualKey::kControl: flags |= sideFlag(VirtualKey::kLControl, VirtualKey::kRControl); break;
        case VirtualKey::kMenu: flags |= sideFlag(VirtualKey::kLMenu, VirtualKey::kRMenu); break;
        case VirtualKey::kLWin: flags |= EventFlags::kIsLeft; break;
        case VirtualKey::kRWin: flags |= EventFlags::kIsRight; break;
        default:
            if (key >= VirtualKey::kNumpad0 && key <= VirtualKey::kNumpad9) flags |= EventFlags::kIsKeyPad;
            break;
    }
    return flags;
}

int mouseModifierFlags(std::uint64_t wParam) {
    int flags = lockAndHeldFlags();
    if (wParam & MouseKey::kControl) flags |= EventFlags::kControlDown;
    if (wParam & MouseKey::kShift) flags |= EventFlags::kShiftDown;
    if (isKeyDown(VirtualKey::kMenu)) flags |= EventFlags::kAltDown;
    if (wParam & MouseKey::kLButton) flags |= EventFlags::kLeftMouseButton;
    if (wParam & MouseKey::kMButton) flags |= EventFlags::kMiddleMouseButton;
    if (wParam & MouseKey::kRButton) flags |= EventFlags::kRightMouseButton;
    return flags;
}

float getScreenScaleFactor() {
    // Read once: the setting file is read once per process anyway.
    static const float scale = [] {
        const std::string text = Core::Settings::instance().getJsonText("ui.scale");
        char* end = nullptr;
        const float value = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
        return value > 0.0f && std::isfinite(value) ? value : 1.0f;
    }();
    return scale;
}

float getWindowScaleFactor(const Platform::WindowHandle& window) {
    (void)window;  // one scale for every window until per-window DPI is known
    return getScreenScaleFactor();
}

int toDevicePixels(int value, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(value) * scale));
}

int fromDevicePixels(int value, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(value) / scale));
}

std::string makeDataURI(const std::string& data, const std::string& mimeType) {
    const std::string encoded = Core::StringUtil::base64Encode(data);
    std::string escaped;
    escaped.reserve(encoded.size() + encoded.size() / 8);
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : encoded) {
        // The URL-encoded-data set: alphanumerics and -_.!~*'() stay.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '!' ||
            c == '~' || c == '*' || c == '\'' || c == '(' || c == ')') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            escaped += hex[static_cast<unsigned char>(c) & 0xF];
        }
    }
    return "data:" + mimeType + ";base64," + escaped;
}

}  // namespace ZELK::UI
