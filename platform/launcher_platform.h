#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/window_manager.h"

namespace ZELK::Core {

// The one entry from services, screens and programs to the platform layer.
// Static members only; almost all forward unchanged to the ZELK::Platform::Misc
// function of the same name or to the process-wide window manager, so each
// is exactly as thread-safe as what it calls. Holds no state.
class LauncherPlatform {
public:
    LauncherPlatform& operator=(const LauncherPlatform&) { return *this; }
    LauncherPlatform& operator=(LauncherPlatform&&) noexcept { return *this; }

    // Processes.
    static bool FindProcessByNamePath(std::wstring name, std::wstring path);
    static unsigned long GetProcessIdByNameExceptSelf(std::wstring name, unsigned long pid);
    static void activeWindow(const std::string& name);

    // Binary diff and patch; throw std::system_error as the library does.
    static int bsdiff(const std::string& oldFile, const std::string& newFile, const std::string& patchFile);
    static int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                       bool& stop);
    // The patch must declare exactly expectedNewSize bytes (callers that know the target's size).
    static int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                       bool& stop, std::int64_t expectedNewSize);

    // Files, folders, dialogs and URLs.
    static bool copyFile(std::string from, std::string to, bool failIfExists);
    static void deleteCache(std::string url);
    static int executeExternalApp(const std::filesystem::path& program, const std::string& parameters);
    static std::string getCurrentPath();
    static std::string getDefaultInstallPath();
    static double getDiskRemainSize(const std::string& path);
    static std::string getSelectedDirectory(std::string startFolder);
    static void openUrl(std::string url);
    static void removeFileReadonlyAttribute(const std::string& path);
    // Does nothing: the installed files' permissions are left as they are.
    static void changeFilePermission(const std::string& path);

    // Shortcuts.
    static bool createLauncherShortCut(std::string name, std::string icon, std::string target);
    static bool createStartMenuIcon(std::string name, std::string icon, std::string target);
    static void deleteLauncherShortCut(std::string name);
    static void deleteStartMenuIcon(std::string name);
    static bool isLauncherShortCutLnk(std::string name);
    // The "icon" text of a game's meta.json, "" when it has none. Throws
    // std::exception with the catalogue message of {1, 29} or {1, 31} and a
    // detail when the file can't be read or parsed.
    static std::string extractIconPathFromMetaJson(const std::filesystem::path& metaJsonFile);

    // Registry values and uninstall registration.
    static bool getAppRegVersion(int& major, int& minor, int& patch, int& build);
    static bool setAppRegVersion(int major, int minor, int patch, int build);
    static std::string getInstalledLauncherPath();
    static bool isVCRedistVersionLower(int major, int minor);
    static bool regUninstaller(std::string keyName, std::string keySuffix, std::string displayName,
                               std::string uninstallString, std::string installLocation, std::string displayIcon);
    // Refreshes the installer's keys where they exist (never creates one):
    // names and version of both uninstall keys, the install location, the
    // scheme command "\"<commandProgram>\" \"%1\"", and the MuiCache display
    // names of the updater and the scheme helper. The MuiCache step gives the
    // result: false when its key can't be read or a write fails.
    static bool updateLauncherRegstryInfo(const std::string& displayName, const std::string& displayVersion,
                                          const std::string& installLocation, const std::string& commandProgram);

    // Localized strings, single-instance guard, crash reports.
    static std::string getString(std::string key);
    static bool isDuplicateRun();
    static bool isDuplicateRunEx();
    static void releaseDuplicateChecker();
    static void setDump();

    // Host windows, through the process-wide window manager.
    static void showWindow(Platform::LauncherWindowType type);
    static void hideWindow(Platform::LauncherWindowType type);
    static void minimizeWindow(Platform::LauncherWindowType type);
    static void closeWindow(Platform::LauncherWindowType type);
    static void resizeWindow(Platform::LauncherWindowType type, unsigned int width, unsigned int height);
    static void setHandle(Platform::LauncherWindowType type, std::any handle);
    static int showConfirmationDialog(const Platform::LauncherWindowType& type, const std::string& title,
                                      const std::string& instruction, const std::string& content,
                                      const std::string& footer, const std::string& firstButton,
                                      const std::string& secondButton);
};

}  // namespace ZELK::Core
