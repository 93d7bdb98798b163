#pragma once

#include <string>

// Fixed names that every program of the system shares: the programs and files
// it starts, copies, refreshes or looks for, the start-link schemes, the
// agent's pipe and scheduled task, and the work folders.
//
// Each constant has internal linkage, so every translation unit holds its own
// instance, initialised before anything else in that unit that includes this
// header can read it. A program that names a file, pipe, task or key uses
// exactly these values.
//
// Programs carry their Linux file names (no ".exe"): every place that names,
// finds or starts one of the system's programs goes through this table.
namespace ZELK::Core::LauncherConstants {

// Programs of the system.
const std::string updaterExeName = "Zelk_Updater";
const std::string launcherExeName = "Zelk_Launcher";
const std::string agentExeName = "QuillmereLauncherAgent";
const std::string helperExeName = "QuillmereLauncherHelper";
const std::string remoteAgentExeName = "QuillmereRemoteLauncherAgent";
const std::string browserSubprocessExeName = "webview.subprocess";

// Shared libraries, as the file names the loader finds them under.
const std::string uiFrameworkLibraryName = "libZELKUIFramework.so";
const std::string uninstallerPluginLibraryName = "libJQVUninstaller.so";
const std::string clipboardPluginLibraryName = "libClipTextReader.so";
const std::string graphicsHookLibraryName = "libZELKGraphicsHook.so";

// Folder beside the program that holds the browser child process; the folder
// of one engine version is this name, "_" and the version.
const std::string browserSubprocessFolderName = "webviewsubprocess";

// The browser engine's version, and the child process's folder of that
// version, which the updater keeps while removing those of other versions.
const std::string kEngineVersion = "100.0.17";
const std::string browserSubprocessVersionedFolderName = browserSubprocessFolderName + "_" + kEngineVersion;

// Start-link schemes; both end with their colon.
const std::string launcherUrlScheme = "zelklauncher:";
const std::string googlePlayGamesUrlScheme = "googleplaygames:";

// The browser engine's data file, refreshed beside the updater.
const std::string icuDataFileName = "icudtl.dat";

// Key of a game's meta.json that names the game's executable.
const std::string metaLaunchKey = "launch";

// The agent's scheme pipe by its logical (Windows) path, 32 characters. The
// local socket that stands in for it is named by the last component,
// agentSchemePipeSocketName, inside the per-user runtime folder.
const std::string agentSchemePipeName = "\\\\.\\pipe\\LauncherAgentSchemePipe";
const std::string agentSchemePipeSocketName = "LauncherAgentSchemePipe";

// The agent's log-on task.
const std::string agentTaskAuthor = "Varnokplatform Corporation";
const std::string agentTaskName = "QuillmereLauncherAgent Task";
const std::string agentTaskDescription =
    "run the application as admin in the background state when Windows start up";

// Files of the installer's uninstaller and the uninstaller copy that the
// uninstall registration points to.
const std::string uninstallDataFileName = "unins000.dat";
const std::string uninstallExeFileName = "unins000";
const std::string uninstallMessageFileName = "unins000.msg";
const std::string uninstallerExeName = "uninstaller";

const std::string gameMetaFileName = "meta.json";

// Work folders of the downloader and of the game-file restorer.
const std::string downloadTempFolderName = "tmpFolder";
const std::string restoreTempFolderName = "tmpRestore";

// Installer of the runtime redistributable, run when the installed runtime
// is too old.
const std::string runtimeInstallerExeName = "VC_redist.x64";

}  // namespace ZELK::Core::LauncherConstants
