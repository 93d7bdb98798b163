#pragma once

// The exports of the UI framework library that the UI core calls. Programs
// get them from libZELKUIFramework.so; the unit tests link the stand-ins of
// ui/testing/ instead, which is how FakeWebView takes the place of the real
// web view.

#include "uiframework/zelk_ui_exports.h"

