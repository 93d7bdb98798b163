#pragma once

#include <string>

// UTF-8 <-> wide text. wchar_t holds UTF-32 here; where the registry's
// 16-bit world matters (buffer limits), utf16Length counts its code units.
// Stateless; any thread.
namespace ZELK::Platform::WideText {

// Throws std::range_error on a wide character that is no Unicode scalar value.
std::string toUtf8(const std::wstring& text);
// Throws std::range_error on bytes that are not well-formed UTF-8.
std::wstring fromUtf8(const std::string& text);
// Code units the text would take in UTF-16, without a terminator.
std::size_t utf16Length(const std::wstring& text);

}  // namespace ZELK::Platform::WideText
