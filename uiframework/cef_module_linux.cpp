// Stands in for the embedded engine's initialise / message-loop / shutdown
// cycle: the engine thread starts the engine child program (which owns
// Chromium) over a socketpair, waits for its ready message, then polls the
// link and its task queue. Not emulated: the engine's other threads and
// in-process initialisation; a failed start is detected and reported here.

#include "uiframework/cef_module.h"

#include "webview_subprocess/link/json_read.h"

#include "core/settings.h"
#include "core/system_language.h"
#include "core/thread_join.h"
#include "uiframework/engine_profile.h"
#include "uiframework/link_client.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/web_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

// The spawned child gets this process's environment through environ.
extern char** environ;

namespace ZELK::UI {

using nlohmann::json;

namespace {

// g_module is what current() returns: start replaces it, and stop clears it only while it is still
// the module being stopped.
std::mutex g_moduleMutex;  // guards g_module
std::shared_ptr<CefModule> g_module;
// Set only at the top of run, so onEngineThread is true on the engine thread alone.
thread_local bool tl_engineThread = false;

// Waits up to `limit` for a child to end; true when it was reaped.
bool reapWithin(pid_t pid, std::chrono::milliseconds limit) {
    // Polls waitpid without blocking every 10 ms until the deadline, so a limit of 500 ms gives
    // about fifty checks; ECHILD counts as reaped because no such child is left to wait for.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(10000);
    }
}

}  // namespace

// Keys not in the settings keep the defaults; the switch list is parsed without exceptions, so
// malformed or non-array text gives no extra switches, and items that are not strings are skipped.
EngineSettings EngineSettings::fromSettings() {
    const Core::Settings& s = Core::Settings::instance();
    EngineSettings settings;
    settings.chromiumPath = s.getString("engine.chromiumPath", settings.chromiumPath);
    settings.hostRules = s.getString("engine.hostRules", "");
    const json extra = json::parse(s.getJsonText("engine.extraSwitches"), nullptr, false);
    if (extra.is_array()) {
        for (const json& item : extra) {
            if (item.is_string()) settings.extraSwitches.push_back(item.get<std::string>());
        }
    }
    return settings;
}

void CefModule::QuitTask::Execute() const {
    // Only sets the flag: run checks it right after the pending tasks, so the loop ends within
    // that round; a module already gone has nothing to quit.
    if (auto module = module_.lock()) module->quitting_ = true;
}

CefModule::CefModule(EngineSettings settings) : settings_(std::move(settings)) {}

CefModule::~CefModule() = default;

std::shared_ptr<CefModule> CefModule::current() {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return g_module;
}

std::string CefModule::product() const {
    std::lock_guard<std::mutex> lock(productMutex_);
    return product_;
}

std::filesystem::path CefModule::downloadFolder() const {
    std::lock_guard<std::mutex> lock(productMutex_);
    return downloadFolder_;
}

void CefModule::start(EngineSettings settings) {
    // g_module is set before the engine thread starts, so current() already finds the module while
    // the engine is still starting; the thread's lambda holds its own shared pointer.
    auto module = std::make_shared<CefModule>(std::move(settings));
    {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        g_module = module;
    }
    module->engineThread_ = std::make_shared<std::thread>([module] { module->run(); });
    // The engine thread gives up at its own deadline; the margin covers its
    // last poll round.
    const auto limit = module->settings_.readyTimeout + std::chrono::seconds(2);
    std::unique_lock<std::mutex> lock(module->readyMutex_);
    // markReady also wakes this wait on a failed start, with alive_ already false, so returning
    // here does not by itself mean the engine runs; on a timeout the engine thread keeps running
    // and stop still joins it.
    if (!module->readyCondition_.wait_for(lock, limit, [&] { return module->ready_.load(); })) {
        debugLog("cef module did not become ready in time\n");
        module->alive_ = false;
        return;
    }
    debugLog("cef module is ready\n");
}

void CefModule::stop() {
    std::shared_ptr<CefModule> module = current();
    if (!module) return;
    if (module->engineThread_) {
        QuitTask quit(module);
        // The loop may have ended already; it then has nothing to quit.
        module->postTask([quit] { quit.Execute(); });
        Core::joinUnlessSelf(*module->engineThread_);
        module->engineThread_.reset();
    }
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // A module started since this one was read stays current.
    if (g_module == module) g_module.reset();
}

