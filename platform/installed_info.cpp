/*
 * Keeps the installed-game records of one folder in memory and mirrors them to encrypted files.
 * The constructor loads every matching file into records_. setApplicationInfo keeps or assigns a
 * record's file path only in memory, and writeApplicationInfo serializes one record, encrypts it
 * with the record key and hands the bytes to writer_. Paths read from disk are checked against the
 * folder with isInFolder, both when loading and before any write, and freeRecordPath picks a file
 * name that no record and no existing file uses.
 */
#include "platform/installed_info.h"

#include <exception>
#include <ios>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/crypto_util.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/locations.h"

namespace ZELK::Core {

namespace fs = std::filesystem;

namespace {

// Nine characters long, the length that load compares file stems against.
constexpr const char* kFilePrefix = "zelk_game";
constexpr const char* kFileExtension = ".info";
// Log levels passed to logger().print.
constexpr int kInfo = 0;
constexpr int kError = 1;

LauncherLogger& logger() { return Singleton<LauncherLogger>::getInstance(); }

// The text after the last "/" or "\" of an install path, ignoring trailing
// separators.
std::string lastComponent(std::string installedPath) {
    // Trailing separators go first, so "/games/Foo/" and "C:\\games\\Foo" both give "Foo"; a path
    // made only of separators gives "".
    while (!installedPath.empty() && (installedPath.back() == '/' || installedPath.back() == '\\')) {
        installedPath.pop_back();
    }
    std::size_t separator = installedPath.find_last_of("/\\");
    return separator == std::string::npos ? installedPath : installedPath.substr(separator + 1);
}

// A missing key, a non-string value or a non-object gives "", so a number or null stored in a
// record reads as an empty field.
std::string stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "/x/info/" keeps an empty filename after normalizing, which parent_path then drops to give
// "/x/info"; a bare root such as "/" has no relative path and is left as is.
fs::path withoutTrailingSeparator(fs::path path) {
    path = path.lexically_normal();
    if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    return path;
}

// The default writer, adapting replaceFile to the FileWriter signature.
FileUtil::WriteStep writeWholeFile(const fs::path& path, const std::string& bytes, std::error_code& ec) {
    return FileUtil::replaceFile(path, bytes.data(), bytes.size(), ec);
}

// The stream failure of a failed step, as a file stream would raise it.
std::ios_base::failure writeFailure(FileUtil::WriteStep step) {
    // Only called for a failed step; any step other than Open and Write is reported as the close
    // failure.
    switch (step) {
    case FileUtil::WriteStep::Open:
        return std::ios_base::failure("failed to open file", std::error_code(200, std::iostream_category()));
    case FileUtil::WriteStep::Write:
        return std::ios_base::failure("failed to write file", std::error_code(201, std::iostream_category()));
    default:
        return std::ios_base::failure("failed to close file", std::error_code(202, std::iostream_category()));
    }
}

}  // namespace

InstalledAppInfo::InstalledAppInfo(std::string appName, std::string appVersion, std::string appComplete,
                                   std::string installedPath, std::string appShortcut, std::string filePath,
                                   bool needUpdateLatestData, bool memoryOnlyFlag)
    : installedPath(std::move(installedPath)),
      appName(std::move(appName)),
      appVersion(std::move(appVersion)),
      appComplete(std::move(appComplete)),
      appShortcut(std::move(appShortcut)),
      filePath(std::move(filePath)),
      needUpdateLatestData(needUpdateLatestData),
      memoryOnlyFlag(memoryOnlyFlag) {}

// An empty completion text is written to the file as "n".
std::string InstalledAppInfo::getAppComplete() const { return appComplete.empty() ? "n" : appComplete; }

fs::path InstalledInfo::defaultFolder() {
    return Locations::records("");
}

InstalledInfo::InstalledInfo(fs::path folder, FileWriter writer)
    : folder_(withoutTrailingSeparator(folder.empty() ? defaultFolder() : std::move(folder))),
      writer_(writer ? std::move(writer) : FileWriter(writeWholeFile)) {
    // Loading runs during construction, so an error from listing the folder leaves the constructor
    // as an exception.
    load();
}

void InstalledInfo::load() {
    if (!fs::exists(folder_)) {
        // A failure to create the folder is ignored here; the directory iterator below then throws
        // if the folder still cannot be listed.
        std::error_code ignored;
        FileUtil::createDirectories(folder_, ignored);
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        const fs::path& path = entry.path();
        if (entry.status().type() != fs::file_type::regular) continue;
        if (path.stem().string().compare(0, 9, kFilePrefix) != 0) continue;
        if (path.extension() != kFileExtension || !fs::exists(path)) continue;
        files.push_back(path);
    }
    for (const fs::path& file : files) {
        try {
            loadFile(file);
        } catch (const std::exception&) {
            // A damaged or foreign file: the records it gave stay, the others load.
        }
    }
}

void InstalledInfo::loadFile(const fs::path& file) {
    std::error_code ec;
    const std::string cipher = FileUtil::readFile(file, ec);
    // Empty files, unreadable files and a literal "null" are skipped without being decrypted.
    if (ec || cipher.empty() || cipher == "null") return;
    const std::string key = CryptoUtil::recordKey();
    const std::string plain = CryptoUtil::aesDecryptWithHexKey(cipher.data(), cipher.size(), key.data(),
                                                               key.size(), CryptoUtil::kKeyKindRecord);
    // A parse error throws out of loadFile; load catches it, and records already taken from
    // earlier members of this file stay.
    const nlohmann::json outer = nlohmann::json::parse(plain);
    if (!outer.is_object()) return;
    for (const auto& [appId, value] : outer.items()) {
        // A non-string member value yields an empty text, which becomes an empty object and so a
        // record with every field empty.
        const std::string text = value.is_string() ? value.get<std::string>() : std::string();
        const nlohmann::json inner = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);

        InstalledAppInfo info;
        info.installedPath = stringMember(inner, "installed_path");
        info.appName = stringMember(inner, "app_name");
        info.appVersion = stringMember(inner, "app_version");
        info.appComplete = stringMember(inner, "app_complete");
        info.appShortcut = stringMember(inner, "app_shortcut");
        info.filePath = stringMember(inner, "file_path");
        // Only the exact text "y" sets the flag; anything else, including a missing key, reads as
        // false.
        info.needUpdateLatestData = stringMember(inner, "need_update_latest_data") == "y";
        info.memoryOnlyFlag = false;

        // The record's own file is the one it was read from; a stale or
        // foreign stored path must not steer the next write elsewhere.
        if (info.filePath.empty() || !fs::is_regular_file(info.filePath)) {
            logger().print(kInfo, "[InstalledInfo] is not exist : %s", info.filePath.c_str());
            info.filePath = file.string();
        } else if (!isInFolder(info.filePath)) {
            logger().print(kInfo, "[InstalledInfo] file path outside the record folder : %s",
                           info.filePath.c_str());
            info.filePath = file.string();
        }
        // A later file with the same id replaces the earlier record, so among duplicates the file
        // listed last by the directory wins.
        records_[appId] = info;
    }
}

