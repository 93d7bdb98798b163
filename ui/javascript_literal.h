#pragma once

// Text into JavaScript source. Every function leaves ordinary text
// (letters, digits, blanks, punctuation other than the characters named)
// byte for byte unchanged, so the scripts built from it keep their exact
// form; only characters that could end a literal or a script are escaped.

#include <string>
#include <string_view>

namespace ZELK::UI {

// The body of a double-quoted literal, JSON-encoded: \" \\ and control
// characters (\n \r \t \b \f, others \u00XX), plus U+2028, U+2029 as \uXXXX
// and "</" as "<\/". Other bytes, UTF-8 included, pass unchanged.
std::string jsonStringBody(std::string_view text);

// The body of a single-quoted literal: \ ' CR LF U+2028 U+2029 and "</"
// escaped; nothing else.
std::string singleQuotedBody(std::string_view text);

// True for a plain property name: [A-Za-z_$][A-Za-z0-9_$]*.
bool isPlainPropertyName(std::string_view name);
// True for plain property names joined by ".": "value", "style.display".
bool isPropertyPath(std::string_view path);

// For callers that put text into a double-quoted literal themselves:
// backslash, double quote, LF, TAB and CR become \\ \" \n \t \r (in that
// order of passes), and NUL, U+2028, U+2029 become \u0000 \u2028 \u2029.
std::string escapeJavascriptString(const std::string& text);

}  // namespace ZELK::UI