bool CefModule::postTask(std::function<void()> task) { return tasks_.post(std::move(task)); }

void CefModule::markReady() {
    // Setting ready_ under the mutex keeps it from changing between the waiter's predicate check
    // and its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(readyMutex_);
    ready_ = true;
    readyCondition_.notify_all();
}

bool CefModule::spawnChild() {
    // pair[0] stays here for the LinkClient; pair[1] becomes the child's descriptor 3, named by
    // --link-fd=3.
    const std::filesystem::path program = childProgramPath(executableFolder());
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        debugLog("engine link: %s\n", std::strerror(errno));
        return false;
    }
    // Room for a few screencast frames on both ends (the kernel caps the size).
    EngineLink::widenSocketBuffers(pair[0]);
    EngineLink::widenSocketBuffers(pair[1]);
    // Out of the way of 3, so the dup2 below is never a no-op that keeps
    // close-on-exec.
    if (const int high = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10); high >= 0) {
        ::close(pair[1]);
        // When fcntl fails, the original descriptor is kept.
        pair[1] = high;
    }
    const Core::SystemLanguage language = Core::systemLanguage();
    // The child's own options come before "--"; the Chromium switches from WebApp follow it.
    std::vector<std::string> args = {program.string(), "--type=zelk-engine", "--link-fd=3",
                                     "--chromium=" + settings_.chromiumPath,
                                     "--tools-dir=" + (profile_->folder() / "desktop-tools").string(), "--"};
    for (std::string& s : WebApp().chromiumSwitches(settings_, profile_->folder(), language.toLanguageTag(),
                                                    language.language)) {
        args.push_back(std::move(s));
    }
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive posix_spawn.
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both ends are close-on-exec, so only the duplicate on 3 survives into the child.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The child starts with an empty signal mask, whatever this thread blocks.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (rc != 0) {
        debugLog("start %s: %s\n", program.c_str(), std::strerror(rc));
        ::close(pair[0]);
        return false;
    }
    childPid_ = pid;
    link_ = std::make_unique<LinkClient>(pair[0]);
    router_.setLink(link_.get());
    childReady_ = false;
    // run's loop treats the link as closed once this deadline passes without a ready message.
    readyDeadline_ = std::chrono::steady_clock::now() + settings_.readyTimeout;
    return true;
}

void CefModule::endChild(bool orderly) {
    const pid_t child = childPid_.load();
    if (link_) {
        // An orderly end waits stopGrace after the shutdown message; otherwise 500 ms, then
        // SIGKILL and up to two seconds more.
        if (orderly) link_->send(R"({"zelk":"shutdown"})");
        link_->dropPending();
        router_.setLink(nullptr);
        link_.reset();  // closes the link: the child stops on end of stream
    }
    if (child > 0 && !reapWithin(child, orderly ? settings_.stopGrace : std::chrono::milliseconds(500))) {
        ::kill(child, SIGKILL);
        reapWithin(child, std::chrono::milliseconds(2000));
    }
    // The child ends Chromium's group itself; this covers a child that was
    // killed before it could.
    if (const pid_t chromium = chromiumPid_.load(); chromium > 1) ::kill(-chromium, SIGKILL);
    childPid_ = 0;
    chromiumPid_ = 0;
    childReady_ = false;
}

void CefModule::handleFrame(std::string_view frame) {
    // Only the top-level marker is scanned first; the frame is fully parsed only for ready and
    // failed, and all other traffic goes to the router.
    const EngineLink::TopLevel top = EngineLink::scanTopLevel(frame);
    if (top.zelk == "ready") {
        const json message = EngineLink::parseFrame(frame);
        // A missing member gives 0, which makes endChild skip the group kill.
        chromiumPid_ = static_cast<pid_t>(EngineLink::integerMember(message, "chromiumPid", 0, INT32_MAX).value_or(0));
        {
            std::lock_guard<std::mutex> lock(productMutex_);
            product_ = EngineLink::textMember(message, "product");
        }
        // Downloads are saved under their guids into the profile, then
        // moved where the user chose (browser_traffic.h).
        const std::filesystem::path downloads = profile_->folder() / "zelk-downloads";
        std::error_code ec;
        std::filesystem::create_directories(downloads, ec);
        {
            std::lock_guard<std::mutex> lock(productMutex_);
            downloadFolder_ = downloads;
        }
        router_.browserCommand("Browser.setDownloadBehavior",
                               EngineLink::dumpText(json{{"behavior", "allowAndName"}, {"downloadPath", downloads.string()}}),
                               nullptr);
        // ready_ already true means an earlier child reported ready, so this one is a restart: the
        // router is told and start is not woken again.
        const bool restart = ready_.load();
        childReady_ = true;
        debugLog("cef is initialized.\n");
        if (restart) router_.onRestarted();
        else markReady();
        return;
    }
    if (top.zelk == "failed") {
        const json message = EngineLink::parseFrame(frame);
        debugLog("engine start failed: %s\n", EngineLink::textMember(message, "reason").c_str());
        return;  // the end of the link follows
    }
    router_.onFrame(frame);
}

