/*
 * Tests the message loop, windows, and the launcher window manager. LoopThread starts a thread
 * whose MessageLoop owns one recording window, waits until both exist, and can later quit the loop
 * with exit code 7, so tests post or send to it from outside. FakeSurface reports chosen screen
 * metrics and a chosen dialog answer and records what it is told, so the manager's resize, hide,
 * minimize and confirmation paths can be checked against it. Other tests cover ordering across
 * sender threads, the loop hook, sends that wait, handles that outlive their window or loop, and
 * the registry's sharing.
 */
#include "platform/message_loop.h"
#include "platform/window_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZELK::PlatformTest {
namespace {

using Platform::LauncherWindowManager;
using Platform::LauncherWindowType;
using Platform::MessageLoop;
using Platform::Window;
using Platform::WindowHandle;
using Platform::WindowMessage;
namespace MessageId = Platform::WindowMessageId;

WindowMessage message(unsigned int id, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
    WindowMessage m;
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

// A thread running a message loop with one window that records what it gets.
class LoopThread {
public:
    LoopThread() {
        std::promise<void> ready;
        // ready lives on the constructor's stack. The thread may use it by reference because the
        // constructor waits on it before returning.
        thread_ = std::thread([this, &ready] {
            // Taken on the new thread, so loop_ points at that thread's loop.
            loop_ = &MessageLoop::current();
            window_ = Window::create([this](const WindowMessage& m) {
                // The procedure runs on the loop thread while received() reads from the test
                // thread, so both take mutex_.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(m);
            });
            // loop_ and window_ are set before this, so handle() and loop() are usable as soon as
            // the constructor returns.
            ready.set_value();
            // run returns the code passed to quit, which stop() then reports.
            exitCode_ = loop_->run();
            // The window is released on its own thread before that thread ends.
            window_.reset();
        });
        ready.get_future().wait();
    }
    ~LoopThread() { stop(); }

    int stop() {
        // The joinable check lets stop run twice, once from a test and again from the destructor,
        // returning the stored code the second time.
        if (thread_.joinable()) {
            loop_->quit(7);
            thread_.join();
        }
        return exitCode_;
    }
    MessageLoop& loop() { return *loop_; }
    WindowHandle handle() { return window_->handle(); }
    std::shared_ptr<Window> window() { return window_; }
    std::vector<WindowMessage> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    std::thread thread_;
    MessageLoop* loop_ = nullptr;
    std::shared_ptr<Window> window_;
    std::mutex mutex_;
    std::vector<WindowMessage> received_;
    int exitCode_ = -1;
};

TEST(WindowMessageLoop, MessagesFromManyThreadsArriveInEachSendersOrder) {
    LoopThread loop;
    constexpr int kThreads = 6;
    constexpr int kPerThread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            WindowHandle handle = loop.handle();
            // wParam names the sender and lParam counts from 0, so order can be checked per
            // sender.
            for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(handle.post(message(MessageId::kReconnect, t, i)));
        });
    }
    for (auto& s : senders) s.join();
    // All senders are joined first, so every post is queued before the quit and all 3000 messages
    // should be handled.
    EXPECT_EQ(loop.stop(), 7);

    std::vector<WindowMessage> got = loop.received();
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kPerThread));
    std::map<std::uint64_t, std::int64_t> last;
    for (const WindowMessage& m : got) {
        // The first message from a sender must carry 0, and each later one the previous count plus
        // 1. Interleaving between senders is allowed.
        auto [it, fresh] = last.emplace(m.wParam, m.lParam);
        if (!fresh) {
            EXPECT_EQ(m.lParam, it->second + 1) << "sender " << m.wParam << " out of order";
            it->second = m.lParam;
        } else {
            EXPECT_EQ(m.lParam, 0);
        }
    }
}

TEST(WindowMessageLoop, HookSeesEachMessageBeforeTheProcedure) {
    std::vector<std::string> order;
    MessageLoop& loop = MessageLoop::current();
    auto window = Window::create([&](const WindowMessage& m) { order.push_back("window " + std::to_string(m.id)); });
    loop.setHook([&](const WindowMessage& m) { order.push_back("hook " + std::to_string(m.id)); });
    window->post(message(MessageId::kShow));
    // The expected order below shows that this message reaches the same window procedure.
    loop.postToMainWindow(message(MessageId::kClose));
    // The quit is queued after both posts, so run handles them and then returns 3.
    loop.quit(3);
    EXPECT_EQ(loop.run(), 3);
    // The hook captures order by reference, so it is cleared before order goes out of scope on
    // this thread's loop.
    loop.setHook({});
    const std::vector<std::string> expected = {"hook 1025", "window 1025", "hook 16", "window 16"};
    EXPECT_EQ(order, expected);
}

