/*
 * Forwards most launcher platform calls one to one to Platform::Misc, and the window calls to the
 * manager that getLauncherWindowManager returns. Two members do their own work.
 * extractIconPathFromMetaJson reads a JSON file and maps read and parse failures to catalogue
 * messages. updateLauncherRegstryInfo updates the launcher's uninstall entries, the URL-scheme
 * open command and the shell's MuiCache display names through RegistryStore.
 */
#include "platform/launcher_platform.h"

#include <cerrno>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/json_container.h"
#include "platform/bsdiff/bsdiff.h"
#include "platform/misc.h"
#include "platform/registry_store.h"

namespace ZELK::Core {
namespace {

using Platform::KeyDisposition;
using Platform::RegistryRoot;
using Platform::RegistryStore;
using Platform::RegistryValue;

// Used under the LocalMachine root. The two launcher key names differ by one blank; both are
// written, each only if it already exists.
const std::string kUninstallRoot = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kLauncherKey = kUninstallRoot + "QuillmereLauncher_is1";
const std::string kLauncherKeyWithBlank = kUninstallRoot + "Quillmere Launcher_is1";
// Under the classes root, the default value of this key is the command the shell runs to open a
// link with the launcher scheme.
const std::string kSchemeCommandKey = "zelklauncher\\shell\\open\\command";
// Under the classes root, the shell caches program display names here, one value per program path.
const std::string kMuiCacheKey = "Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
const std::string kMuiCacheDisplayName = "Quillmere Launcher";

// A MuiCache value belongs to us when its name holds the updater's or the
// scheme helper's program file name.
bool isOurMuiCacheName(const std::string& name) {
    // Matches by substring, so any path that contains either file name is renamed, wherever the
    // program lives.
    return name.find(LauncherConstants::updaterExeName) != std::string::npos ||
           name.find(LauncherConstants::helperExeName) != std::string::npos;
}

// Dereferences the manager pointer on each call; every window method below goes through it.
Platform::ILauncherWindowManager& windows() { return *Platform::getLauncherWindowManager(); }

}  // namespace

bool LauncherPlatform::FindProcessByNamePath(std::wstring name, std::wstring path) {
    return Platform::Misc::FindProcessByNamePath(name, path);
}

unsigned long LauncherPlatform::GetProcessIdByNameExceptSelf(std::wstring name, unsigned long pid) {
    return Platform::Misc::GetProcessIdByNameExceptSelf(name, pid);
}

void LauncherPlatform::activeWindow(const std::string& name) { Platform::Misc::activeWindow(name); }

int LauncherPlatform::bsdiff(const std::string& oldFile, const std::string& newFile, const std::string& patchFile) {
    return Platform::Misc::bsdiff(oldFile, newFile, patchFile);
}

int LauncherPlatform::bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                              bool& stop) {
    return Platform::Misc::bspatch(oldFile, newFile, patchFile, stop);
}

int LauncherPlatform::bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                              bool& stop, std::int64_t expectedNewSize) {
    return Platform::Misc::bspatch(oldFile, newFile, patchFile, stop, expectedNewSize);
}

bool LauncherPlatform::copyFile(std::string from, std::string to, bool failIfExists) {
    return Platform::Misc::copyFile(from, to, failIfExists);
}

void LauncherPlatform::deleteCache(std::string url) { Platform::Misc::deleteCache(url); }

int LauncherPlatform::executeExternalApp(const std::filesystem::path& program, const std::string& parameters) {
    return Platform::Misc::executeExternalApp(program, parameters);
}

std::string LauncherPlatform::getCurrentPath() { return Platform::Misc::getCurrentPath(); }

std::string LauncherPlatform::getDefaultInstallPath() { return Platform::Misc::getDefaultInstallPath(); }

double LauncherPlatform::getDiskRemainSize(const std::string& path) { return Platform::Misc::getDiskRemainSize(path); }

std::string LauncherPlatform::getSelectedDirectory(std::string startFolder) {
    return Platform::Misc::getSelectedDirectory(startFolder);
}

void LauncherPlatform::openUrl(std::string url) { Platform::Misc::openUrl(url); }

void LauncherPlatform::removeFileReadonlyAttribute(const std::string& path) {
    Platform::Misc::removeFileReadonlyAttribute(path);
}

// Does nothing on this platform.
void LauncherPlatform::changeFilePermission(const std::string&) {}

bool LauncherPlatform::createLauncherShortCut(std::string name, std::string icon, std::string target) {
    return Platform::Misc::createLauncherShortCut(name, icon, target);
}

bool LauncherPlatform::createStartMenuIcon(std::string name, std::string icon, std::string target) {
    return Platform::Misc::createStartMenuIcon(name, icon, target);
}

void LauncherPlatform::deleteLauncherShortCut(std::string name) { Platform::Misc::deleteLauncherShortCut(name); }

void LauncherPlatform::deleteStartMenuIcon(std::string name) { Platform::Misc::deleteStartMenuIcon(name); }

bool LauncherPlatform::isLauncherShortCutLnk(std::string name) { return Platform::Misc::isLauncherShortCutLnk(name); }

