#pragma once

#include <string_view>

// The rule for page calls of window.BindObjectAsync. A page whose top
// document is not a remote web page (file:, data:, the made-up host of the
// custom scheme, or one not known yet) reaches native code only from code
// that is its own: a call is refused when its stack names a script loaded
// from elsewhere or made at run time (data:, blob:), and also when the run
// that made the call did not begin in the page's own scripts or in a script
// the library evaluated (`evaluateSource`, the address those scripts carry):
// a scheduler that runs the bridge itself (setTimeout(BindObjectAsync, 0, x),
// a promise reaction, queueMicrotask of a bound copy) or code compiled from
// a string (setTimeout("...")) leaves no such beginning.
namespace ZELK::WebviewSubprocess::CallerCheck {

// The page bundle's stack-trace limit; a stack this long may be cut, and
// its beginning cannot be told.
inline constexpr int kStackFrameLimit = 64;

// file:, data:, the custom scheme and its made-up host.
bool isLocalUrl(std::string_view url);

// True when a line of a V8 stack text (after the first, the message) names a
// script address that is not a local page's own: an address of another
// origin, or a data:, blob: or javascript: script. Addresses are the tokens
// with a scheme followed by "//", and data:, blob: and javascript: tokens.
bool stackNamesForeignScript(std::string_view stack);

// True when the last frame of the stack (where the run began) is code of a
// file:, custom-scheme or made-up-host script, or of `evaluateSource` when
// it is not empty; false for builtins, code without an address, and a stack
// that may have been cut.
bool runBeganInOwnCode(std::string_view stack, std::string_view evaluateSource);

// The whole rule: a call is accepted when the top document is a remote web
// page, or when its stack names no foreign script and its run began in the
// page's own code. A data: top document's own inline code counts as its own.
bool acceptCall(std::string_view topDocumentUrl, std::string_view stack, std::string_view evaluateSource);

}  // namespace ZELK::WebviewSubprocess::CallerCheck
