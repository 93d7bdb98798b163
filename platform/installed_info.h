#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>

#include "core/file_util.h"

namespace ZELK::Core {

// One installed game's record. A plain value; memoryOnlyFlag is never stored.
struct InstalledAppInfo {
    InstalledAppInfo() = default;
    InstalledAppInfo(std::string appName, std::string appVersion, std::string appComplete,
                     std::string installedPath, std::string appShortcut, std::string filePath,
                     bool needUpdateLatestData, bool memoryOnlyFlag);

    // The completion text, "n" when empty.
    std::string getAppComplete() const;

    std::string installedPath;
    std::string appName;
    std::string appVersion;
    std::string appComplete;
    std::string appShortcut;
    std::string filePath;
    bool needUpdateLatestData = false;
    bool memoryOnlyFlag = false;
};

// The installed-application records of one folder, one encrypted file per
// game ("zelk_game_<last folder of installed_path>.info"), by application id.
//
// The file format is shared with the uninstaller plug-in and kept to the
// byte: AES-256-CBC (zero IV, PKCS #7, the records key setting) of a compact
// JSON object holding one member, the application id, whose value is the
// record's compact JSON text as a string, keys ascending, every value a
// string.
//
// A record file is written to a temporary file and renamed into place, so a
// failed write keeps the old record. Two games whose folders end in the same
// name get distinct files ("zelk_game_<name>_2.info", ...). A file path
// outside the record folder is never written.
//
// Thread-safety: none; each service owns its instance and uses it from one
// thread at a time.
class InstalledInfo {
public:
    // Writes `bytes` to `path` as a whole; the step that failed, with its
    // cause in `ec`, or WriteStep::None.
    using FileWriter = std::function<FileUtil::WriteStep(const std::filesystem::path& path, const std::string& bytes,
                                                         std::error_code& ec)>;

    // Loads every record file of `folder` (created when missing); an empty
    // folder selects "<local application data>/ZELK_Launcher/installedInfo".
    // Throws std::filesystem::filesystem_error when the folder cannot be
    // listed. `writer` replaces the file writer (tests).
    explicit InstalledInfo(std::filesystem::path folder, FileWriter writer = {});

    // A copy of the record, or a default record when the id has none.
    InstalledAppInfo getApplicationInfo(const std::string& appId) const;
    std::map<std::string, InstalledAppInfo> getAllApplicationInfo() const;
    std::map<std::string, InstalledAppInfo> getApplicationInfoMap() const;

    // Stores the record; an existing record's file path is kept, a new
    // record gets a file of its own in the folder. `info.filePath` is
    // updated to the stored path.
    InstalledAppInfo& setApplicationInfo(const std::string& appId, InstalledAppInfo& info);

    // Writes the record's file; false (and an ERROR line) when the id has no
    // record, its file path lies outside the folder or the write failed. A
    // failed write is logged as the stream failure of its step: "failed to
    // open file" (200), "failed to write file" (201) or "failed to close
    // file" (202).
    bool writeApplicationInfo(const std::string& appId);

    const std::filesystem::path& folder() const { return folder_; }

    // "<local application data>/ZELK_Launcher/installedInfo".
    static std::filesystem::path defaultFolder();

private:
    void load();
    void loadFile(const std::filesystem::path& file);
    std::filesystem::path freeRecordPath(const std::string& installedPath) const;
    bool isInFolder(const std::filesystem::path& path) const;

    std::map<std::string, InstalledAppInfo> records_;
    std::filesystem::path folder_;
    FileWriter writer_;
};

}  // namespace ZELK::Core
