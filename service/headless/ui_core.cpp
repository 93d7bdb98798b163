/*
 * Keeps the program-supplied UI start function in one process-wide cell and runs it at most once
 * from InitUI. When no start was set, InitUI logs a headless line instead.
 */
#include "service/headless/ui_core.h"

#include <mutex>

#include "core/launcher_logger.h"

namespace ZELK::UI {

namespace {

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

struct UILibraryStart {
    std::mutex mutex;  // guards start
    std::function<void()> start;
};

UILibraryStart& uiLibraryStart() {
    // The cell is created on first use, so it exists whichever function reaches it first.
    static UILibraryStart cell;
    return cell;
}

}  // namespace

void setUILibraryStart(std::function<void()> start) {
    std::lock_guard<std::mutex> lock(uiLibraryStart().mutex);
    uiLibraryStart().start = std::move(start);
}

void InitUI() {
    static std::once_flag once;
    // std::call_once means a start handed over after the first InitUI call is never run.
    std::call_once(once, [] {
        std::function<void()> start;
        {
            std::lock_guard<std::mutex> lock(uiLibraryStart().mutex);
            // The start is copied under the lock and called outside it, so the start itself may
            // call setUILibraryStart without deadlocking.
            start = uiLibraryStart().start;
        }
        if (start) {
            start();
        } else {
            log().printText(0, "[Headless] UI started without screens");
        }
    });
}

}  // namespace ZELK::UI