std::string LauncherPlatform::extractIconPathFromMetaJson(const std::filesystem::path& metaJsonFile) {
    // The meta file is read whole first. A read failure throws with catalogue message (1, 29) and
    // the error value.
    std::error_code ec;
    const std::string text = FileUtil::readFile(metaJsonFile, ec);
    if (ec) {
        throw std::runtime_error("fail to read to file - " + launcherErrorMessages.at({1, 29}) + "-" +
                                 std::to_string(ec.value()));
    }
    try {
        const JsonContainer meta(text);
        const std::any icon = meta.get("icon");
        // std::any_cast through a pointer gives null instead of throwing when the icon is not a
        // string, so such an icon yields an empty path.
        const std::string* value = std::any_cast<std::string>(&icon);
        return value != nullptr ? *value : std::string();
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(launcherErrorMessages.at({1, 29}) + "- " + e.what());
    } catch (const std::exception& e) {
        throw std::runtime_error(launcherErrorMessages.at({1, 31}) + "- " + e.what());
    } catch (...) {
        // For an exception not derived from std::exception, the message carries errno, whatever
        // last set it.
        throw std::runtime_error(launcherErrorMessages.at({1, 31}) + "- " + std::to_string(errno));
    }
}

bool LauncherPlatform::getAppRegVersion(int& major, int& minor, int& patch, int& build) {
    return Platform::Misc::getAppRegVersion(major, minor, patch, build);
}

bool LauncherPlatform::setAppRegVersion(int major, int minor, int patch, int build) {
    return Platform::Misc::setAppRegVersion(major, minor, patch, build);
}

std::string LauncherPlatform::getInstalledLauncherPath() { return Platform::Misc::getInstalledLauncherPath(); }

bool LauncherPlatform::isVCRedistVersionLower(int major, int minor) {
    // Any non-zero result from the platform call counts as lower.
    return Platform::Misc::isInstalledVCRedistVersionLower(major, minor) != 0;
}

bool LauncherPlatform::regUninstaller(std::string keyName, std::string keySuffix, std::string displayName,
                                      std::string uninstallString, std::string installLocation,
                                      std::string displayIcon) {
    return Platform::Misc::regUninstaller(keyName, keySuffix, displayName, uninstallString, installLocation,
                                          displayIcon);
}

bool LauncherPlatform::updateLauncherRegstryInfo(const std::string& displayName, const std::string& displayVersion,
                                                 const std::string& installLocation,
                                                 const std::string& commandProgram) {
    // Steps 1 to 3 pass over a missing key or a failed write silently; only
    // the display-name step decides the result.
    RegistryStore machine(RegistryRoot::LocalMachine);
    (void)machine.setValues(kLauncherKeyWithBlank,
                            {{"DisplayName", RegistryValue::string(displayName)},
                             {"DisplayVersion", RegistryValue::string(displayVersion)}},
                            KeyDisposition::OpenExisting);
    (void)machine.setValues(kLauncherKey,
                            {{"DisplayName", RegistryValue::string(displayName)},
                             {"DisplayVersion", RegistryValue::string(displayVersion)},
                             {"InstallLocation", RegistryValue::string(installLocation)}},
                            KeyDisposition::OpenExisting);

    // The command quotes both the program and "%1", the shell's placeholder for the link, so a
    // path with blanks stays one argument. Example: the program C:\L\launcher.exe gives
    // "C:\L\launcher.exe" "%1".
    RegistryStore classes(RegistryRoot::ClassesRoot);
    (void)classes.setValue(kSchemeCommandKey, "", RegistryValue::string("\"" + commandProgram + "\" \"%1\""),
                           KeyDisposition::OpenExisting);

    std::vector<std::string> names;
    // A missing MuiCache key means there is nothing to rename and counts as success; any other
    // listing error fails the call.
    if (std::error_code ec = classes.listValueNames(kMuiCacheKey, names)) {
        return ec == Platform::RegistryErrc::KeyNotFound;
    }
    std::vector<std::pair<std::string, RegistryValue>> updates;
    for (const std::string& name : names) {
        if (isOurMuiCacheName(name)) updates.emplace_back(name, RegistryValue::string(kMuiCacheDisplayName));
    }
    // When no name matches, the call succeeds without writing anything.
    if (updates.empty()) return true;
    // The result is true when setValues reports no error.
    return !classes.setValues(kMuiCacheKey, updates, KeyDisposition::OpenExisting);
}

std::string LauncherPlatform::getString(std::string key) { return Platform::Misc::getString(key); }

bool LauncherPlatform::isDuplicateRun() { return Platform::Misc::isDuplicateRun(); }

bool LauncherPlatform::isDuplicateRunEx() { return Platform::Misc::isDuplicateRunEx(); }

void LauncherPlatform::releaseDuplicateChecker() { Platform::Misc::releaseDuplicateChecker(); }

void LauncherPlatform::setDump() { Platform::Misc::setDump(); }

void LauncherPlatform::showWindow(Platform::LauncherWindowType type) { windows().showWindow(type); }

void LauncherPlatform::hideWindow(Platform::LauncherWindowType type) { windows().hideWindow(type); }

void LauncherPlatform::minimizeWindow(Platform::LauncherWindowType type) { windows().minimizeWindow(type); }

void LauncherPlatform::closeWindow(Platform::LauncherWindowType type) { windows().closeWindow(type); }

void LauncherPlatform::resizeWindow(Platform::LauncherWindowType type, unsigned int width, unsigned int height) {
    windows().resizeWindow(type, width, height);
}

void LauncherPlatform::setHandle(Platform::LauncherWindowType type, std::any handle) {
    windows().setHandle(type, handle);
}

// Hands the window manager's result straight back to the caller.
int LauncherPlatform::showConfirmationDialog(const Platform::LauncherWindowType& type, const std::string& title,
                                             const std::string& instruction, const std::string& content,
                                             const std::string& footer, const std::string& firstButton,
                                             const std::string& secondButton) {
    return windows().showConfirmationDialog(type, title, instruction, content, footer, firstButton, secondButton);
}

}  // namespace ZELK::Core
