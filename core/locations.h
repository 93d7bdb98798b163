#pragma once

#include <filesystem>
#include <string>

// Every folder the system keeps files in, composed in one place from the
// per-user base folders (core/base_dirs.h), so tests redirect all of them
// through HOME and the XDG variables. Stateless; safe on any thread; nothing
// is created here.
namespace ZELK::Core::Locations {

// <data>/ZELK_Launcher: the launcher's per-user data (one folder for the
// names "ZELK_Launcher" and "Zelk_Launcher").
std::filesystem::path launcherData();

// The installed-game records of an environment: launcherData()/installedInfo,
// then "/<envi>" when `envi` is not empty. Every reader and writer of records
// goes through here, so a start link's environment always finds its records.
std::filesystem::path records(const std::string& envi);

// The daily logs of the launcher programs: launcherData()/Log.
std::filesystem::path logs();

// Crash reports: launcherData()/Dump.
std::filesystem::path dumps();

// The uninstaller's data files: launcherData()/VKR_uninstaller.
std::filesystem::path uninstallerData();

// The remote launch agent's data (sessions, its log folder):
// launcherData()/RemoteLauncher.
std::filesystem::path agentData();

// A program's browser-engine cache: launcherData()/cache/<program>.
std::filesystem::path cache(const std::string& program);

// The updater's staging folder beside its programs: <program folder>/tmpFolder.
std::filesystem::path staging(const std::filesystem::path& programFolder);

// A game's patch work folder beside its install folder, named after its
// install path name: "<parent>/tmpFolder/<name>/" (with the separator).
std::filesystem::path patchWork(const std::filesystem::path& installFolder, const std::string& installPathName);

}  // namespace ZELK::Core::Locations
