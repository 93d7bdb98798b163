/*
 * Runs the updater's start-up and update check, and supplies the helpers the hand-over uses.
 * getLaucherCommandline parses the command line, stops on dev mode, a parse error or a second
 * instance, fetches the server's command line and then calls checkLauncherUpdate.
 * checkLauncherUpdate must fetch latestVersion first, because the notice, the file list, the
 * manifest and the relaunch marker all key on it. It then compares every listed file against its
 * local SHA-1 and leaves the differing ones in pendingFiles for the download. hashCache is filled
 * by the manifest scan and read by getLauncherFileHash, so one check hashes a file at most once.
 */
#include "service/launcher_update_service.h"

#include <chrono>
#include <exception>
#include <set>
#include <thread>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "core/locations.h"
#include "platform/installed_info.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "service/manifest_scan.h"
#include "service/safe_path.h"
#include "service/update_file_rules.h"
#include "service/write_debris.h"

namespace ZELK::Service {

namespace {

namespace Names = Core::LauncherConstants;
using Clock = std::chrono::steady_clock;

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

Core::LauncherCommandlineManager& commandLine() {
    return Core::Singleton<Core::LauncherCommandlineManager>::getInstance();
}

std::string catalogue(int id) { return Core::launcherErrorMessages.at({0, id}); }

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

LauncherUpdateService::LauncherUpdateService(LauncherScreens screens)
    : LauncherService(Platform::LauncherWindowType::Updater, std::move(screens)), downloadDoneFuture(downloadDone.get_future().share()) {}

LauncherUpdateService::~LauncherUpdateService() {
    // Setting stopRequested before shutdown makes a later complete() return without moving files
    // or starting any program.
    stopRequested.store(true);
    shutdown();
}

std::filesystem::path LauncherUpdateService::programFolder() {
    return std::filesystem::path(Core::LauncherPlatform::getCurrentPath());
}

// The staging folder is derived from the program folder, so it moves with the installation.
std::filesystem::path LauncherUpdateService::stagingFolder() { return Core::Locations::staging(programFolder()); }

std::filesystem::path LauncherUpdateService::manifestPath() {
    return programFolder() / "manifest" / "launcherFileManifest.json";
}

// Holds the launcher version for which the updater last restarted itself; the hand-over reads it
// to allow one restart per version and deletes it after a clean run.
std::filesystem::path LauncherUpdateService::relaunchMarkerPath() { return programFolder() / "manifest" / "relaunched"; }

// ---------------------------------------------------------------------------
// Start-up (task A)

void LauncherUpdateService::getLaucherCommandline() {
    // Runs on the manifest folder before the manifest is loaded in checkLauncherUpdate.
    removeWriteDebris({manifestPath().parent_path()});
    Core::LauncherCommandlineManager& manager = commandLine();
    // The first parse takes no text; the server's command line is parsed into the same manager
    // further down, once the single-instance guard has passed.
    manager.parse("");
    setDevMode(manager.isDevMode());
    if (isDevMode()) {
        // Dev mode ends the run with an empty error text and skips the whole update check.
        setErrorText("");
        finishWithError();
        return;
    }
    if (manager.getErrorCode() != 0) {
        setErrorText(catalogue(1) + " - " + std::to_string(manager.getErrorCode()));
        finishWithError();
        log().printText(1, "commandline manager setAppid() error");
        return;
    }
    // A second instance waits 1.5 s, brings the launcher's window forward, waits another 1.5 s and
    // ends its own process; the return runs only if that termination returns.
    if (Core::LauncherPlatform::isDuplicateRun()) {
        setErrorText(catalogue(0));
        finishWithError();
        log().printText(1, "already run");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Core::LauncherPlatform::activeWindow(Names::launcherExeName);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        log().printText(0, "terminate updater.exe");
        Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
        return;
    }
    // On failure the error text is whatever checkedResponse set; nothing is added here.
    if (!requestCommandLine()) {
        finishWithError();
        log().printText(1, "getLaucherCommandline() error");
        return;
    }
    // The server's text replaces the parse above, so its error code is checked again.
    manager.parse(serverCommandLine);
    if (manager.getErrorCode() != 0) {
        setErrorText(catalogue(1) + " - " + std::to_string(manager.getErrorCode()));
        finishWithError();
        log().printText(1, "commandline manager setParams() error");
        return;
    }
    log().printText(0, "updater start");
    checkLauncherUpdate();
}

bool LauncherUpdateService::requestCommandLine() {
    // App id and language come from the parse of the empty command line.
    auto response = checkedResponse(requestLauncherCommandLine(commandLine().getAppId(), commandLine().getLanguage()),
                                    {0, 2, 3, "failed to get commandline information"});
    if (!response) return false;
    serverCommandLine = response->getCommandLine();
    return true;
}

bool LauncherUpdateService::requestLatestVersion() {
    auto response = checkedResponse(requestLauncherVersion(), {0, 5, 6, "request launcher info fail"});
    if (!response) return false;
    latestVersion = response->getVersion();
    // An empty version counts as a failure: the notice, the file list and the relaunch marker
    // would otherwise all key on an empty string.
    if (latestVersion.empty()) {
        setErrorText(catalogue(7));
        log().printText(1, "request latest launcher version info fail");
        return false;
    }
    return true;
}

bool LauncherUpdateService::requestUpdateNotice() {
    auto response = checkedResponse(requestLauncherUpdateNotice(latestVersion),
                                    {0, 8, 9, "request launcher update notice fail",
                                     "request launcher update notice exception"});
    if (!response) return false;
    updateNotice = std::make_shared<Core::LauncherUpdateNoticeInfo>(response->getTitle(), response->getContents(),
                                                                    response->getVersion(), response->getLanguage());
    return true;
}

bool LauncherUpdateService::requestLauncherFileList() {
    auto response = checkedResponse(requestFileInfo(latestVersion), {0, 10, 11, "request launcher file info fail"});
    if (!response) return false;
    std::vector<Protocol::LauncherFileItem> files = response->getFiles();
    // One path that could leave its folder makes the whole list unreadable,
    // before anything of it is read or written.
    for (const Protocol::LauncherFileItem& file : files) {
        if (!getLauncherFilePath(file.path)) {
            log().print(1, "launcher file list refused - unsafe path: %s", file.path.c_str());
            setErrorText(catalogue(11) + " - " + std::to_string(kUnreadableListStatus));
            return false;
        }
    }
    // A refused list returns above, so serverFiles still holds whatever it held before.
    serverFiles = std::move(files);
    return true;
}

std::optional<std::filesystem::path> LauncherUpdateService::getLauncherFilePath(const std::string& path) const {
    // Uninstaller files resolve under the launcher data folder, uninstall data under its
    // uninstaller subfolder, and every other kind under the program folder; SafePath::join gives
    // nothing for a path that would leave its base.
    const UpdateFileKind kind = updateFileKindOf(path);
    if (kind == UpdateFileKind::Uninstaller) {
        return SafePath::join(launcherDataFolder(), path);
    }
    if (kind == UpdateFileKind::UninstallData) {
        return SafePath::join(launcherDataFolder() / kUninstallerFolderName, path);
    }
    return SafePath::join(programFolder(), path);
}

// ---------------------------------------------------------------------------
// Update check (task A)

void LauncherUpdateService::checkLauncherUpdate() {
    const std::string folder = programFolder().string();
    const std::string helperPath = (programFolder() / Names::helperExeName).string();
    if (!requestLatestVersion()) {
        finishWithError();
        return;
    }
    const std::string installedVersion = platformManager()->getAppVersion();
    // Any difference counts as an upgrade, including an installed version newer than the latest. A
    // notice request that fails only skips the notice; the check goes on.
    versionUpgrade = installedVersion != latestVersion;
    if (versionUpgrade && requestUpdateNotice()) showUpdateNotice();
    if (!requestLauncherFileList()) {
        finishWithError();
        return;
    }
    // The registry is written with the latest version before anything is downloaded;
    // replaceFilesAndRelaunch writes it again after moving staged files.
    Core::LauncherPlatform::updateLauncherRegstryInfo("Quillmere Launcher", latestVersion, folder, helperPath);
    setState(CheckingUpdate);
    postStatus("");

    const std::uint32_t target = getTargetAppRegVersion();
    // The migration runs only when a target version is known and the stored packed version is
    // below it; setPackedAppRegVersion is reached only if both steps finish without throwing.
    if (target != kNoVersion && getPackedAppRegVersion() < target) {
        try {
            refreshGameShortcuts();
            moveUninstallerFiles();
            (void)setPackedAppRegVersion(target);
        } catch (const std::exception& e) {
            // The version stays older, so the migration runs again at the
            // next start; the update goes on.
            log().print(1, "registry migration failed: %s", e.what());
        }
    }

    log().printText(0, "[manifest] load - start");
    Clock::time_point started = Clock::now();
    // A new manifest object is built on every check; isFullScanDue gets both versions, so a
    // version change can decide the scan depth.
    manifest = std::make_shared<Core::LauncherFileManifest>(manifestPath());
    manifest->load();
    fullScanDue = manifest->isFullScanDue(installedVersion, latestVersion);
    log().print(0, "[manifest] load - %lld ms, %zu entries, %lld h since full scan of %d h, full scan: %s, scheduled: %s, "
                   "repair streak: %d",
                millisecondsSince(started), manifest->getEntryCount(),
                static_cast<long long>(manifest->getHoursSinceFullScan()), manifest->getFullScanIntervalHours(),
                yesNo(fullScanDue), yesNo(manifest->isFullScanScheduled()), manifest->getRepairStreak());
    // The repair backoff is only logged here; the scan below does not read it.
    if (manifest->isRepairBackoffActive()) {
        log().print(1, "[manifest] %s",
                    ("repair repeated " + std::to_string(manifest->getRepairStreak()) + " of " +
                     std::to_string(manifest->getRepairStreakLimit()) + " - full scan suppressed, disk check needed")
                        .c_str());
    }

    log().print(0, "[manifest] file hash check - start, %zu files", serverFiles.size());
    started = Clock::now();
    // The scan fills hashCache, and the lambda resolves paths exactly as getLauncherFileHash does,
    // so cached and freshly computed hashes refer to the same files.
    hashCache = scanLauncherFiles({serverFiles, manifest.get(), fullScanDue,
                                   Core::LauncherPlatform::isVCRedistVersionLower(14, 30),
                                   [this](const std::string& path) { return getLauncherFilePath(path); }, pool()});
    std::vector<Protocol::LauncherFileItem> needed;
    long long listedBytes = 0;
    for (const Protocol::LauncherFileItem& file : serverFiles) {
        // listedBytes feeds only the log line; the comparison does not use it.
        listedBytes += file.fileSize;
        const std::string local = getLauncherFileHash(file.path);
        if (!fileNeedsUpdate(file, local)) continue;
        needed.push_back(file);
        log().print(0, "launcher file need update: %s ", file.path.c_str());
    }
    pendingFiles = std::move(needed);
    // A repair is a run with no version change that still found differing files. Installed equals
    // latest with 2 mismatches gives true; an upgrade with any mismatches gives false.
    countedAsRepair = !versionUpgrade && !pendingFiles.empty();
    log().print(0, "[manifest] mismatch %zu files - version upgrade: %s, counted as repair: %s (installed %s, latest %s)",
                pendingFiles.size(), yesNo(versionUpgrade), yesNo(countedAsRepair), installedVersion.c_str(),
                latestVersion.c_str());
    log().print(0, "[manifest] file hash check - %lld ms, %zu files, %lld bytes, %zu need update",
                millisecondsSince(started), serverFiles.size(), listedBytes, pendingFiles.size());

    log().print(0, "[manifest] save - start, %zu entries", manifest->getEntryCount());
    started = Clock::now();
    // The manifest records the latest version here, before task B has downloaded anything.
    if (fullScanDue) manifest->markFullScanDone();
    manifest->recordRepairOutcome(countedAsRepair);
    manifest->setAppVersion(latestVersion);
    if (!manifest->save()) log().printText(1, "[manifest] failed to save");
    log().print(0, "[manifest] save - %lld ms, %zu entries", millisecondsSince(started), manifest->getEntryCount());
}

bool LauncherUpdateService::fileNeedsUpdate(const Protocol::LauncherFileItem& file, const std::string& localHash) {
    // Besides deciding, this can end a running agent, so call it only from the comparison.
    if (localHash == file.fileHash) return false;
    switch (updateFileKindOf(file.path)) {
        case UpdateFileKind::Agent:
            // Replaced whether or not the agent runs; a running one ends first.
            // Only this installation's agent counts: the earliest process of
            // the name must run from this folder's file.
            if (const auto local = getLauncherFilePath(file.path);
                local && Platform::ProcessorUtil::isAppRunning(*local)) {
                Platform::ProcessorUtil::terminateProcessAt(*local);
            }
            return true;
        case UpdateFileKind::RuntimeInstaller:
            // A differing runtime installer is fetched only while the installed runtime is older
            // than 14.30; otherwise it stays as it is.
            return Core::LauncherPlatform::isVCRedistVersionLower(14, 30);
        default:
            return true;
    }
}

std::string LauncherUpdateService::getLauncherFileHash(const std::string& path) {
    // An empty hash from an unsafe path, a missing file or a failed read is cached too. It differs
    // from any non-empty listed hash, so such a file becomes pending.
    auto cached = hashCache.find(path);
    if (cached != hashCache.end()) return cached->second;
    const std::optional<std::filesystem::path> local = getLauncherFilePath(path);
    std::string hash;
    if (local) {
        try {
            hash = Core::SHA1::fromFile(local->string());
        } catch (const std::exception& e) {
            log().print(1, "launcher file hash failed: %s - %s", path.c_str(), e.what());
        }
    }
    hashCache[path] = hash;
    // Only a real hash whose size and modification time could be read enters the manifest; a
    // failed read leaves the entry untouched.
    if (manifest && !hash.empty() && local) {
        Core::LauncherFileManifest::Entry entry;
        if (Core::LauncherFileManifest::getFileSizeAndMtime(*local, entry.size, entry.mtimeTicks)) {
            entry.path = path;
            entry.sha1 = hash;
            entry.verifiedAt = Core::LauncherFileManifest::nowUtcText();
            manifest->upsertEntry(entry);
        }
    }
    return hash;
}

// ---------------------------------------------------------------------------
// One-time migration

void LauncherUpdateService::refreshGameShortcuts() {
    const std::string envi = commandLine().getEnvi();
    // The records of the start link's environment, where the launcher keeps them.
    installedInfo = std::make_shared<Core::InstalledInfo>(Core::Locations::records(envi));
    std::vector<std::pair<std::string, Core::InstalledAppInfo>> kept;
    for (const auto& [appId, record] : installedInfo->getApplicationInfoMap()) {
        if (Core::LauncherPlatform::isLauncherShortCutLnk(record.appShortcut)) kept.emplace_back(appId, record);
    }
    // Every kept shortcut and start-menu icon is deleted before any is recreated. A record whose
    // meta file cannot be read is skipped in the next loop, after its shortcut was already removed
    // here.
    for (const auto& [appId, record] : kept) {
        Core::LauncherPlatform::deleteLauncherShortCut(record.appShortcut);
        Core::LauncherPlatform::deleteStartMenuIcon(record.appShortcut);
    }
    for (const auto& [appId, record] : kept) {
        std::string icon;
        try {
            icon = Core::LauncherPlatform::extractIconPathFromMetaJson(std::filesystem::path(record.installedPath) /
                                                                      Names::gameMetaFileName);
        } catch (const std::exception&) {
            continue;
        }
        const std::string target =
            Names::launcherUrlScheme + "?" + "app_id=" + appId + "&" + "start_point=5" + "&" + "envi=" + envi;
        const std::string iconPath = record.installedPath + "/" + icon;
        Core::LauncherPlatform::createLauncherShortCut(record.appShortcut, iconPath, target);
        Core::LauncherPlatform::createStartMenuIcon(record.appShortcut, iconPath, target);
    }
}

void LauncherUpdateService::moveUninstallerFiles() {
    const std::filesystem::path dir = programFolder();
    const std::filesystem::path oldUninstaller = dir / Names::uninstallerExeName;
    if (std::filesystem::exists(oldUninstaller)) {
        std::error_code ec;
        std::filesystem::remove(oldUninstaller, ec);
        if (ec) log().print(0, "failed to remove: %s - %d", oldUninstaller.string().c_str(), ec.value());
    }
    const std::filesystem::path dest = launcherDataFolder() / kUninstallerFolderName;
    // Each file moves only when its local SHA-1 equals the listed hash for the same name. A file
    // already at the destination is removed first, and a failed step is logged but does not stop
    // the loop.
    for (const std::string& name : {Names::uninstallDataFileName, Names::uninstallExeFileName,
                                    Names::uninstallMessageFileName}) {
        const std::string localHash = Core::SHA1::fromFile((dir / name).string());
        const bool listed = std::any_of(serverFiles.begin(), serverFiles.end(), [&](const auto& file) {
            return file.path == name && file.fileHash == localHash;
        });
        if (!listed) continue;
        std::error_code ec;
        if (std::filesystem::exists(dest / name, ec)) {
            std::filesystem::remove(dest / name, ec);
            if (ec) log().print(0, "failed to remove: %s - %d", name.c_str(), ec.value());
        }
        ec.clear();
        std::filesystem::rename(dir / name, dest / name, ec);
        if (ec) log().print(0, "failed to copy: %s - %d", name.c_str(), ec.value());
    }
}

// This runs on a pool thread while handOverToLauncher waits on the enqueued task's future;
// exitCode lives in the caller's frame, which outlives this call because of that wait.
void LauncherUpdateService::installRuntime(std::promise<int>& done, int& exitCode) {
    // No runtime redistributable exists here: its registry key is never
    // written, so the version test answers "not lower" and this returns.
    if (!Core::LauncherPlatform::isVCRedistVersionLower(14, 30)) {
        done.set_value(1);
        return;
    }
    const std::filesystem::path installer = programFolder() / Names::runtimeInstallerExeName;
    exitCode = Core::LauncherPlatform::executeExternalApp(installer, "/norestart /silent");
    // A non-zero exit code keeps the installer in the program folder; it is deleted only after a
    // run that returns 0.
    if (exitCode != 0) {
        log().print(1, "%s", ("fail to vc_redist, error code(" + std::to_string(static_cast<unsigned>(exitCode)) + ")").c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove(installer, ec);
        if (ec) log().print(1, "failed to remove %s - %s", installer.string().c_str(), ec.message().c_str());
    }
    done.set_value(1);  // set on every path: the hand-over waits for it
}

void LauncherUpdateService::watchLauncher(const std::filesystem::path& program) {
    // The lambda keeps its own copy of the path. On the first tick where the child no longer runs,
    // it stops the timer and closes the updater window.
    auto watch = std::make_shared<Core::Timer>(
        [program](Core::ITimer& timer) {
            if (Platform::ProcessorUtil::isChildRunning(program)) return;
            timer.stop();
            log().printText(0, "launcher ended - updater exit");
            Core::LauncherPlatform::closeWindow(Platform::LauncherWindowType::Updater);
        },
        1, true);
    watch->start();
    // Storing the timer in the member keeps it alive after this method returns.
    launcherWatch_ = watch;
}

}  // namespace ZELK::Service
