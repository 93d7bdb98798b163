/*
 * Encodes bytes to percent escapes and decodes them back. Both public decoders share one loop that
 * copies plain bytes, turns "%" plus two hex digits into a byte, and differs only in how it treats
 * a malformed escape.
 */
#include "core/percent_encoding.h"

namespace ZELK::Core {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// Decodes into `out`; a malformed escape is copied, or ends the work with
// false when `strict`.
bool decode(const std::string& text, std::string& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // hi is read only when two bytes follow the "%", and a bad hi forces lo to -1. Example:
        // "%41" gives 4*16+1 = 65, "A"; "%4G" copies "%" and then "4" and "G" as plain bytes.
        const int hi = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (lo < 0) {
            if (strict) return false;
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high and low four bits each pick one upper-case digit, so a blank (32) becomes
            // "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string urlEncode(const std::string& text) { return percentEncode(text); }

std::string urlDecode(const std::string& text) {
    std::string out;
    // The return value is ignored because it is always true when strict is false.
    decode(text, out, false);
    return out;
}

bool urlDecodeStrict(const std::string& text, std::string& out) { return decode(text, out, true); }

}  // namespace ZELK::Core
