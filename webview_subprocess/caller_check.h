#pragma once

#include <string_view>

// The rule for page calls of window.BindObjectAsync: a page whose top
// document is local (file:, data: or the made-up host of the custom scheme)
// may reach native code only from its own scripts, so a call whose stack
// names a script loaded from elsewhere is refused.
namespace ZELK::WebviewSubprocess::CallerCheck {

// file:, data:, the custom scheme and its made-up host.
bool isLocalUrl(std::string_view url);

// True when a line of a V8 stack text (after the first, the message) names a
// script address that is not local. Addresses are the tokens with a scheme
// followed by "//", and data:, blob: and javascript: tokens; blob: addresses
// are judged by the address they wrap.
bool stackNamesForeignScript(std::string_view stack);

// The whole rule: a call is accepted unless the top document is local and
// the stack names a foreign script.
bool acceptCall(std::string_view topDocumentUrl, std::string_view stack);

}  // namespace ZELK::WebviewSubprocess::CallerCheck
