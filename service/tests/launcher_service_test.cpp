/*
 * Checks the launcher service base: the factory that builds a service from a kind number, the
 * order of its start steps, error text and its code suffix, the packing of four-part versions, the
 * error pop-up that ends the host window, and the background reports drained by shutdown.
 * ProbeService records each step under a mutex, because the steps run off the test thread, and
 * fulfils a promise when complete runs so a test can wait for the whole start.
 */
#include "service/launcher_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error_catalogue.h"
#include "platform/launcher_platform.h"
#include "platform/message_loop.h"
#include "service/download_file_entry.h"
#include "service/launcher_main_service.h"
#include "service/launcher_service_factory.h"
#include "service/launcher_update_service.h"

namespace ZELK::ServiceTest {
namespace {

using namespace std::chrono_literals;
using Service::LauncherService;
using Service::LauncherServiceState;

// A service whose steps record their order and can be told to fail.
class ProbeService : public LauncherService {
public:
    explicit ProbeService(Service::LauncherScreens screens = {})
        : LauncherService(Platform::LauncherWindowType::Updater, std::move(screens)) {}
    // Shuts down in the destructor so background work ends before the recorded steps and the
    // promise are destroyed.
    ~ProbeService() override { shutdown(); }

    void stop() override {}
    void getLaucherCommandline() override {
        // The delay gives execute a chance to run early; the recorded order shows that it waits
        // for this step.
        std::this_thread::sleep_for(20ms);  // task B must still wait for it
        record("first");
        if (throwInFirst) throw std::runtime_error("first step broke");
        if (failInFirst) {
            // Sets a catalogue message with a " - 404" suffix, then ends with an error, which
            // execute later sees as the Error state.
            setErrorText(Core::launcherErrorMessages.at({0, 6}) + " - 404");
            finishWithError();
        }
    }
    void execute() override {
        // Records whether the error state was already set when this step ran.
        record(getState() == LauncherServiceState::Error ? "execute(error)" : "execute");
        if (throwInExecute) throw std::runtime_error("second step broke");
    }
    void complete() override {
        record("complete");
        done.set_value();
    }
    std::shared_ptr<Core::ITimer> createTimer() override { return nullptr; }

