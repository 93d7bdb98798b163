#pragma once

#include <string>

// The script that every frame of the engine's own pages runs at document
// start, before any page script. Item 1 is the bridge: it puts a read-only
// window.BindObjectAsync in place, hides the raw binding it calls, and
// freezes the stack-trace hooks so that the stack it sends with each call
// cannot be rewritten by page code.
namespace ZELK::WebviewSubprocess::PageBundle {

// Name of the DevTools binding behind window.BindObjectAsync.
inline constexpr const char* kBridgeBinding = "__zelkBridge";

std::string bridgeScript();
// Item 3: fetch() of a custom-scheme address goes to the made-up host.
std::string fetchShimScript();

// Every item, in order.
std::string script();

}  // namespace ZELK::WebviewSubprocess::PageBundle
