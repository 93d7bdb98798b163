#pragma once

#include <string>

// The script that every frame of the engine's own pages runs at document
// start, before any page script. Item 1 is the bridge: it puts a read-only
// window.BindObjectAsync in place, hides the raw binding it calls, and
// freezes the stack-trace hooks so that the stack it sends with each call
// cannot be rewritten by page code. Item 2 is the navigation guard: a
// navigation to an application scheme never reaches the browser (whose
// external-protocol path would leave the tab deaf to input); it is cancelled
// in the page and reported, and so is one this document starts toward
// another frame (a frame's address, a link or a form aimed at it), which
// that frame's own guard may never see. Item 5's input-mode probe reports
// the focused element's keyboard kind.
namespace ZELK::WebviewSubprocess::PageBundle {

// Names of the DevTools bindings the bundle calls.
inline constexpr const char* kBridgeBinding = "__zelkBridge";
inline constexpr const char* kNavigationBinding = "__zelkNav";
inline constexpr const char* kUiBinding = "__zelkUi";

// The custom scheme's documents load from this made-up host instead.
inline constexpr const char* kCustomScheme = "zelksdkcustomscheme";
inline constexpr const char* kCustomSchemeHost = "http://zelksdkcustomscheme.local/";

std::string bridgeScript();
std::string guardScript();
std::string probeScript();
// Item 3: fetch() of a custom-scheme address goes to the made-up host.
std::string fetchShimScript();
// Item 4: in local documents, "frame.contentDocument.location.reload()"
// reloads a remote or failed frame too (by setting its address again).
std::string reloadShimScript();

// Every item, in order.
std::string script();

}  // namespace ZELK::WebviewSubprocess::PageBundle