    void record(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

    bool throwInFirst = false;
    bool failInFirst = false;
    bool throwInExecute = false;
    std::promise<void> done;
    std::mutex mutex;
    std::vector<std::string> steps;
};

// Kind 0 makes an update service on the Updater window and kind 1 a main service on the Launcher
// window. Each service made calls initUI once, while kinds 2, -1 and 3 give null and start no UI.
TEST(LauncherServiceFactory, MakesTheServiceOfEachKindAndStartsItsUIOnce) {
    int uiStarts = 0;
    Service::LauncherScreens screens;
    screens.initUI = [&uiStarts] { ++uiStarts; };

    auto update = Service::createLauncherService(0, screens);
    ASSERT_TRUE(std::dynamic_pointer_cast<Service::LauncherUpdateService>(update));
    EXPECT_EQ(std::dynamic_pointer_cast<LauncherService>(update)->getWindowType(), Platform::LauncherWindowType::Updater);
    EXPECT_EQ(uiStarts, 1);

    auto main = Service::createLauncherService(1, screens);
    ASSERT_TRUE(std::dynamic_pointer_cast<Service::LauncherMainService>(main));
    auto base = std::dynamic_pointer_cast<LauncherService>(main);
    EXPECT_EQ(base->getWindowType(), Platform::LauncherWindowType::Launcher);
    // weak_from_this only locks to the same pointer when the object is owned through this
    // shared_ptr.
    EXPECT_EQ(base->weak_from_this().lock(), base) << "its shared-from-this base knows its owner";
    EXPECT_EQ(uiStarts, 2);

    for (int kind : {2, -1, 3}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Service::createLauncherService(kind, screens), nullptr);
    }
    EXPECT_EQ(uiStarts, 2) << "no service, no UI start";
}

bool waitFor(std::future<void>& f) { return f.wait_for(30s) == std::future_status::ready; }

struct StartCase {
    const char* name;
    bool throwInFirst;
    bool failInFirst;
    std::vector<std::string> steps;
    // The numeric state that getState() must report once complete has run.
    int state;
};

class ServiceStart : public ::testing::TestWithParam<StartCase> {};

// A failing or throwing first step still leads to execute, now in the error state, and then
// complete. start() returns before the steps finish, so the future is awaited.
TEST_P(ServiceStart, SecondStepFollowsTheFirstOnEveryPath) {
    const StartCase& c = GetParam();
    auto service = std::make_shared<ProbeService>();
    service->throwInFirst = c.throwInFirst;
    service->failInFirst = c.failInFirst;
    std::future<void> done = service->done.get_future();
    service->start();
    ASSERT_TRUE(waitFor(done)) << "task B never finished";
    EXPECT_EQ(service->recorded(), c.steps);
    EXPECT_EQ(service->getState(), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ServiceStart,
    ::testing::Values(StartCase{"Clean", false, false, {"first", "execute", "complete"}, 0},
                      StartCase{"FailedFirst", false, true, {"first", "execute(error)", "complete"}, 6},
                      StartCase{"ThrowingFirst", true, false, {"first", "execute(error)", "complete"}, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// When execute throws, complete is not recorded and the state ends as Error; shutdown waits for
// the step to end first.
TEST(ServiceStartFailure, AThrowingSecondStepEndsInTheErrorState) {
    auto service = std::make_shared<ProbeService>();
    service->throwInExecute = true;
    service->start();
    service->shutdown();  // drains task B
    EXPECT_EQ(service->recorded(), (std::vector<std::string>{"first", "execute"}));
    EXPECT_EQ(service->getState(), LauncherServiceState::Error);
}

TEST(ServiceErrorText, CodeTextIsTakenFromTheEnd) {
    struct Case {
        std::string text;
        std::string code;
    };
    // The code is cut from the end of the text. For example, message {0, 11} plus " - 404" yields
    // "100-104-404". A text without the expected ending yields "".
    const std::vector<Case> cases = {
        {Core::launcherErrorMessages.at({0, 5}), "100-102-001"},
        {Core::launcherErrorMessages.at({0, 11}) + " - 404", "100-104-404"},
        {Core::launcherErrorMessages.at({0, 0}), "100-90"},
        {"no separator", ""},
        {"opened (", ""},
    };
    for (const Case& c : cases) {
        ProbeService service;
        service.setErrorText(c.text);
        EXPECT_EQ(service.getErrorCodeText(), c.code) << c.text;
    }
    ProbeService empty;
    EXPECT_FALSE(empty.hasErrorText());
    EXPECT_EQ(empty.getErrorCodeText(), "");
}

// In dev mode the set text is ignored, and getErrorText lists every catalogue message in entry
// order, each followed by ")\n".
TEST(ServiceErrorText, DevModeListsEveryCatalogueMessage) {
    ProbeService service;
    service.setDevMode(true);
    service.setErrorText("ignored");
    std::string expected;
    for (const auto& [key, message] : Core::launcherErrorMessages.entries()) expected += message + ")\n";
    EXPECT_EQ(service.getErrorText(), expected);
}

TEST(ServiceRegistryVersion, PacksFourPartVersions) {
    struct Case {
        const char* text;
        std::uint32_t packed;
    };
    for (const Case& c : {Case{"1.0.19.2", 0x01001302u}, Case{"1.2.3.4.5", 0x01020304u},
                          Case{"1.0.19", LauncherService::kNoVersion}, Case{"", LauncherService::kNoVersion},
                          Case{"1.x.3.4", LauncherService::kNoVersion}}) {
        EXPECT_EQ(LauncherService::packVersion(c.text), c.packed) << c.text;
    }
    ProbeService service;
    EXPECT_EQ(service.getTargetAppRegVersion(), 0x01001302u);
    // With nothing stored yet the packed version reads 0, and a stored value reads back unchanged.
    EXPECT_EQ(service.getPackedAppRegVersion(), 0u);  // no values yet
    ASSERT_TRUE(service.setPackedAppRegVersion(0x01001302u));
    EXPECT_EQ(service.getPackedAppRegVersion(), 0x01001302u);
}

// An error pop-up view whose close button is pressed as soon as it shows.
class ClosingPopupView : public UI::IZELKView {
public:
    // Holds the model weakly. show() presses its close command at once, and does nothing if the
    // model is already gone.
    explicit ClosingPopupView(std::weak_ptr<UI::ZELKLauncherErrorPopup> model) : model_(std::move(model)) {}
    void show() override {
        if (auto model = model_.lock()) model->getCloseCommand().excute();
    }
    void showSync() override { show(); }
    void close() override {}
    void setUIDelegate(std::weak_ptr<UI::ZELKViewDelegate>) override {}
    void setWindowSize(float, float) override {}
    void setShowTarget(ShowTarget) override {}

private:
    std::weak_ptr<UI::ZELKLauncherErrorPopup> model_;
};

// The error pop-up's close button ends the program through its host window.
TEST(ServiceErrorPopup, ClosingThePopupEndsTheHostWindow) {
    std::promise<void> ended;
    std::promise<Platform::WindowHandle> ready;
    // Atomic because the host thread sets it and the test thread reads it to stop the loop.
    std::atomic<Platform::MessageLoop*> loop{nullptr};
    std::thread host([&] {
        loop = &Platform::MessageLoop::current();
        auto window = Platform::Window::create([&](const Platform::WindowMessage& m) {
            if (m.id == Platform::WindowMessageId::kEndProgram) {
                ended.set_value();
                loop.load()->quit();
            }
        });
        ready.set_value(window->handle());
        loop.load()->run();
    });
    // Blocks until the host thread has created its window.
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Updater, ready.get_future().get());

    Service::LauncherScreens screens;
    screens.errorPopup = [](std::weak_ptr<UI::ZELKLauncherErrorPopup> model) {
        return UI::UIFactory::makeViewRef(std::make_shared<ClosingPopupView>(std::move(model)));
    };
    auto service = std::make_shared<ProbeService>(screens);
    service->setDevMode(true);
    service->setErrorText("");
    service->finishWithError();
    std::future<void> endedFuture = ended.get_future();
    const bool closed = endedFuture.wait_for(30s) == std::future_status::ready;
    // On a timeout the test quits the loop itself so that join() can return.
    if (!closed) loop.load()->quit();
    host.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(service->getState(), LauncherServiceState::Error);
}

TEST(ServiceReports, ShutdownWaitsForReportsAndDropsLaterOnes) {
    auto service = std::make_shared<ProbeService>();
    std::atomic<int> finished{0};
    service->postInBackground([&] {
        std::this_thread::sleep_for(50ms);
        ++finished;
    });
    // Shutdown waits for the queued report, which sleeps 50 ms, to finish.
    service->shutdown(30s);
    EXPECT_EQ(finished.load(), 1);
    service->postInBackground([&] { ++finished; });
    // A report posted after shutdown does not run.
    EXPECT_EQ(finished.load(), 1);
}

TEST(DownloadFileEntryFromItem, FlagChoosesFullPathAndTypesDefaultToRegular) {
    // A size of 4000000000 exceeds a signed 32-bit int and must be kept unchanged.
    Protocol::LauncherFileItem item{"https://h/f", 4000000000u, "abc", "dir/f.bin"};
    Service::DownloadFileEntry relative(item, 1);
    EXPECT_FALSE(relative.isFullPath);
    EXPECT_EQ(relative.fileSize, 4000000000u);
    EXPECT_TRUE(relative.isRegularFile());
    EXPECT_FALSE(relative.isSymbolicLink());
    // Flag 1 makes the path relative to the install folder and 0 a full path. Without a file type
    // the entry counts as a regular file.
    EXPECT_TRUE(Service::DownloadFileEntry(item, 0).isFullPath);

    struct Case {
        const char* type;
        bool regular;
        bool link;
    };
    // Types are compared exactly: only "regular" is a regular file, "symfile" and "symdir" are
    // links, and "Regular" or "pipe" are neither.
    for (const Case& c : {Case{"regular", true, false}, Case{"symfile", false, true}, Case{"symdir", false, true},
                          Case{"Regular", false, false}, Case{"pipe", false, false}}) {
        Service::DownloadFileEntry typed(item, 1);
        typed.hasFileType = true;
        typed.fileType = c.type;
        EXPECT_EQ(typed.isRegularFile(), c.regular) << c.type;
        EXPECT_EQ(typed.isSymbolicLink(), c.link) << c.type;
    }
}

}  // namespace
}  // namespace ZELK::ServiceTest