void CefModule::onLinkClosed() {
    // Read before endChild resets it. The first start failed only when neither this child nor any
    // earlier one reported ready; a restarted child that misses its deadline takes the restart
    // path instead.
    const bool wasReady = childReady_;
    endChild(false);
    if (!wasReady && !ready_.load()) {
        // The first start failed: the engine stays dead.
        alive_ = false;
        markReady();
        return;
    }
    router_.onLost();
    // With maxRestarts 3, the first three losses are restarted and the fourth ends the engine for
    // good.
    if (restarts_.load() < settings_.maxRestarts) {
        restartDue_ = true;
        restartAt_ = std::chrono::steady_clock::now() + settings_.restartDelay;
    } else {
        debugLog("engine lost; no restart left\n");
        alive_ = false;
        router_.onGoneForGood();
    }
}

bool CefModule::onEngineThread() { return tl_engineThread; }

void CefModule::run() {
    tl_engineThread = true;
    debugLog("cef initializing ... \n");
    std::error_code ec;
    // The profile is named after the executable's file name, or "engine" when the link cannot be
    // read.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    profile_ = EngineProfile::acquire(program.empty() ? std::string("engine") : program);
    // After a failed spawn the loop still runs posted tasks until quit; link_ is null and poll
    // ignores the descriptor -1.
    if (!spawnChild()) {
        alive_ = false;
        markReady();
    }
    while (!quitting_) {
        pollfd fds[2] = {{tasks_.fd(), POLLIN, 0}, {link_ ? link_->fd() : -1, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) tasks_.runPending();
        // Checked before any link traffic, so nothing from the child is handled after QuitTask.
        if (quitting_) break;
        if (link_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // False means end of stream; the frames already read are handled before onLinkClosed.
            const bool open = link_->readAvailable();
            while (link_) {
                std::optional<std::string_view> frame = link_->nextFrame();
                if (!frame) break;
                // A frame that breaks a handler is dropped; the engine goes on.
                try {
                    handleFrame(*frame);
                } catch (const std::exception& e) {
                    debugLog("dropped an engine frame: %s\n", e.what());
                }
            }
            while (link_) {
                // An over-long frame is dropped, but when its id can be read the waiting caller
                // gets a -32000 error reply instead of no reply.
                std::optional<std::string> head = link_->nextSkipped();
                if (!head) break;
                const std::optional<std::int64_t> id = EngineLink::leadingId(*head);
                debugLog("skipped an over-long engine frame\n");
                if (id) link_->dispatchReply(*id, "{\"id\":" + std::to_string(*id) +
                                                      ",\"error\":{\"code\":-32000,\"message\":\"reply too large\"}}");
            }
            if (!open) onLinkClosed();
        }
        const auto now = std::chrono::steady_clock::now();
        // The ready deadline only applies while a link is open and its child has not said ready.
        if (link_ && !childReady_ && now > readyDeadline_) {
            debugLog("engine did not report ready in time\n");
            onLinkClosed();
        }
        if (restartDue_ && now >= restartAt_) {
            restartDue_ = false;
            // Counted before spawning, so a restart whose spawn fails still uses one up, and that
            // failure ends the engine for good.
            restarts_.fetch_add(1);
            debugLog("restarting the engine\n");
            if (!spawnChild()) {
                alive_ = false;
                router_.onGoneForGood();
            }
        }
    }
    debugLog("cef shutting down\n");
    // An orderly end sends the shutdown message first; closing the queue afterwards makes later
    // postTask calls return false.
    endChild(true);
    tasks_.close();
    profile_.reset();
    alive_ = false;
    debugLog("cef is shutdown\n");
}

}  // namespace ZELK::UI
