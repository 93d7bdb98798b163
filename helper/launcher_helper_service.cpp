#include "helper/launcher_helper_service.h"

#include "core/constants.h"
#include "core/handover_recovery.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/misc.h"
#include "platform/process_util.h"
#include "platform/scheme_pipe.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace ZELK::Service {
namespace {

namespace Constants = Core::LauncherConstants;
namespace SchemePipe = Platform::SchemePipe;

}  // namespace

bool LauncherHelperService::prepare() {
    if (Platform::Misc::isDuplicateRunEx()) {
        log(1, "duplicate run, drop execution scheme");
        return false;
    }
    auto& manager = Core::Singleton<Core::LauncherCommandlineManager>::getInstance();
    manager.parse("");
    if (manager.getErrorCode() != 0) {
        log(1, "json parsing error");
        return false;
    }
    if (manager.getAppId().empty()) {
        log(0, "no app_id in commandline, skip launcher agent");
        return false;
    }
    std::string text = manager.getLauncherCommandLine();
    // The agent refuses what does not pass this check; a text cut to fit the
    // frame would reach the updater damaged, so it is dropped here instead.
    SchemePipe::TextCheck check = SchemePipe::checkText(text);
    if (check != SchemePipe::TextCheck::Accepted) {
        log(1, std::string("scheme refused: ") + SchemePipe::describe(check));
        return false;
    }
    scheme_ = std::move(text);
    return true;
}

bool LauncherHelperService::forward() {
    if (sendSchemeToAgent()) return true;
    int result = launchAgent();
    if (result != 0) {
        log(1, "failed to launch " + Constants::agentExeName + " - " + std::to_string(result));
        return true;
    }
    log(0, "launch " + Constants::agentExeName);
    // The started agent gets the text over its socket, as a running one
    // does: on its command line it would stay readable to every local user
    // for the agent's whole life.
    const auto deadline = std::chrono::steady_clock::now() + kAgentListenWait;
    while (!sendSchemeToAgent()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            log(1, Constants::agentExeName + " did not listen in time; scheme dropped");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int LauncherHelperService::launchAgent() {
    // The agent is installed beside the helper; without a known folder
    // nothing is started, never a program of the working folder.
    const std::string folder = Platform::Misc::getCurrentPath();
    if (folder.empty()) return ENOENT;
    // An update cut short may have left the agent under its kept name only.
    Core::HandOverRecovery::restoreMissingFiles(folder);
    const std::string path = (std::filesystem::path(folder) / Constants::agentExeName).string();
    unsigned long error = 0;
    if (!Platform::ProcessorUtil::launchEx(path, {}, error)) return error != 0 ? static_cast<int>(error) : EIO;
    return 0;
}

bool LauncherHelperService::sendSchemeToAgent() {
    SchemePipe::SendOutcome outcome;
    try {
        outcome = SchemePipe::sendText(SchemePipe::defaultPath(), scheme_);
    } catch (const std::system_error& failure) {
        // The runtime folder is not the user's: no agent of ours can listen there.
        log(1, "Could not open pipe. GLE=" + std::to_string(failure.code().value()));
        return true;
    }
    switch (outcome.result) {
    case SchemePipe::SendResult::Sent:
        log(0, "scheme handed to " + Constants::agentExeName + ": " + SchemePipe::redactForLog(scheme_));
        return true;
    case SchemePipe::SendResult::NoServer:
        return false;
    case SchemePipe::SendResult::Busy:
        log(1, "Could not open pipe: 20 second wait timed out.");
        return true;
    case SchemePipe::SendResult::WrongPeer:
    case SchemePipe::SendResult::ConnectFailed:
        log(1, "Could not open pipe. GLE=" + std::to_string(outcome.error));
        return true;
    case SchemePipe::SendResult::WriteFailed:
        log(1, "WriteFile failed. GLE=" + std::to_string(outcome.error));
        return true;
    }
    return true;
}

void LauncherHelperService::log(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Helper] " + text);
}

}  // namespace ZELK::Service