TEST(WindowMessageLoop, SendWaitsUntilTheWindowHandledIt) {
    LoopThread loop;
    std::atomic<bool> handled{false};
    // Posted before the send, so the loop is busy for 50 ms before it reaches the sent message.
    loop.loop().postTask([&] {
        // Keeps the loop busy a moment, so a send that does not wait would return first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        handled = true;
    });
    // The send blocks until the window has handled the message, bounded by 10 s.
    EXPECT_TRUE(loop.loop().sendToMainWindow(message(MessageId::kCopyData), std::chrono::seconds(10)));
    // handled being true shows the send did not return before the earlier task finished.
    EXPECT_TRUE(handled);
    ASSERT_FALSE(loop.received().empty());
    EXPECT_EQ(loop.received().back().id, MessageId::kCopyData);
}

TEST(WindowMessageLoop, HandlesOutliveTheirWindowAndLoop) {
    WindowHandle stale;
    EXPECT_TRUE(stale.isNull());
    EXPECT_FALSE(stale.post(message(MessageId::kShow)));
    std::shared_ptr<Window> orphan;
    // The window is made on a short-lived thread. orphan keeps the Window alive after that thread
    // and its loop have ended.
    std::thread([&] {
        orphan = Window::create([](const WindowMessage&) {});
        stale = orphan->handle();
    }).join();
    // The thread and its loop are gone: posts fail instead of queueing forever.
    EXPECT_FALSE(stale.post(message(MessageId::kShow)));
    // Once the last shared_ptr goes, the handle reports null.
    orphan.reset();
    EXPECT_TRUE(stale.isNull());

    // A loop that no longer runs never hands a sent message out. Its thread
    // stays alive meanwhile: a thread's loop ends with the thread.
    std::promise<MessageLoop*> ended;
    std::promise<void> release;
    // The owner thread quits and runs its loop, then waits on release, so its loop still exists
    // while this thread sends to it.
    std::thread owner([&] {
        MessageLoop& own = MessageLoop::current();
        auto window = Window::create([](const WindowMessage&) {});
        // quit before run makes run return at once.
        own.quit();
        own.run();
        ended.set_value(&own);
        release.get_future().wait();
    });
    MessageLoop* idle = ended.get_future().get();
    // The 200 ms limit bounds the wait, and the call must return false.
    EXPECT_FALSE(idle->sendToMainWindow(message(MessageId::kShow), std::chrono::milliseconds(200)));
    release.set_value();
    owner.join();
}

// A surface with a chosen screen that records what it is told.
class FakeSurface : public Platform::IWindowSurface {
public:
    // An answer of nullopt means the surface cannot show the dialog.
    explicit FakeSurface(Platform::ScreenMetrics screen, std::optional<int> answer = std::nullopt)
        : screen_(screen), answer_(answer) {}
    void setVisible(bool visible) override { visible_ = visible; }
    void setMinimized(bool minimized) override { minimized_ = minimized; }
    void setRect(const Platform::WindowRect& rect) override { rect_ = rect; }
    void bringToFront() override { ++raised_; }
    Platform::ScreenMetrics screenMetrics() const override { return screen_; }
    std::optional<int> showConfirmationDialog(const Platform::ConfirmationTexts& texts) override {
        lastTitle_ = texts.title;
        return answer_;
    }

    // The fields are public so tests read what the surface was told.
    Platform::ScreenMetrics screen_;
    std::optional<int> answer_;
    bool visible_ = false;
    bool minimized_ = false;
    Platform::WindowRect rect_;
    int raised_ = 0;
    std::string lastTitle_;
};

