/*
 * Runs the agent's start-up and its scheme socket. init() refuses a second agent, keeps the
 * program's own command text in ownScheme_ and scheme_, registers a log-on entry if none exists
 * and starts the socket server on the pool's single worker. Each received frame and the own text
 * go through handleScheme(), which under handleMutex_ checks the text and stores it, then starts
 * the installed updater or activates a running updater or launcher. The destructor stops the
 * server before it releases the pool.
 */
#include "agent/launcher_agent_service.h"

#include "core/constants.h"
#include "core/handover_recovery.h"
#include "core/launcher_logger.h"
#include "core/thread_pool.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/logon_task.h"
#include "platform/misc.h"
#include "platform/process_util.h"
#include "platform/scheme_pipe.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace ZELK::Service {
namespace {

namespace Constants = Core::LauncherConstants;
namespace SchemePipe = Platform::SchemePipe;

constexpr std::chrono::seconds kLogonDelay{30};
constexpr std::chrono::milliseconds kServerStopWait{2000};

}  // namespace

// A single worker: it runs the socket server's loop for the service's life, so frames are handled
// one at a time on it.
LauncherAgentService::LauncherAgentService() : pool_(std::make_shared<Core::ThreadPool>(1)) {}

LauncherAgentService::~LauncherAgentService() {
    if (server_) {
        server_->stop();
        if (!server_->waitStopped(kServerStopWait)) log(1, "[LauncherAgentService] scheme socket did not stop in time");
    }
    // Joins the worker, which waits for a frame still being handled.
    pool_.reset();
}

bool LauncherAgentService::init() {
    // False here makes main() return 0 at once, before any socket or log-on entry is touched.
    if (Platform::Misc::isDuplicateRunEx()) {
        log(1, "[LauncherAgentService] Duplicate Run.");
        return false;
    }

    auto& manager = Core::Singleton<Core::LauncherCommandlineManager>::getInstance();
    manager.parse("");
    // On a parse error scheme_ stays empty, so the later handleOwnScheme() only logs that there is
    // no app_id.
    if (manager.getErrorCode() != 0) {
        log(1, "json parsing error");
    } else if (!manager.getAppId().empty()) {
        ownScheme_ = manager.getLauncherCommandLine();
        std::lock_guard<std::mutex> lock(handleMutex_);
        scheme_ = ownScheme_;
    }

    // An entry that already exists is left as it is, whatever program or delay it names.
    if (!Platform::TaskSchedulerUtil::isTaskExists(Constants::agentTaskName)) {
        // Without a known install folder the entry points at this very
        // executable, never at a bare name that nothing would find.
        std::string folder = Platform::Misc::getInstalledLauncherPath();
        std::filesystem::path executable = folder.empty()
                                               ? std::filesystem::path(Platform::Misc::getCurrentExecutablePath())
                                               : std::filesystem::path(folder) / Constants::agentExeName;
        if (!Platform::TaskSchedulerUtil::registerExecuteOnLogInTask(Constants::agentTaskName,
                                                                     Constants::agentTaskAuthor,
                                                                     Constants::agentTaskDescription, kLogonDelay,
                                                                     executable)) {
            log(1, "[LauncherAgentService] log-on entry not registered");
        }
    }

    // Started only after scheme_ holds the own text, so a frame arriving now simply replaces it; a
    // server that fails to open still leaves init() returning true.
    startSchemePipeServer();
    return true;
}

