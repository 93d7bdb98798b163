#include "webview_subprocess/engine_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "webview_subprocess/desktop_settings_stand_in.h"
#include "webview_subprocess/link/json_read.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ZELK::WebviewSubprocess {

using nlohmann::json;

namespace {

void logLine(const std::string& text) { std::fprintf(stderr, "[webview.subprocess] %s\n", text.c_str()); }

}  // namespace

void EngineChild::Outbox::push(std::string frame) { frames_.push_back(std::move(frame)); }

bool EngineChild::Outbox::flush(int fd) {
    while (!frames_.empty()) {
        const std::string& front = frames_.front();
        const long written = EngineLink::writeFramePart(fd, front, offset_);
        // A write error other than a full descriptor leaves the frames queued; the caller treats
        // the peer as gone.
        if (written < 0) return false;
        // writeFramePart returns the offset reached in the frame plus its trailing NUL, so a frame
        // is done only when the result passes front.size(). For a 10-byte frame, 11 means sent,
        // and 10 means only its NUL is still to go.
        if (static_cast<std::size_t>(written) <= front.size()) {
            offset_ = static_cast<std::size_t>(written);
            return true;  // the descriptor is full; the rest goes when it is writable
        }
        frames_.pop_front();
        offset_ = 0;
    }
    return true;
}

// Close-on-exec keeps Chromium, started later, from inheriting the link. Non-blocking lets
// readInto read until EAGAIN and lets flush stop at a full socket instead of stalling the loop.
EngineChild::EngineChild(int linkFd, EngineOptions options)
    : linkFd_(linkFd), options_(std::move(options)), targets_(*this), app_(*this, targets_) {
    ::fcntl(linkFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(linkFd_, F_SETFL, ::fcntl(linkFd_, F_GETFL) | O_NONBLOCK);
}

EngineChild::~EngineChild() = default;

void EngineChild::killChromium() {
    parentGone_ = true;
    const pid_t group = chromiumGroup_.load();
    // Only a group above 1 is signalled: kill(0) would hit this process's own group, and kill(-1)
    // every process it may signal.
    if (group > 1) ::kill(-group, SIGKILL);
}

void EngineChild::command(const std::string& method, const json& params, const std::string& sessionId,
                          ReplyHandler onReply) {
    // Ids count up from kChildFirstId, so isChildId alone tells the child's replies from the
    // library's.
    const std::int64_t id = nextId_++;
    json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    // An empty handler becomes a no-op, so every reply path can call it without a check.
    pending_[id] = onReply ? std::move(onReply) : ReplyHandler([](const json&) {});
    toChromium_.push(EngineLink::dumpText(message));
}

void EngineChild::toLibrary(const json& message) {
    toLibrary_.push(EngineLink::dumpText(message));
}

std::vector<std::string> EngineChild::chromiumEnvironment() const {
    std::vector<std::string> environment = ChromiumProcess::inheritedEnvironment();
    if (options_.toolsFolder.empty()) return environment;
    try {
        // The link points at this executable as /proc reports it, so Chromium's search for the
        // tool runs this same program under the tool's name.
        DesktopSettingsStandIn::install(options_.toolsFolder, std::filesystem::read_symlink("/proc/self/exe"));
        return DesktopSettingsStandIn::withFolderFirstOnPath(environment, options_.toolsFolder);
    } catch (const std::exception& e) {
        logLine(std::string("no desktop-settings stand-in, an address the engine cannot load may leave its tab "
                            "ignoring input: ") + e.what());
        return environment;
    }
}

bool EngineChild::startChromium() {
    std::string error;
    chromium_ = ChromiumProcess::start(options_.chromiumPath, options_.switches, chromiumEnvironment(), error);
    if (!chromium_) {
        logLine(error);
        toLibrary({{"zelk", "failed"}, {"reason", error}});
        return false;
    }
    chromiumGroup_.store(chromium_->pid());
    // Start-up is a chain: getVersion's reply sends setAutoAttach, and only that reply sets ready_
    // and tells the library. Until then, run()'s start deadline applies. A reply without "result",
    // such as a skipped one, still goes on, with an empty product.
    command("Browser.getVersion", json::object(), "", [this](const json& version) {
        const std::string product = EngineLink::textMember(EngineLink::objectMember(version, "result"), "product");
        // Where downloads go is the library's to say: it asks the user.
        command("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                "", [this, product](const json&) {
                    ready_ = true;
                    toLibrary({{"zelk", "ready"},
                               {"product", product},
                               {"serviceSession", ""},
                               {"chromiumPid", chromium_->pid()}});
                });
    });
    return true;
}

