#pragma once

#include "installer_plugins/plugin_export.h"

// Exports of the uninstaller plug-in (libJQVUninstaller.so), called by the
// installer script one at a time on one thread; the library holds no lock.
// Arguments are NUL-terminated UTF-8 texts; a null argument counts as a
// failed call. No exception leaves an export.
//
// Returned texts point into storage owned by the library and are never null.
// A record getter's text stays valid until the next
// LoadInstallAppInfoFromFile whose file can be read; the resources text until
// the next LoadUninstallerResourcesRawDataFromMetaJsonFile whose file can be
// read; both until the library unloads.

// Reads the installed-application record file and keeps the record of
// `appKey` (an application id). True when the kept record has an app name.
// A file that cannot be read keeps the previous record; a file that does not
// decrypt or parse, or has no record for `appKey`, empties it.
ZELK_PLUGIN_EXPORT bool LoadInstallAppInfoFromFile(const char* infoFilePath, const char* appKey);
ZELK_PLUGIN_EXPORT const char* GetAppInstallCompleteFlag();
ZELK_PLUGIN_EXPORT const char* GetAppShortCutName();
ZELK_PLUGIN_EXPORT const char* GetAppVersion();
ZELK_PLUGIN_EXPORT const char* GetAppInfoPath();
ZELK_PLUGIN_EXPORT const char* GetAppInstalledPath();

// Reads a game's meta.json and keeps its uninstall resources as one text
// ("tag;value" items joined by "|"). True when the file could be read,
// whatever its content.
ZELK_PLUGIN_EXPORT bool LoadUninstallerResourcesRawDataFromMetaJsonFile(const char* metaJsonPath);
ZELK_PLUGIN_EXPORT const char* GetUnInstallResourcesRawData();

// A process of the calling user runs whose executable file name equals
// `exeName` (quotation marks removed, ASCII letter case ignored).
ZELK_PLUGIN_EXPORT bool IsRunningProcess(const char* exeName);

// The file holds at least 14 bytes and starts with "BM".
ZELK_PLUGIN_EXPORT bool IsBitmapImageFile(const char* path);