// True only when the path names a file directly inside folder_ once "..", symlinks in existing
// parts and relative forms are resolved. "<folder>/sub/../zelk_game_a.info" passes, while
// "<folder>/sub/a.info" fails; an empty, "." or ".." name fails, and so does any resolution error.
bool InstalledInfo::isInFolder(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    const std::string name = normal.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    std::error_code ec1;
    std::error_code ec2;
    const fs::path parent = fs::weakly_canonical(fs::absolute(normal).parent_path(), ec1);
    const fs::path folder = fs::weakly_canonical(fs::absolute(folder_), ec2);
    return !ec1 && !ec2 && parent == folder;
}

// Tries "zelk_game_<last component>.info", then "_2", "_3" and so on: if zelk_game_Foo.info is
// held by a record or exists on disk, the result is zelk_game_Foo_2.info.
fs::path InstalledInfo::freeRecordPath(const std::string& installedPath) const {
    const std::string base = std::string(kFilePrefix) + "_" + lastComponent(installedPath);
    auto taken = [this](const fs::path& candidate) {
        for (const auto& [id, record] : records_) {
            // Both sides are lexically normalized, so "a/./b.info" and "a/b.info" count as the
            // same file.
            if (!record.filePath.empty() && fs::path(record.filePath).lexically_normal() == candidate) return true;
        }
        // A name the file system refuses (too long, folder not searchable)
        // counts as free: every further candidate would be refused too, and
        // the write reports the failure.
        std::error_code ec;
        return fs::exists(candidate, ec) && !ec;
    };
    fs::path candidate = (folder_ / (base + kFileExtension)).lexically_normal();
    for (int n = 2; taken(candidate); ++n) {
        candidate = (folder_ / (base + "_" + std::to_string(n) + kFileExtension)).lexically_normal();
    }
    return candidate;
}