bool EngineChild::readInto(int fd, EngineLink::FrameReader& reader) {
    char buffer[65536];
    for (;;) {
        // Reads until the descriptor is empty, so one wake-up takes everything waiting. It returns
        // true while the descriptor is open, and false on end of file or an error other than EINTR
        // or EAGAIN.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            reader.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void EngineChild::onLibraryFrame(std::string_view frame) {
    const EngineLink::TopLevel top = EngineLink::scanTopLevel(frame);
    if (!top.valid) return;
    // Only control ("zelk") and process ("pm") messages are parsed whole; every other frame is
    // routed by its scanned top level alone.
    if (!top.zelk.empty() || !top.pm.empty()) {
        const json message = EngineLink::parseFrame(frame);
        if (!message.is_object()) {
            logLine("dropped a library frame that is not a JSON object");
            return;
        }
        if (!top.zelk.empty()) onControl(message);
        else app_.onProcessMessage(message);
        return;
    }
    // A DevTools command in the library's id range: relayed as it is.
    if (top.id && !EngineLink::isChildId(*top.id)) toChromium_.push(std::string(frame));  // the one copy of a relayed frame
}

void EngineChild::onControl(const json& message) {
    const std::string what = EngineLink::textMember(message, "zelk");
    if (what == "createBrowser") targets_.createBrowser(message);
    else if (what == "closeBrowser") targets_.closeBrowser(static_cast<int>(EngineLink::integerMember(message, "browser", 1, INT32_MAX).value_or(0)));
    else if (what == "resume") targets_.resume(EngineLink::textMember(message, "sessionId"));
    else if (what == "shutdown") stopping_ = true;
}

void EngineChild::onChromiumFrame(std::string_view frame) {
    const EngineLink::TopLevel top = EngineLink::scanTopLevel(frame);
    if (!top.valid) return;
    if (top.id) {
        // Replies to the library's own commands go back to it unchanged.
        if (!EngineLink::isChildId(*top.id)) {
            toLibrary_.push(std::string(frame));
            return;
        }
        auto it = pending_.find(*top.id);
        if (it == pending_.end()) return;
        // The entry is moved out and erased before the handler runs, because the handler may send
        // further commands that add to pending_.
        ReplyHandler handler = std::move(it->second);
        pending_.erase(it);
        handler(EngineLink::parseFrame(frame));
        return;
    }
    const std::string_view method = top.method;
    const std::string sessionId(top.sessionId);
    // Target attach, detach and crash events are handled by targets_ and are not relayed.
    if (method == "Target.attachedToTarget" || method == "Target.detachedFromTarget" ||
        method == "Target.targetCrashed") {
        const json event = EngineLink::parseFrame(frame);
        if (!event.is_object()) {
            logLine("dropped a Chromium event that is not a JSON object: " + std::string(method));
            return;
        }
        const json& params = EngineLink::objectMember(event, "params");
        if (method == "Target.attachedToTarget") targets_.onAttached(params, sessionId);
        else if (method == "Target.detachedFromTarget") targets_.onDetached(params);
        else targets_.onTargetCrashed(params);
        return;
    }
    if (!targets_.isOwnSession(sessionId)) return;  // sessions the library never saw
    if (method == "Inspector.targetCrashed") {
        targets_.onInspectorCrashed(sessionId);
        return;
    }
    // These events update the child's state and are then relayed as well, except
    // Runtime.bindingCalled, which stays with the child.
    if (method == "Runtime.bindingCalled" || method == "Runtime.executionContextCreated" ||
        method == "Runtime.executionContextDestroyed" || method == "Runtime.executionContextsCleared" ||
        method == "Page.frameNavigated") {
        const json event = EngineLink::parseFrame(frame);
        if (!event.is_object()) {
            logLine("dropped a Chromium event that is not a JSON object: " + std::string(method));
            return;
        }
        const json& params = EngineLink::objectMember(event, "params");
        if (method == "Runtime.bindingCalled") {
            app_.onBindingCalled(sessionId, params);
            return;  // the child's own bindings
        }
        if (method == "Runtime.executionContextCreated") app_.onContextCreated(sessionId, params);
        else if (method == "Runtime.executionContextDestroyed") app_.onContextDestroyed(sessionId, params);
        else if (method == "Runtime.executionContextsCleared") app_.onContextsCleared(sessionId);
        else targets_.onFrameNavigated(sessionId, params);
    }
    toLibrary_.push(std::string(frame));
}

void EngineChild::drain(EngineLink::FrameReader& reader, void (EngineChild::*handle)(std::string_view)) {
    while (auto frame = reader.next()) {
        // Nothing a peer sends may end the loop: a frame that breaks a
        // handler is dropped with one line.
        try {
            (this->*handle)(*frame);
        } catch (const std::exception& e) {
            logLine(std::string("dropped a frame: ") + e.what());
        }
    }
}

void EngineChild::onSkippedChromiumFrame(const std::string& head) {
    // Only the head of a skipped frame is kept, so a reply can be recognised only by an "id"
    // written first.
    const std::optional<std::int64_t> id = EngineLink::leadingId(head);
    logLine("skipped an over-long Chromium frame" + (id ? " (reply " + std::to_string(*id) + ")" : std::string()));
    if (!id) return;
    if (!EngineLink::isChildId(*id)) {
        // The library's command gets an answer all the same.
        toLibrary({{"id", *id}, {"error", {{"code", -32000}, {"message", "reply too large"}}}});
        return;
    }
    auto it = pending_.find(*id);
    if (it == pending_.end()) return;
    ReplyHandler handler = std::move(it->second);
    pending_.erase(it);
    // The handler sees neither "result" nor "error", so its reads find those members absent;
    // getVersion, for example, then yields an empty product.
    handler(json{{"id", *id}, {"skipped", true}});
}

int EngineChild::run() {
    if (!startChromium()) {
        toLibrary_.flush(linkFd_);
        return 1;
    }
    const auto startDeadline = std::chrono::steady_clock::now() + options_.startTimeout;
    bool linkOpen = true;
    while (!stopping_) {
        pollfd all[3] = {};
        all[0].fd = linkFd_;
        // POLLOUT is asked for only while frames wait, so poll does not wake at once on an idle,
        // always-writable socket.
        all[0].events = static_cast<short>(POLLIN | (toLibrary_.empty() ? 0 : POLLOUT));
        all[1].fd = chromium_->fromChromium();
        all[1].events = POLLIN;
        all[2].fd = chromium_->toChromium();
        all[2].events = POLLOUT;
        // Leaving the third entry out keeps Chromium's input pipe from being polled when
        // toChromium_ has nothing to send.
        const nfds_t count = toChromium_.empty() ? 2 : 3;
        // The 200 ms timeout bounds how late the start deadline and Chromium's exit are noticed
        // when no traffic arrives.
        const int n = ::poll(all, count, 200);
        if (n < 0 && errno != EINTR) break;

        if (all[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            linkOpen = readInto(linkFd_, fromLibrary_);
            // Frames read before end of file are still handled before the loop stops.
            drain(fromLibrary_, &EngineChild::onLibraryFrame);
            while (auto head = fromLibrary_.nextSkipped()) logLine("skipped an over-long library frame");
            if (!linkOpen) break;  // the library is gone: stop the engine
        }
        bool chromiumOpen = true;
        if (all[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            chromiumOpen = readInto(chromium_->fromChromium(), fromChromium_);
            drain(fromChromium_, &EngineChild::onChromiumFrame);
            while (auto head = fromChromium_.nextSkipped()) onSkippedChromiumFrame(*head);
        }
        // A failed write to Chromium counts as a closed output pipe; both take the "chromium
        // ended" path below.
        if (!toChromium_.empty() && !toChromium_.flush(chromium_->toChromium())) chromiumOpen = false;
        if (!toLibrary_.empty() && !toLibrary_.flush(linkFd_)) break;

        if (!chromiumOpen || chromium_->exited()) {
            logLine("chromium ended");
            if (!ready_) toLibrary({{"zelk", "failed"}, {"reason", "chromium ended during start"}});
            // The exit code is 1 when Chromium ended before ready_ was set, and 3 once it had been
            // set.
            exitCode_ = ready_ ? 3 : 1;
            break;
        }
        // Checked on each pass, so a start that never replies ends the loop about startTimeout (20
        // s by default) after starting, give or take one 200 ms poll.
        if (!ready_ && std::chrono::steady_clock::now() > startDeadline) {
            logLine("chromium did not answer in time");
            toLibrary({{"zelk", "failed"}, {"reason", "chromium did not answer in time"}});
            exitCode_ = 1;
            break;
        }
    }
    // Last words to the library (a failure reason), without waiting long.
    for (int i = 0; i < 10 && !toLibrary_.empty(); ++i) {
        // At most 10 waits of 50 ms, about half a second in all, for the link to take the
        // remaining frames.
        pollfd out = {linkFd_, POLLOUT, 0};
        if (::poll(&out, 1, 50) <= 0 || !toLibrary_.flush(linkFd_)) break;
    }
    chromium_->stop(std::chrono::milliseconds(2000));
    // The watchdog's kill also ends the loop above ("chromium ended"): the
    // program then ends as the watchdog would, with 0.
    return parentGone_ ? 0 : exitCode_;
}

}  // namespace ZELK::WebviewSubprocess