TEST(WindowManager, ResizeScalesByDpiAndCentresOnTheScreen) {
    struct Case {
        int screenWidth, screenHeight, dpi;
        unsigned width, height;
        Platform::WindowRect expected;
    };
    // The size is scaled by DPI/96 and centred. Case 1 gives (1920-1000)/2 = 460 and (1080-600)/2
    // = 240. At 120 DPI, 1000x600 becomes 1250x750 at 335,165. At 144 DPI, 1280x720 becomes
    // 1920x1080 at 0,0. A 1600x900 window on 1366x768 gets -117,-66, and the negative origin is
    // not clamped.
    const Case cases[] = {
        {1920, 1080, 96, 1000, 600, {460, 240, 1000, 600}},
        {1920, 1080, 120, 1000, 600, {335, 165, 1250, 750}},
        {1920, 1080, 144, 1280, 720, {0, 0, 1920, 1080}},
        {1366, 768, 96, 1600, 900, {-117, -66, 1600, 900}},
    };
    for (const Case& c : cases) {
        LauncherWindowManager manager;
        auto window = Window::create([](const WindowMessage&) {});
        auto surface = std::make_shared<FakeSurface>(
            Platform::ScreenMetrics{c.screenWidth, c.screenHeight, c.dpi, c.dpi});
        window->attachSurface(surface);
        // The registry takes the handle wrapped in std::any.
        manager.setHandle(LauncherWindowType::Updater, std::any(window->handle()));
        manager.resizeWindow(LauncherWindowType::Updater, c.width, c.height);
        EXPECT_EQ(window->rect(), c.expected) << c.dpi << " DPI, " << c.width << "x" << c.height;
        EXPECT_EQ(surface->rect_, c.expected);
    }
}

TEST(WindowManager, ShowAndClosePostToTheRegisteredWindowOnly) {
    LoopThread updater;
    LauncherWindowManager manager;
    manager.setHandle(LauncherWindowType::Updater, std::any(updater.handle()));
    // Launcher is not registered, so neither this call nor the close below posts anything.
    manager.showWindow(LauncherWindowType::Launcher);   // not registered: nothing
    manager.closeWindow(LauncherWindowType::Launcher);
    manager.showWindow(LauncherWindowType::Updater);
    manager.closeWindow(LauncherWindowType::Updater);
    // Stopping joins the loop thread, so both posted messages are handled before received() is
    // read.
    updater.stop();
    std::vector<unsigned int> ids;
    for (const WindowMessage& m : updater.received()) ids.push_back(m.id);
    // Show posts kShow and close posts kEndProgram, both with zero wParam and lParam.
    EXPECT_EQ(ids, (std::vector<unsigned int>{MessageId::kShow, MessageId::kEndProgram}));
    for (const WindowMessage& m : updater.received()) {
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 0);
    }
}

TEST(WindowManager, RegistryKeepsOnlyHandlesAndIsSharedByCopies) {
    LauncherWindowManager manager;
    auto first = Window::create([](const WindowMessage&) {});
    auto second = Window::create([](const WindowMessage&) {});

    std::any unregistered = manager.getHandleAny(LauncherWindowType::Launcher);
    // A lookup of an unregistered type still yields an any holding a WindowHandle, and that handle
    // is null.
    ASSERT_NE(std::any_cast<WindowHandle>(&unregistered), nullptr) << "never an empty any";
    EXPECT_TRUE(std::any_cast<WindowHandle>(unregistered).isNull());

    manager.setHandle(LauncherWindowType::Launcher, std::any(42));
    // Neither an int nor an empty any is kept as a handle; the lookup below still yields a null
    // one.
    manager.setHandle(LauncherWindowType::Launcher, std::any());
    EXPECT_TRUE(std::any_cast<WindowHandle>(manager.getHandleAny(LauncherWindowType::Launcher)).isNull());

    manager.setHandle(LauncherWindowType::Launcher, std::any(first->handle()));
    // Setting the same type again replaces the earlier handle.
    manager.setHandle(LauncherWindowType::Launcher, std::any(second->handle()));
    EXPECT_EQ(std::any_cast<WindowHandle>(manager.getHandleAny(LauncherWindowType::Launcher)).lock(), second);

    LauncherWindowManager copy(manager);
    // The copy shares the registry, so a handle set through it is seen by the original.
    copy.setHandle(LauncherWindowType::Updater, std::any(first->handle()));
    EXPECT_EQ(std::any_cast<WindowHandle>(manager.getHandleAny(LauncherWindowType::Updater)).lock(), first);

    Platform::LauncherInternalWindowManager internal;
    internal.setHandle(LauncherWindowType::Updater, std::any(first->handle()));
    // Moving leaves the source's registry without the Updater handle.
    Platform::LauncherInternalWindowManager moved(std::move(internal));
    EXPECT_EQ(std::any_cast<WindowHandle>(moved.getHandleAny(LauncherWindowType::Updater)).lock(), first);
    EXPECT_TRUE(std::any_cast<WindowHandle>(internal.getHandleAny(LauncherWindowType::Updater)).isNull());  // NOLINT(bugprone-use-after-move)
}

