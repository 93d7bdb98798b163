#pragma once

// The headless stand-in's answers: what the person in front of the screens
// answers when there is no display (the stand-in views in
// updater/screens/headless_launcher_views.h give them), and the host
// window's surface that answers yes/no questions.

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/message_loop.h"

namespace ZELK::UI {

// The stand-in user's answers.
struct HeadlessAnswers {
    bool confirm = true;      // "ui.headless.confirm"
    std::string installPath;  // "ui.headless.installPath"; "" = the page's default folder
    bool pressStart = true;   // "ui.headless.pressStart"
    std::string cancelAt;     // "ui.headless.cancelAt"; "" = never cancels

    static HeadlessAnswers fromSettings(const Core::Settings& settings);
    // From the process settings, read once.
    static const HeadlessAnswers& process();
};

// Gives a host window the stand-in's surface, which answers the window's
// yes/no questions with `answers.confirm` and otherwise keeps the window's
// state only. The program entries call it for their host window.
void attachHeadlessSurface(Platform::Window& window, HeadlessAnswers answers = HeadlessAnswers::process());

}  // namespace ZELK::UI
