/*
 * Converts between UTF-8 bytes and wide strings in which each wchar_t holds one whole code point,
 * and counts UTF-16 code units. Each function walks its input once. toUtf8 and fromUtf8 throw
 * std::range_error instead of substituting a replacement character. utf16Length needs no
 * conversion.
 */
#include "platform/wide_text.h"

#include <stdexcept>

namespace ZELK::Platform::WideText {

std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw std::range_error("wide text: not a Unicode scalar value");
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two-byte form carries 11 bits, e.g. U+00E9: 0xC0|(0xE9>>6)=0xC3, then
            // 0x80|(0xE9&0x3F)=0xA9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            // The minimum per length catches overlong forms: C0 80 decodes to 0, below 0x80, and
            // is rejected after the loop.
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        } else {
            throw std::range_error("UTF-8 text: bad lead byte");
        }
        // Checked before the continuation loop so it never reads past the end of the string.
        if (i + length > text.size()) throw std::range_error("UTF-8 text: cut sequence");
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw std::range_error("UTF-8 text: bad continuation byte");
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            throw std::range_error("UTF-8 text: overlong or invalid code point");
        }
        out += static_cast<wchar_t>(cp);
        i += length;
    }
    return out;
}

std::size_t utf16Length(const std::wstring& text) {
    std::size_t units = 0;
    // Code points from U+10000 need a surrogate pair in UTF-16, so U+1F600 counts 2 and U+00E9
    // counts 1.
    for (wchar_t wc : text) units += static_cast<char32_t>(wc) >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace ZELK::Platform::WideText
