// The UI manager, its UI thread and view references.

#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include "core/thread_pool.h"
#include "protocol/zelk_zqt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// A view that records what reaches it.
class RecordingView : public IZELKView {
public:
    void show() override { ++shows; }
    void showSync() override { ++syncShows; }
    void close() override { ++closes; }
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate>) override {}
    void setWindowSize(float width, float height) override { sizes.emplace_back(width, height); }
    void setShowTarget(ShowTarget) override {}

    std::atomic<int> shows{0};
    std::atomic<int> syncShows{0};
    std::atomic<int> closes{0};
    std::vector<std::pair<float, float>> sizes;
};

// Puts a fresh ActivityState into the ZelkZQT singleton for each test and requires the shared
// manager to hold no views, so every test must remove each view it adds.
class UIManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        activity = std::make_shared<ZQT::ZelkZQT::ActivityState>();
        ZQT::ZelkZQT::getInstance().setState(activity);
        baseline = getUIManager()->viewCount();
        ASSERT_EQ(baseline, 0u);
    }
    void TearDown() override { ZQT::ZelkZQT::getInstance().setState(nullptr); }

    std::shared_ptr<ZQT::ZelkZQT::ActivityState> activity;
    std::size_t baseline = 0;
};

// Activity is set to 1 only when the first view is added and to 0 only when the last one is
// removed; removing from an empty list, or removing an unknown view, leaves it alone.
TEST_F(UIManagerTest, ActivityFollowsTheFirstAndTheLastView) {
    auto manager = getUIManager();
    auto a = std::make_shared<RecordingView>();
    auto b = std::make_shared<RecordingView>();

    manager->RemoveZELKView(a);  // empty list: no switch
    // 7 serves as a sentinel value, showing that the second removal from the empty list does not
    // write to active.
    activity->active = 7;
    manager->RemoveZELKView(a);
    EXPECT_EQ(activity->active, 7) << "removing from an empty list switched the activity";

    activity->active = 0;
    manager->AddZELKView(a);
    EXPECT_EQ(activity->active, 1);
    activity->active = 0;
    manager->AddZELKView(b);
    EXPECT_EQ(activity->active, 0) << "the second view switched the activity again";

    // Preset to 1 so the test can see that removing an unknown view, and then a while b stays,
    // does not clear it.
    activity->active = 1;
    manager->RemoveZELKView(std::make_shared<RecordingView>());  // unknown view
    EXPECT_EQ(manager->viewCount(), 2u);
    manager->RemoveZELKView(a);
    EXPECT_EQ(activity->active, 1);
    manager->RemoveZELKView(b);
    EXPECT_EQ(activity->active, 0);
}

// Registration is counted per call, so two adds need two removes. CloseAll closes the one
// remaining entry once, and the last removal then empties the list.
TEST_F(UIManagerTest, ViewRegisteredTwiceStaysAfterOneRemoval) {
    auto manager = getUIManager();
    auto view = std::make_shared<RecordingView>();
    manager->AddZELKView(view);
    manager->AddZELKView(view);
    manager->RemoveZELKView(view);
    EXPECT_EQ(manager->viewCount(), 1u);
    manager->CloseAll();
    EXPECT_EQ(view->closes, 1);
    manager->RemoveZELKView(view);
    EXPECT_EQ(manager->viewCount(), 0u);
}

// The manager is a single shared instance and the test thread is not its UI thread. 50 posted jobs
// must each run on that thread, one at a time and in post order; running counts jobs in progress,
// so a non-zero value on entry means two jobs overlapped.
TEST_F(UIManagerTest, UIThreadRunsJobsInOrderOneAtATime) {
    auto manager = getUIManager();
    EXPECT_EQ(manager, getUIManager());
    EXPECT_FALSE(manager->isUIThread());
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(manager->post([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (!manager->isUIThread() || std::this_thread::get_id() != manager->getUIThreadID()) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
            if (i == 49) done.set_value();
        }));
    }
    // The last job signals completion, and the wait is capped at 10 seconds so that a stuck thread
    // fails the test instead of hanging it.
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// Four threads each add every fourth of the 64 views (thread t takes t, t+4 and so on), so no view
// is added twice. All 64 must be kept and then all removed, which leaves activity at 0.
TEST_F(UIManagerTest, RegistrationFromManyThreadsKeepsEveryView) {
    auto manager = getUIManager();
    std::vector<std::shared_ptr<RecordingView>> views(64);
    for (auto& view : views) view = std::make_shared<RecordingView>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < 64; i += 4) manager->AddZELKView(views[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(manager->viewCount(), 64u);
    threads.clear();
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < 64; i += 4) manager->RemoveZELKView(views[i]);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(manager->viewCount(), 0u);
    EXPECT_EQ(activity->active, 0);
}

// A ZELKViewRef keeps its view registered and alive. Copies share that one registration, and only
// the destruction of the last copy unregisters the view and lets it be destroyed.
TEST_F(UIManagerTest, TheLastCopyOfAReferenceUnregisters) {
    auto manager = getUIManager();
    std::weak_ptr<RecordingView> watched;
    {
        auto view = std::make_shared<RecordingView>();
        watched = view;
        auto ref = UIFactory::makeViewRef(view);
        // From here on the view lives only through the reference and the manager's registration.
        view.reset();
        EXPECT_EQ(manager->viewCount(), 1u);
        EXPECT_FALSE(watched.expired()) << "the manager holds the view while it is referenced";

        auto copy = std::make_shared<ZELKViewRef>(*ref);
        EXPECT_EQ(manager->viewCount(), 1u) << "a copy registered again";
        ref.reset();
        EXPECT_EQ(manager->viewCount(), 1u) << "the first copy to go unregistered a view still referenced";
        copy->show();
        copy->setWindowSize(512.5f, 380.25f);
        EXPECT_EQ(watched.lock()->shows, 1);
        // The sizes are exactly representable in binary and pass through unchanged, so an exact
        // comparison is used.
        EXPECT_EQ(watched.lock()->sizes, (std::vector<std::pair<float, float>>{{512.5f, 380.25f}}));
    }
    EXPECT_EQ(manager->viewCount(), 0u);
    EXPECT_TRUE(watched.expired()) << "releasing the last reference destroys the view";
}

// A reference whose view has been unregistered and destroyed must accept show, showSync, close and
// setWindowSize without effect; the test passes if none of these calls throws or faults.
TEST_F(UIManagerTest, OperationsOfAReferenceToAGoneViewDoNothing) {
    auto view = std::make_shared<RecordingView>();
    ZELKViewRef ref(view);
    getUIManager()->RemoveZELKView(view);
    std::weak_ptr<RecordingView> watched = view;
    view.reset();
    ASSERT_TRUE(watched.expired());
    ref.show();
    ref.showSync();
    ref.close();
    ref.setWindowSize(1, 2);
}

}  // namespace
}  // namespace ZELK::UI
