/*
 * Builds the engine's event-flag bitmasks for key and mouse messages from the key state table:
 * held modifiers, left or right side, keypad origin and the NumLock and CapsLock toggles. It also
 * works out one UI scale factor, from the ui.scale setting, else the display's DPI, else 1.0. That
 * factor then converts between view and device pixels by flooring. makeDataURI base64-encodes the
 * bytes and percent-escapes the result into a data: address.
 */
#include "uiframework/scale_utilities.h"

#include "core/settings.h"
#include "core/string_util.h"
#include "platform/key_state.h"
#include "platform/window_input.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/x11_surfaces.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ZELK::UI {

bool isKeyDown(unsigned virtualKey) { return Platform::KeyState::instance().isDown(virtualKey); }

namespace {

bool isToggled(unsigned virtualKey) { return Platform::KeyState::instance().isToggled(virtualKey); }

// Sets only the two lock toggles. Each caller adds the held modifiers itself, because keyboard
// messages read Shift and Control from the key state while mouse messages read them from their
// wParam.
int lockAndHeldFlags() {
    int flags = 0;
    if (isToggled(Vk::kNumLock)) flags |= EventFlags::kNumLockOn;
    if (isToggled(Vk::kCapital)) flags |= EventFlags::kCapsLockOn;
    return flags;
}

// Left is checked first, so when both sides are held the result is kIsLeft alone, never both
// flags.
int sideFlag(unsigned left, unsigned right) {
    if (isKeyDown(left)) return EventFlags::kIsLeft;
    if (isKeyDown(right)) return EventFlags::kIsRight;
    return 0;
}

}  // namespace

int keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam) {
    int flags = lockAndHeldFlags();
    if (isKeyDown(Vk::kShift)) flags |= EventFlags::kShiftDown;
    if (isKeyDown(Vk::kControl)) flags |= EventFlags::kControlDown;
    if (isKeyDown(Vk::kMenu)) flags |= EventFlags::kAltDown;
    // Bit 24 of lParam marks an extended key. Enter counts as keypad only with the bit set, and
    // the navigation keys count as keypad only without it.
    const bool extended = (static_cast<std::uint64_t>(lParam) & (1u << 24)) != 0;
    const auto key = static_cast<unsigned>(wParam);
    switch (key) {
        case Vk::kReturn:
            if (extended) flags |= EventFlags::kIsKeyPad;
            break;
        case Vk::kPrior: case Vk::kNext: case Vk::kEnd: case Vk::kHome:
        case Vk::kLeft: case Vk::kUp: case Vk::kRight: case Vk::kDown:
        case Vk::kInsert: case Vk::kDelete:
            if (!extended) flags |= EventFlags::kIsKeyPad;
            break;
        // These keys get the keypad flag whatever the extended bit says.
        case Vk::kClear: case Vk::kMultiply: case Vk::kAdd: case Vk::kSubtract:
        case Vk::kDecimal: case Vk::kDivide: case Vk::kNumLock:
            flags |= EventFlags::kIsKeyPad;
            break;
        // The generic Shift, Control and Alt codes carry no side, so the side comes from which of
        // the sided keys is down now.
        case Vk::kShift: flags |= sideFlag(Vk::kLShift, Vk::kRShift); break;
        case Vk::kControl: flags |= sideFlag(Vk::kLControl, Vk::kRControl); break;
        case Vk::kMenu: flags |= sideFlag(Vk::kLMenu, Vk::kRMenu); break;
        case Vk::kLWin: flags |= EventFlags::kIsLeft; break;
        case Vk::kRWin: flags |= EventFlags::kIsRight; break;
        default:
            // Numpad0 through Numpad9 are taken as ten consecutive codes starting at kNumpad0.
            if (key >= Vk::kNumpad0 && key <= Vk::kNumpad0 + 9) flags |= EventFlags::kIsKeyPad;
            break;
    }
    return flags;
}

int mouseModifierFlags(std::uint64_t wParam) {
    int flags = lockAndHeldFlags();
    // Shift and Control come from the message's MK_ bits. Alt has no such bit, so it is read from
    // the key state table instead.
    if (wParam & Platform::MouseKey::kControl) flags |= EventFlags::kControlDown;
    if (wParam & Platform::MouseKey::kShift) flags |= EventFlags::kShiftDown;
    if (isKeyDown(Vk::kMenu)) flags |= EventFlags::kAltDown;
    if (wParam & Platform::MouseKey::kLButton) flags |= EventFlags::kLeftMouseButton;
    if (wParam & Platform::MouseKey::kMButton) flags |= EventFlags::kMiddleMouseButton;
    if (wParam & Platform::MouseKey::kRButton) flags |= EventFlags::kRightMouseButton;
    return flags;
}

float scaleFactorFrom(const std::string& uiScaleSetting, int screenDpi) {
    char* end = nullptr;
    // strtof reads the leading number of the text, so a setting of 1.5 gives 1.5. Text that does
    // not begin with a number, a quoted string included, gives 0 and falls through to the display.
    const float setting = uiScaleSetting.empty() ? 0.0f : std::strtof(uiScaleSetting.c_str(), &end);
    // For example 10 becomes 4 and 0.25 becomes 0.5. Negative settings fall through like unset
    // ones.
    if (setting > 0.0f) return std::clamp(setting, kMinScale, kMaxScale);  // NaN is not > 0
    // Example: 144 DPI gives 1.5, 48 gives 0.5, and 480 gives 5, which is clamped to 4.
    if (screenDpi > 0) return std::clamp(static_cast<float>(screenDpi) / 96.0f, kMinScale, kMaxScale);
    return 1.0f;
}

float getScreenScaleFactor() {
    // The setting file is read once per process anyway; the display's
    // resolution is fixed when its connection opens.
    static const std::string setting = Core::Settings::instance().getJsonText("ui.scale");
    // The display is asked on every call. With no current display the DPI passed is 0, which
    // leaves the setting or 1.0.
    const std::shared_ptr<X11Surfaces> display = X11Surfaces::current();
    return scaleFactorFrom(setting, display ? display->dpi() : 0);
}

float getWindowScaleFactor(const Platform::WindowHandle& window) {
    (void)window;  // one scale for every window: X has no per-window DPI
    return getScreenScaleFactor();
}

// Floors rather than rounds, toward negative infinity. For example 3 at scale 1.5 is 4.5, which
// gives 4, and -3 gives -5.
int toDevicePixels(int value, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(value) * scale));
}

// Going back, 4 / 1.5 = 2.67 gives 2, so a round trip can lose a pixel. Scales from the functions
// above are at least kMinScale, never 0.
int fromDevicePixels(int value, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(value) / scale));
}

std::string makeDataURI(const std::string& data, const std::string& mimeType) {
    const std::string encoded = Core::StringUtil::base64Encode(data);
    std::string escaped;
    // Reserves about one extra byte in eight for the escapes. Of the base64 alphabet only '+', '/'
    // and '=' need escaping, and each grows to three bytes.
    escaped.reserve(encoded.size() + encoded.size() / 8);
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : encoded) {
        // The URL-encoded-data set: alphanumerics and -_.!~*'() stay.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '!' ||
            c == '~' || c == '*' || c == '\'' || c == '(' || c == ')') {
            escaped += c;
        } else {
            // Each escaped byte becomes % and two upper-case hex digits. For example '+' (0x2B)
            // gives %2B and '=' gives %3D.
            escaped += '%';
            escaped += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            escaped += hex[static_cast<unsigned char>(c) & 0xF];
        }
    }
    return "data:" + mimeType + ";base64," + escaped;
}

}  // namespace ZELK::UI
