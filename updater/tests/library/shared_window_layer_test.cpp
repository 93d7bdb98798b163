// The program and the UI library share one window layer: a host window the
// program makes is the one the library takes as its main window. Runs where
// no engine child lies beside it, so the library's engine start fails at
// once and no browser starts.
#include "platform/message_loop.h"
#include "platform/window_input.h"
#include "uiframework/zelk_ui_exports.h"
#include "updater/host_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZELK::Updater {
namespace {

TEST(SharedWindowLayer, TheLibraryTakesTheProgramsHostWindowAsItsMainWindow) {
    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    bool activated = false;
    auto host = createHostWindow(
        HostKind::Launcher,
        [&](const Platform::WindowMessage& message) {
            if (message.id != Platform::WindowMessageId::kActivate) return;
            activated = true;
            loop.quit();
        },
        loop);
    ASSERT_TRUE(host);
    UI::InitUILibrary();
    UI::activeFocusMainWindow();  // activates the library's main window
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // guarded by mutex
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            loop.postTask([&loop] { loop.quit(); });
    });
    loop.run();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_all();
    guard.join();
    EXPECT_TRUE(activated) << "the library's main window is the program's host window";
}

}  // namespace
}  // namespace ZELK::Updater
