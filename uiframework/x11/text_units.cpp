/*
 * Text conversions built on Platform::WideText, with each wchar_t unit taken as one code point.
 * Surrogate pairs are split and joined by hand.
 */
#include "uiframework/x11/text_units.h"

#include "platform/wide_text.h"

#include <stdexcept>

namespace ZELK::UI {

std::u32string utf8ToUtf32(const std::string& text) {
    try {
        std::wstring wide = Platform::WideText::fromUtf8(text);
        return std::u32string(wide.begin(), wide.end());
    } catch (const std::range_error&) {
        return {};
    }
}

std::u16string utf32ToUtf16(const std::u32string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // U+1F600 minus 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text) { return utf32ToUtf16(utf8ToUtf32(text)); }

std::string utf16ToUtf8(const std::u16string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the low unit is
            // consumed with it.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        wide.push_back(static_cast<wchar_t>(cp));
    }
    return Platform::WideText::toUtf8(wide);
}

}  // namespace ZELK::UI
