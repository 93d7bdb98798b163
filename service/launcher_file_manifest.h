#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace ZELK::Core {

// The updater's file-verification cache: for each launcher file, the size and
// last-write time at which its SHA-1 was last verified, so an unchanged file
// is not hashed again. Also decides when every file is hashed regardless
// (every 720 hours, on a version change, after a run that repaired files,
// unless repairs keep coming back).
//
// Stored as "launcherFileManifest.json" with ".bak" and ".tmp" companions;
// a save writes the temporary file, keeps the previous file as the backup and
// renames the new one into place. Last-write times are kept as 100-ns ticks
// since 1601-01-01 UTC, the format the file has always used.
//
// One updater run owns one object, used from one thread; not synchronised.
class LauncherFileManifest {
public:
    struct Entry {
        std::string path;  // as the server's list gives it (the key)
        std::uint64_t size = 0;
        std::int64_t mtimeTicks = 0;
        std::string sha1;  // lower-case hex
        std::string verifiedAt;

        bool matches(std::uint64_t fileSize, std::int64_t fileMtimeTicks) const {
            return !sha1.empty() && size == fileSize && mtimeTicks == fileMtimeTicks;
        }
    };

    static constexpr int kFullScanIntervalHours = 720;
    static constexpr int kRepairStreakLimit = 3;
    static constexpr int kSchemaVersion = 2;

    explicit LauncherFileManifest(std::filesystem::path primaryPath);

    // The primary file, else the backup, else an empty state.
    void load();
    // False (after one error line) when the file could not be written; text
    // that is not UTF-8 fails here too instead of throwing.
    bool save();
    void reset();

    bool isFullScanDue(const std::string& installedVersion, const std::string& latestVersion);
    int getFullScanIntervalHours() const { return kFullScanIntervalHours; }
    // Whole hours since the last full scan; -1 when unknown.
    std::int64_t getHoursSinceFullScan() const;
    int getRepairStreakLimit() const { return kRepairStreakLimit; }
    int getRepairStreak() const { return repairStreakCount; }
    bool isFullScanScheduled() const { return fullScanScheduled; }
    bool isRepairVerificationPending() const { return repairVerificationPending; }
    bool isRepairBackoffActive() const { return repairStreakCount > 2; }
    std::size_t getEntryCount() const { return entries.size(); }
    const std::string& getAppVersion() const { return appVersion; }
    const std::string& getLastFullScanAt() const { return lastFullScanAt; }

    void markFullScanDone();
    void recordRepairOutcome(bool repaired);
    void setAppVersion(const std::string& version) { appVersion = version; }
    void pruneMissing(const std::set<std::string>& listedPaths);
    const Entry* findEntry(const std::string& path) const;
    void upsertEntry(const Entry& entry);

    // Size and last-write ticks of a regular file (links followed); false,
    // with both 0, for a folder or when the status can't be read.
    static bool getFileSizeAndMtime(const std::filesystem::path& path, std::uint64_t& size, std::int64_t& mtimeTicks);
    // Now as "%Y-%m-%dT%H:%M:%SZ" in UTC; "" when it cannot be formatted.
    static std::string nowUtcText();
    // Seconds since a "%Y-%m-%dT%H:%M:%SZ" text; -1 when unknown or future.
    static std::int64_t secondsSince(const std::string& utcText);

    // For tests: the time of the last full scan as stored.
    void setLastFullScanAt(const std::string& text) { lastFullScanAt = text; }

private:
    bool loadFrom(const std::filesystem::path& path);
    void logState(const char* prefix) const;

    std::filesystem::path primaryPath;
    std::filesystem::path backupPath;
    std::filesystem::path tempPath;
    std::string appVersion;
    std::string lastFullScanAt;
    bool fullScanScheduled = false;
    int repairStreakCount = 0;
    bool repairVerificationPending = false;
    std::map<std::string, Entry> entries;
};

}  // namespace ZELK::Core
