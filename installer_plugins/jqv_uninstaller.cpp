/*
 * Implements the uninstaller exports over one library-wide store. The two loaders read a file and
 * replace their part of the store, and the getters return c_str pointers into it. A pointer
 * therefore changes meaning or dies when a later load replaces the string it points into. Each
 * export checks for null arguments and catches every exception, returning false instead.
 */
#include "installer_plugins/jqv_uninstaller.h"

#include <exception>
#include <iostream>
#include <string>

#include "installer_plugins/installed_app_record.h"
#include "installer_plugins/system_checks.h"
#include "installer_plugins/uninstall_resources.h"
#include "installer_plugins/whole_file.h"

namespace {

using namespace ZELK::InstallerPlugins;

// The library's static storage: what the getters hand out. Not locked; the
// installer script calls one export at a time.
struct UninstallerStore {
    // Filled by LoadInstallAppInfoFromFile; its six strings back the record getters.
    InstalledAppRecord record;
    // Filled by LoadUninstallerResourcesRawDataFromMetaJsonFile and returned by
    // GetUnInstallResourcesRawData.
    std::string resources;
};

// A function-local static, built on first use, so the getters return empty texts before any load.
UninstallerStore& store() {
    static UninstallerStore instance;
    return instance;
}

}  // namespace

bool LoadInstallAppInfoFromFile(const char* infoFilePath, const char* appKey) {
    if (!infoFilePath || !appKey) return false;
    try {
        std::string content;
        if (!readWholeFile(infoFilePath, content)) return false;
        // The record is replaced only after the file has been read, so an unreadable file keeps
        // the previous one.
        store().record = readRecordFromCipher(content, appKey);
        // Success rests on app_name alone, so a record with empty other fields still counts as
        // loaded.
        return !store().record.app_name.empty();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
    }
    return false;
}

// Each getter returns the current record's field, so a pointer obtained before a later successful
// load points into replaced storage.
const char* GetAppInstallCompleteFlag() { return store().record.app_complete.c_str(); }
const char* GetAppShortCutName() { return store().record.app_shortcut.c_str(); }
const char* GetAppVersion() { return store().record.app_version.c_str(); }
const char* GetAppInfoPath() { return store().record.file_path.c_str(); }
const char* GetAppInstalledPath() { return store().record.installed_path.c_str(); }

bool LoadUninstallerResourcesRawDataFromMetaJsonFile(const char* metaJsonPath) {
    if (!metaJsonPath) return false;
    try {
        std::string content;
        if (!readWholeFile(metaJsonPath, content)) return false;
        // The result is kept whatever the content holds, which is why true is returned for any
        // readable file.
        store().resources = buildUninstallResources(content);
        return true;
    } catch (...) {
    }
    return false;
}

const char* GetUnInstallResourcesRawData() { return store().resources.c_str(); }

bool IsRunningProcess(const char* exeName) {
    if (!exeName) return false;
    try {
        // Every exception thrown by the check counts as no such process.
        return isProcessRunning(exeName);
    } catch (...) {
    }
    return false;
}

bool IsBitmapImageFile(const char* path) {
    if (!path) return false;
    // A file that cannot be read, or any exception, counts as no bitmap.
    try {
        return isBitmapImageFile(path);
    } catch (...) {
    }
    return false;
}
