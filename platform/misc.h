#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry_root.h"

// Platform operations as free functions. Each block below belongs to one
// source file; add new blocks rather than mixing them.
namespace ZELK::Platform::Misc {

// ---- Localized strings (platform/misc_strings.cpp) ----------------------

// The UTF-8 text of the string whose id is the decimal number in `key`, from
// the string table of the user-interface language (locale variables: Chinese
// of TW/HK/MO is Traditional, other Chinese Simplified, a language without a
// table English). Empty when no such string exists or the key is not a number.
// Any thread; nothing is cached, the language is chosen on every call.
std::string getString(std::string key);

// ---- end of localized strings --------------------------------------------

// ---- Device and system facts (platform/device_info_linux.cpp) -----------
// Sources and fall-backs: platform/device_info.h. Any thread.

std::string getAdvertisingId();
bool getIsLimitAdTracking();
// The program's own version, compiled in, as "%u.%u.%u.%u".
std::string getAppVersion();
// The lowest port from `start` to 65535 that no local TCP socket uses, in
// decimal. Prints "\tNumber of entries: %d\n" to standard output. Throws
// std::runtime_error "\tGetTcpTable failed with %d\n" when the socket tables
// cannot be read and "not found usable port" when every port is taken.
std::string getAvailableTCPPort(unsigned short start);
std::string getCPUModel();
std::string getCountry();
std::string getCpuType();
std::string getDeviceModel();
std::string getDeviceName();
std::vector<std::string> getGPUModelList();
bool getIsLandscapeWindow();
std::string getLanguage();
std::string getMcc();
std::string getMnc();
std::string getOsVersion();
long long getPhysicallyInstalledSystemMemory();
double getPhysicallyInstalledSystemMemoryGB();
// The constant "W": the platform letter that the publisher's services know.
std::string getPlatform();
// Id of the first own process (ascending id) whose image file name equals
// `name` ignoring ASCII case; 0 when none.
long getProcessorID(const std::string& name);
std::string getUserName();
unsigned int getWindowHeight();
unsigned int getWindowWidth();

// ---- end of device and system facts ---------------------------------------

// ---- Processes, window messages, instance guard, crash reports, files ----
// (platform/process_util_linux.cpp, platform/window_ipc_linux.cpp,
// platform/instance_guard_linux.cpp, platform/crash_dump_linux.cpp,
// platform/file_ops_linux.cpp)
// Any thread unless said otherwise.

// A process of the calling user named `name` runs from exactly `path`.
bool FindProcessByNamePath(std::wstring name, std::wstring path);
// Id of the first own process named `name` whose id is not `pid`; 0 when none.
unsigned long GetProcessIdByNameExceptSelf(std::wstring name, unsigned long pid);
// Brings the main window of the first own process named `name` (letter case
// ignored) to the front, restoring it when minimised, when that window is
// visible; nothing otherwise. Throws std::range_error for a name that is not
// UTF-8.
void activeWindow(const std::string& name);

// Makes the calling thread's message loop the receiver of WM_COPYDATA: each
// text (up to its first NUL) goes to `callback` on that thread. Opens the
// process's window endpoint. Only the first call counts.
void ipcOpen(std::function<void(std::string)> callback);
// Sends `text` (cut at its first NUL) as a 10000-byte WM_COPYDATA block to
// the process whose id is the decimal `pid`, and waits a few seconds at most
// for the acknowledgement. False, with a log line, when the id is not a
// number, the text has 10000 bytes or more, the process has no window, or no
// acknowledgement came.
bool ipcSend(const std::string& pid, const std::string& text);

// Takes the single-instance mark "ZELK_LAUNCHER_PROGRAM"; true when another
// instance holds it. The mark is held until releaseDuplicateChecker or exit.
bool isDuplicateRun();
// The same under the program's own file name without extension.
bool isDuplicateRunEx();
void releaseDuplicateChecker();
// Installs the crash-report handler (reports under
// "<XDG_DATA_HOME>/ZELK_Launcher/Dump"). Call once at start-up.
void setDump();

// Copies through a temporary file beside `to`; with failIfExists an existing
// target is left alone and the copy fails.
bool copyFile(std::string from, std::string to, bool failIfExists);
// Makes the file writable for its owner; nothing when it is missing.
void removeFileReadonlyAttribute(const std::string& path);
// Starts `program` with `parameters` (split into arguments, no shell) as the
// calling user and waits for it; its exit code, or an errno value.
int executeExternalApp(const std::filesystem::path& program, const std::string& parameters);
// The running executable's full path.
std::string getCurrentExecutablePath();
// The running executable's folder, without a trailing separator.
std::string getCurrentPath();
// "~/Games".
std::string getDefaultInstallPath();
// Space available to the user on the volume of `path` (or of its nearest
// existing ancestor), in units of 2^30 bytes; 0 for a relative path or when
// it can't be read.
double getDiskRemainSize(const std::string& path);
// The folder chooser (platform/folder_chooser.h) opened at startFolder,
// without a title: the chosen folder, or "" when cancelled or when it cannot
// be shown. Blocks the calling thread until the user answers.
std::string getSelectedDirectory(std::string startFolder);
// The first IPv4 address of an interface with a default gateway, else
// "127.0.0.1".
std::string getLocalIPaddress();
// The parts of a dotted address joined as 24/16/8/0-bit shifts; throws
// std::invalid_argument or std::out_of_range for a part that is no number.
unsigned int getIntegerIPAddress(std::string ipText);
// Opens http, https and "zelklauncher:" URLs through xdg-open; refuses
// (with a log line) every other text.
void openUrl(std::string url);
// No system URL cache exists here; does nothing.
void deleteCache(std::string url);

// ---- end of processes, window messages, instance guard, crash reports, files

// ---- Registry values and uninstall registration (platform/registry_misc.cpp)
// Over the file-backed registry store (platform/registry_store.h). Nothing
// here throws; failures are lines on standard error. Any thread.

// The four "Version*" numbers of the launcher's uninstall key; a value that
// can't be read gives 0 and a line. False, outputs untouched, without the key.
bool getAppRegVersion(int& major, int& minor, int& patch, int& build);
// Creates the launcher's uninstall key when missing and writes the four
// numbers as DWORDs.
bool setAppRegVersion(int major, int minor, int patch, int build);
// "InstallLocation" of the launcher's uninstall key; "" when unreadable.
std::string getInstalledLauncherPath();
// A REG_SZ value of at most 259 UTF-16 units; "" and a line on failure.
std::wstring readRegistryString(HKEY root, std::wstring subKey, std::wstring valueName);
// 1 when the installed runtime's (Major, Minor) is below (major, minor); 0
// otherwise, and 0 when no runtime key exists (there is no such runtime here).
int isInstalledVCRedistVersionLower(int major, int minor);
// Writes a game's uninstall entry "...\Uninstall\<keyName>[.<keySuffix>]".
// False, writing nothing, unless keyName and a non-empty keySuffix are safe
// application ids (core/app_id.h).
bool regUninstaller(std::string keyName, std::string keySuffix, std::string displayName, std::string uninstallString,
                    std::string installLocation, std::string displayIcon);

// ---- end of registry values and uninstall registration ---------------------

// ---- Shortcuts (platform/shortcut_linux.cpp) ---------------------------------
// Desktop Entry files standing in for ".lnk"/".url" (platform/shortcut.h).
// Any thread.

// A ".url" shortcut for a link target, else a ".lnk" running the scheme
// helper with the target. False for an unusable name (empty, ".", "..", a
// separator, a control character, a leading "-") or a failed write.
bool createLauncherShortCut(std::string name, std::string icon, std::string target);
bool createStartMenuIcon(std::string name, std::string icon, std::string target);
// Remove name's ".lnk" and ".url" shortcuts when present; throw
// std::filesystem::filesystem_error for other file-system errors.
void deleteLauncherShortCut(std::string name);
void deleteStartMenuIcon(std::string name);
// A ".lnk" shortcut of that name is on the desktop or in the Start menu.
bool isLauncherShortCutLnk(std::string name);

// ---- end of shortcuts --------------------------------------------------------

}  // namespace ZELK::Platform::Misc