TEST(WindowManager, HideAndMinimizeActOnTheWindowAndItsSurface) {
    LauncherWindowManager manager;
    auto window = Window::create([](const WindowMessage&) {});
    auto surface = std::make_shared<FakeSurface>(Platform::ScreenMetrics{});
    window->show();
    // Attached after show, the surface takes the window's visible state.
    window->attachSurface(surface);
    EXPECT_TRUE(surface->visible_) << "a surface takes the window's state";
    manager.setHandle(LauncherWindowType::Launcher, std::any(window->handle()));
    // Minimizing changes both the window's flag and the surface.
    manager.minimizeWindow(LauncherWindowType::Launcher);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(surface->minimized_);
    manager.hideWindow(LauncherWindowType::Launcher);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(surface->visible_);
    manager.hideWindow(LauncherWindowType::Updater);  // unregistered: nothing happens
}

TEST(WindowManager, AConfirmationThatCannotBeShownAnswersCancel) {
    struct Case {
        const char* what;
        bool registered;
        bool withSurface;
        std::optional<int> surfaceAnswer;
        int expected;
    };
    // Whenever the dialog cannot be shown, the expected answer is 2, the same as the second
    // button. Only a surface answer of 1 gives 1.
    const Case cases[] = {
        {"no window registered", false, false, std::nullopt, 2},
        {"headless window", true, false, std::nullopt, 2},
        {"surface cannot show it", true, true, std::nullopt, 2},
        {"first button pressed", true, true, 1, 1},
        {"second button or closed", true, true, 2, 2},
    };
    for (const Case& c : cases) {
        LauncherWindowManager manager;
        auto window = Window::create([](const WindowMessage&) {});
        auto surface = std::make_shared<FakeSurface>(Platform::ScreenMetrics{}, c.surfaceAnswer);
        if (c.withSurface) window->attachSurface(surface);
        if (c.registered) manager.setHandle(LauncherWindowType::Launcher, std::any(window->handle()));
        EXPECT_EQ(manager.showConfirmationDialog(LauncherWindowType::Launcher, "Title", "Question", "Content",
                                                 "Footer", "Yes", "No"),
                  c.expected)
            << c.what;
        // The title reaches the surface only when the window is both registered and has a surface.
        if (c.withSurface && c.registered) {
            EXPECT_EQ(surface->lastTitle_, "Title");
        }
    }

    LauncherWindowManager manager;
    auto window = Window::create([](const WindowMessage&) {});
    auto surface = std::make_shared<FakeSurface>(Platform::ScreenMetrics{}, 1);
    window->attachSurface(surface);
    manager.setHandle(LauncherWindowType::Launcher, std::any(window->handle()));
    for (int bad = 0; bad < 6; ++bad) {
        std::string texts[6] = {"Title", "Question", "Content", "Footer", "Yes", "No"};
        // Each of the six texts in turn ends in an incomplete UTF-8 sequence, and each must make
        // the call throw std::range_error.
        texts[bad] = "cut \xE2\x82";
        EXPECT_THROW(manager.showConfirmationDialog(LauncherWindowType::Launcher, texts[0], texts[1], texts[2],
                                                    texts[3], texts[4], texts[5]),
                     std::range_error)
            << "text " << bad;
    }
    // The throw comes before the surface is reached, since no title was recorded.
    EXPECT_TRUE(surface->lastTitle_.empty()) << "nothing was shown";
}

TEST(WindowManager, ProcessWideInstanceIsOne) {
    auto* first = Platform::getLauncherWindowManager();
    std::atomic<Platform::ILauncherWindowManager*> fromThread{nullptr};
    // The call from another thread must return the same pointer.
    std::thread([&] { fromThread = Platform::getLauncherWindowManager(); }).join();
    EXPECT_EQ(first, fromThread.load());
}

TEST(WindowActivation, OnlyAVisibleWindowIsRestoredAndRaised) {
    auto window = Window::create([](const WindowMessage&) {});
    auto surface = std::make_shared<FakeSurface>(Platform::ScreenMetrics{});
    window->attachSurface(surface);
    // Minimizing a window that was never shown.
    window->minimize();
    // activate refuses a hidden window and leaves it minimized and unraised.
    EXPECT_FALSE(window->activate()) << "hidden";
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(surface->raised_, 0);
    window->show();
    // Once shown, activate restores the window and raises the surface once.
    EXPECT_TRUE(window->activate());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(surface->raised_, 1);
}

}  // namespace
}  // namespace ZELK::PlatformTest
