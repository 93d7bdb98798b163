#pragma once

// The exports of the UI framework library that the UI core calls. Programs
// get them from libZELKUIFramework.so; the unit tests link the stand-ins of
// ui/testing/ instead, which is how FakeWebView takes the place of the real
// web view.

#include "uiframework/zelk_ui_exports.h"

#include <functional>
#include <memory>

namespace ZELK::UI {

// A new web view, never null; any thread.
std::shared_ptr<IZELKWebView> createWebViewDefault();
// The on-screen keyboard of handheld devices closed.
void processSteamDeckKeyboardClose();
void setUIShowSteamDeckKeyboardCallback(std::function<void(int)> callback);

}  // namespace ZELK::UI