void LauncherAgentService::startSchemePipeServer() {
    std::error_code error;
    std::shared_ptr<SchemePipe::Server> server;
    try {
        server = SchemePipe::Server::open(SchemePipe::defaultPath(), SchemePipe::Server::Options(), error);
    } catch (const std::system_error& failure) {
        // A runtime folder that is not the user's: run on without a socket.
        error = failure.code();
    }
    // A null return and a thrown error both end here; error then holds the code, e.g. EEXIST when
    // a regular file occupies the socket path.
    if (!server) {
        log(1, "CreateNamedPipe failed. Error: " + std::to_string(error.value()));
        return;
    }
    server_ = server;
    // The pool outlives the job: the destructor stops the server before it
    // releases the pool, so `this` stays valid while the job runs.
    auto job = pool_->enqueue([this, server] {
        // The first callback gets each frame's text; the second gets an operation name and a code,
        // logged together as one error line.
        server->run([this](const std::string& text) { handleScheme(text); },
                    [this](const std::string& operation, int code) { log(1, operation + std::to_string(code)); });
    });
    (void)job;
}

void LauncherAgentService::handleScheme(const std::string& text) {
    std::lock_guard<std::mutex> lock(handleMutex_);
    // The app id test comes first: a text without one is skipped at information level before
    // checkText could refuse it.
    if (Core::LauncherCommandlineManager::getAppIdFromCommandLine(text).empty()) {
        log(0, "[LauncherAgentService] no app_id value in scheme, skip launcher updater");
        return;
    }
    const SchemePipe::TextCheck check = SchemePipe::checkText(text);
    if (check != SchemePipe::TextCheck::Accepted) {
        log(1, std::string("[LauncherAgentService] scheme refused: ") + SchemePipe::describe(check));
        return;
    }
    if (&text != &scheme_) scheme_ = text;
    log(0, "[LauncherAgentService] scheme: " + SchemePipe::redactForLog(scheme_));

    namespace Process = Platform::ProcessorUtil;
    // This install's programs only: another install's updater or launcher
    // running beside it must not hold this link back.
    const std::string folder = Platform::Misc::getInstalledLauncherPath();
    // With no install folder both checks are false, so launchUpdater() runs and returns ENOENT
    // rather than matching same-named programs elsewhere.
    const auto runningHere = [&folder](const std::string& name) {
        return !folder.empty() && Process::getProcessorIDAt(std::filesystem::path(folder) / name) != -1;
    };
    const bool updaterRuns = runningHere(Constants::updaterExeName);
    const bool launcherRuns = runningHere(Constants::launcherExeName);
    if (!updaterRuns && !launcherRuns) {
        int result = launchUpdater(scheme_);
        if (result == 0) log(0, "launch " + Constants::updaterExeName);
        else log(1, "failed to launch " + Constants::updaterExeName + " - " + std::to_string(result));
        return;
    }
    // Here the text is not relayed; it only stays in scheme_ while each running program's window
    // is raised.
    if (updaterRuns) Platform::Misc::activeWindow(Constants::updaterExeName);
    if (launcherRuns) Platform::Misc::activeWindow(Constants::launcherExeName);
    log(1, "[LauncherAgentService] QuillmereLauncher is running.");
}

// ownScheme_ is empty when init() found no usable text, and the app id check then reduces this to
// one log line.
void LauncherAgentService::handleOwnScheme() { handleScheme(ownScheme_); }

int LauncherAgentService::launchUpdater(const std::string& scheme) {
    const std::string folder = Platform::Misc::getInstalledLauncherPath();
    if (folder.empty()) return ENOENT;  // never a program from the working folder
    // An update cut short may have left the updater under its kept name only.
    Core::HandOverRecovery::restoreMissingFiles(folder);
    const std::string path = (std::filesystem::path(folder) / Constants::updaterExeName).string();
    unsigned long error = 0;
    // commandArguments turns the scheme into the updater's argument list; launch fills error with
    // the failing code.
    if (!Platform::ProcessorUtil::launch(path, SchemePipe::commandArguments(scheme), error)) {
        // A failure that reports no code still returns EIO, so 0 means started.
        return error != 0 ? static_cast<int>(error) : EIO;
    }
    return 0;
}

void LauncherAgentService::log(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Agent] " + text);
}

std::string LauncherAgentService::scheme() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    return scheme_;
}

}  // namespace ZELK::Service