InstalledAppInfo InstalledInfo::getApplicationInfo(const std::string& appId) const {
    auto it = records_.find(appId);
    // An unknown id gives a default-constructed record with every string empty and both flags
    // false.
    return it == records_.end() ? InstalledAppInfo() : it->second;
}

// Returns a copy of the whole map, as getApplicationInfoMap does too.
std::map<std::string, InstalledAppInfo> InstalledInfo::getAllApplicationInfo() const { return records_; }

std::map<std::string, InstalledAppInfo> InstalledInfo::getApplicationInfoMap() const { return records_; }

InstalledAppInfo& InstalledInfo::setApplicationInfo(const std::string& appId, InstalledAppInfo& info) {
    auto it = records_.find(appId);
    // An existing record's file wins over whatever path the caller put in info, so a record never
    // moves to another file.
    if (it != records_.end() && !it->second.filePath.empty()) {
        info.filePath = it->second.filePath;
    } else {
        if (it != records_.end()) records_.erase(it);  // not a claim on any file
        info.filePath = freeRecordPath(info.installedPath).string();
    }
    // The returned reference points into records_ and stays valid until that id's entry is erased.
    InstalledAppInfo& stored = records_[appId];
    stored = info;
    return stored;
}

bool InstalledInfo::writeApplicationInfo(const std::string& appId) {
    auto it = records_.find(appId);
    if (it == records_.end()) return false;
    const InstalledAppInfo& info = it->second;
    try {
        // Checked before serializing; the exception is caught below, logged, and turned into a
        // false result.
        if (!isInFolder(info.filePath)) {
            throw std::runtime_error("file path outside the record folder: " + info.filePath);
        }
        const nlohmann::json record = {
            {"installed_path", info.installedPath},
            {"app_name", info.appName},
            {"app_version", info.appVersion},
            {"app_complete", info.getAppComplete()},
            {"app_shortcut", info.appShortcut},
            {"file_path", info.filePath},
            {"need_update_latest_data", info.needUpdateLatestData ? "y" : "n"},
        };
        nlohmann::json outer = nlohmann::json::object();
        // The record is stored as its own dumped JSON text, a string member inside the outer
        // object, which is the nesting loadFile parses back.
        outer[appId] = record.dump();
        const std::string plain = outer.dump();
        const std::string key = CryptoUtil::recordKey();
        const std::string cipher = CryptoUtil::aesEncryptWithHexKey(plain.data(), plain.size(), key.data(),
                                                                    key.size(), CryptoUtil::kKeyKindRecord);
        std::error_code ec;
        // With the default writer this is replaceFile; an injected writer takes its place here.
        const FileUtil::WriteStep failed = writer_(info.filePath, cipher, ec);
        if (failed != FileUtil::WriteStep::None) {
            logger().print(kError, "[InstalledInfo] record not written: %s", info.filePath.c_str());
            // Caught by the handler below, which logs the failure's message and returns false.
            throw writeFailure(failed);
        }
        return true;
    } catch (const std::exception& e) {
        logger().print(kError, "writeApplicationInfo() - %s", e.what());
    } catch (...) {
        logger().print(kError, "writeApplicationInfo() - unknown exception occured");
    }
    return false;
}

}  // namespace ZELK::Core
