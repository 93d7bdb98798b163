#pragma once

// Text conversions of the input path. Ill-formed UTF-8 gives empty text (an
// input method or keyboard never sends it; nothing half-decoded reaches a
// page). Any thread.

#include <string>

namespace ZELK::UI {

std::u32string utf8ToUtf32(const std::string& text);
std::u16string utf32ToUtf16(const std::u32string& text);
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

}  // namespace ZELK::UI
