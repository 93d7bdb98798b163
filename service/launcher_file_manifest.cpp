/*
 * Keeps the per-file hash manifest on disk as JSON and decides when a full rehash scan is due.
 * load tries the primary file, then its ".bak" copy, and otherwise starts empty. save writes a
 * ".tmp" file, moves the old primary to ".bak" and renames the temp file into place. The scan
 * decision combines the UTC time of the last full scan, the recorded app version and a repair
 * streak. isFullScanDue reads these, markFullScanDone and recordRepairOutcome change them, and
 * only save persists them.
 */
#include "service/launcher_file_manifest.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <system_error>

#include "core/file_util.h"
#include "core/launcher_logger.h"

namespace ZELK::Core {

namespace {

using Json = nlohmann::json;

LauncherLogger& log() { return Singleton<LauncherLogger>::getInstance(); }

// Empty strings show as "(none)" in log lines. The pointer stays valid only while `text` lives,
// which covers a single print call.
const char* shown(const std::string& text) { return text.empty() ? "(none)" : text.c_str(); }
const char* yesNo(bool value) { return value ? "yes" : "no"; }

// A member of `object` read as T when present; absent keeps `fallback`. A
// member of the wrong type throws (the file is then unusable).
template <class T>
T member(const Json& object, const char* key, T fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    // get<T> throws the library's type_error on a mismatch, and loadFrom's catch turns that into a
    // discarded file.
    return found->template get<T>();
}

// An integer member read as T when present; absent keeps `fallback`. Only a
// JSON integer that T holds is taken: a fraction, an exponent form or a value
// out of T's range throws std::out_of_range (the file is then unusable), so
// no outside number reaches a narrowing or float-to-integer conversion.
template <class T>
T integerMember(const Json& object, const char* key, T fallback) {
    static_assert(std::is_integral_v<T>);
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    // The library stores a non-negative integer parsed from text as unsigned, so this branch is
    // tried first. For example, "size": 5 lands here, and "repair_streak_count": -1 falls to the
    // signed branch.
    if (found->is_number_unsigned()) {
        const auto value = found->template get<std::uint64_t>();
        // The value is at least zero, so comparing only against T's maximum is enough. For
        // example, 4294967296 read as int fails this test and reaches the throw.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(value);
    } else if (found->is_number_integer()) {
        const auto value = found->template get<std::int64_t>();
        // std::in_range checks both bounds of T without the surprises of a signed-to-unsigned
        // comparison.
        if (std::in_range<T>(value)) return static_cast<T>(value);
    } else if (!found->is_number()) {
        return found->template get<T>();  // throws the library's type error
    }
    // std::out_of_range derives from std::exception, so loadFrom catches it and discards the whole
    // file.
    throw std::out_of_range(std::string("manifest member \"") + key + "\" out of range");
}

// The one clock of the times the manifest writes and of the time it reads
// them against: time() lags it by up to a tick after each turn of the
// second, which made a scan just done look as if the clock had moved back.
std::time_t currentTime() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

}  // namespace

// The backup and temp paths append to the full file name, so "m.json" gives "m.json.bak" and
// "m.json.tmp" in the same directory.
LauncherFileManifest::LauncherFileManifest(std::filesystem::path primary)
    : primaryPath(std::move(primary)),
      backupPath(primaryPath.string() + ".bak"),
      tempPath(primaryPath.string() + ".tmp") {}

// Clears only the contents; the three paths are kept.
void LauncherFileManifest::reset() {
    appVersion.clear();
    lastFullScanAt.clear();
    fullScanScheduled = false;
    repairStreakCount = 0;
    repairVerificationPending = false;
    entries.clear();
}

void LauncherFileManifest::logState(const char* prefix) const {
    log().print(0,
                "[manifest] %s - %zu entries, app version %s, last full scan %s, scheduled: %s, repair streak: %d, "
                "verifying repair: %s",
                prefix, entries.size(), shown(appVersion), shown(lastFullScanAt), yesNo(fullScanScheduled),
                repairStreakCount, yesNo(repairVerificationPending));
}

void LauncherFileManifest::load() {
    log().print(0, "[manifest] path - %s", primaryPath.string().c_str());
    if (loadFrom(primaryPath)) {
        logState("loaded");
        return;
    }
    // A backup load logs its own warning instead of calling logState.
    if (loadFrom(backupPath)) {
        log().print(1, "[manifest] loaded from backup - %zu entries. primary manifest was unusable", entries.size());
        return;
    }
    std::error_code ec;
    // Existence changes only the log level and message. An error from exists counts as a missing
    // file.
    const bool primaryExists = std::filesystem::exists(primaryPath, ec);
    log().print(primaryExists ? 1 : 0, "[manifest] starting empty - %s. every file will be rehashed",
                primaryExists ? "manifest and backup both unusable" : "no manifest yet");
    // Guarantees empty contents even when a load attempt returned before its own reset.
    reset();
}

bool LauncherFileManifest::loadFrom(const std::filesystem::path& path) {
    std::error_code ec;
    // An error from exists is treated the same as a missing file.
    if (!std::filesystem::exists(path, ec) || ec) return false;
    int error = 0;
    const std::string text = FileUtil::readFile(path, error);
    // An empty file counts as unreadable, so load moves on to the backup.
    if (error != 0 || text.empty()) {
        log().print(1, "[manifest] read failed - %s, error %d, %zu bytes", path.string().c_str(), error, text.size());
        return false;
    }
    try {
        // The arguments mean no parser callback, exceptions enabled, and comments not ignored, so
        // a file containing comments fails to parse.
        const Json root = Json::parse(text, nullptr, true, false);
        if (!root.is_object()) {
            log().print(1, "[manifest] discarded - %s is not a json object", path.string().c_str());
            return false;
        }
        // A missing schema_version reads as 0 and is compared like any other value.
        const int schema = integerMember<int>(root, "schema_version", 0);
        if (schema != kSchemaVersion) {
            log().print(0, "[manifest] discarded - %s schema %d, expected %d", path.string().c_str(), schema,
                        kSchemaVersion);
            return false;
        }
        // Contents are cleared only after the schema matches, so a file rejected earlier leaves
        // the previous contents untouched.
        reset();
        appVersion = member<std::string>(root, "app_version", "");
        auto meta = root.find("scan_meta");
        // If scan_meta is missing or is not an object, the scan fields keep the defaults set by
        // reset.
        if (meta != root.end() && meta->is_object()) {
            lastFullScanAt = member<std::string>(*meta, "last_full_scan_at", "");
            fullScanScheduled = member<bool>(*meta, "full_scan_scheduled", false);
            // Negative counts are clamped, so -3 becomes 0.
            repairStreakCount = std::max(0, integerMember<int>(*meta, "repair_streak_count", 0));
            repairVerificationPending = member<bool>(*meta, "repair_verification_pending", false);
        }
        auto list = root.find("entries");
        if (list != root.end() && list->is_array()) {
            for (const Json& element : *list) {
                // Elements that are not objects are skipped, but a member of the wrong type inside
                // an object throws and discards the whole file.
                if (!element.is_object()) continue;
                Entry entry;
                entry.path = member<std::string>(element, "path", "");
                entry.size = integerMember<std::uint64_t>(element, "size", 0);
                entry.mtimeTicks = integerMember<std::int64_t>(element, "mtime_ticks", 0);
                entry.sha1 = member<std::string>(element, "sha1", "");
                entry.verifiedAt = member<std::string>(element, "verified_at", "");
                // Entries without a path or a hash are dropped. For a duplicate path, the later
                // element replaces the earlier one.
                if (entry.path.empty() || entry.sha1.empty()) continue;
                entries[entry.path] = std::move(entry);
            }
        }
        return true;
    } catch (const std::exception&) {
        log().print(1, "[manifest] discarded - %s failed to parse", path.string().c_str());
        reset();
        return false;
    }
}

bool LauncherFileManifest::save() {
    Json root = Json::object();
    root["schema_version"] = kSchemaVersion;
    root["app_version"] = appVersion;
    root["scan_meta"] = {{"last_full_scan_at", lastFullScanAt},
                         {"full_scan_scheduled", fullScanScheduled},
                         {"repair_streak_count", repairStreakCount},
                         {"repair_verification_pending", repairVerificationPending}};
    Json list = Json::array();
    for (const auto& [key, entry] : entries) {
        list.push_back({{"path", entry.path},
                        {"size", entry.size},
                        {"mtime_ticks", entry.mtimeTicks},
                        {"sha1", entry.sha1},
                        {"verified_at", entry.verifiedAt}});
    }
    root["entries"] = std::move(list);

    std::string text;
    try {
        // Indent 2 with ensure_ascii off. With the library's default strict error handler, invalid
        // UTF-8 throws here.
        text = root.dump(2, ' ', false);
    } catch (const std::exception& e) {
        // A server path that is not UTF-8 cannot be written as JSON.
        log().print(1, "[manifest] failed to serialize - %s", e.what());
        return false;
    }

    const std::filesystem::path parent = primaryPath.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(parent, ec);
        // An error from exists is treated as a missing directory, and creating it is attempted.
        if (!exists || ec) {
            ec.clear();
            std::filesystem::create_directories(parent, ec);
            if (ec) {
                log().print(1, "[manifest] failed to create directory - %d", ec.value());
                return false;
            }
        }
    }
    int error = 0;
    // Writing to the temp file first means a failed write leaves the primary and backup as they
    // were.
    FileUtil::writeFile(tempPath, text, error);
    if (error != 0) {
        log().print(1, "[manifest] failed to write temp file - %d", error);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(primaryPath, ec)) {
        // Errors from removing the backup and moving the primary are ignored. ec is cleared next,
        // so only the final rename decides the result.
        std::filesystem::remove(backupPath, ec);
        std::filesystem::rename(primaryPath, backupPath, ec);
    }
    ec.clear();
    // After this succeeds, ".bak" holds the previous save, which load falls back to.
    std::filesystem::rename(tempPath, primaryPath, ec);
    if (ec) {
        log().print(1, "[manifest] failed to replace manifest - %d", ec.value());
        return false;
    }
    logState("saved");
    return true;
}

std::int64_t LauncherFileManifest::secondsSince(const std::string& utcText) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Expects the "YYYY-MM-DDTHH:MM:SSZ" shape that nowUtcText writes. Text that does not yield
    // all six numbers, including an empty string, returns -1.
    if (std::sscanf(utcText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute, &second) != 6) {
        return -1;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    // timegm reads the fields as UTC, unlike mktime, which would apply the local time zone.
    const std::time_t then = timegm(&tm);
    if (then == static_cast<std::time_t>(-1)) return -1;
    const auto elapsed = static_cast<std::int64_t>(std::difftime(currentTime(), then));
    // A time in the future is reported as -1, the same as unparseable text, so callers treat both
    // as unknown.
    return elapsed < 0 ? -1 : elapsed;
}

std::int64_t LauncherFileManifest::getHoursSinceFullScan() const {
    const std::int64_t seconds = secondsSince(lastFullScanAt);
    // Integer division truncates, so 7199 seconds gives 1 hour.
    return seconds < 0 ? -1 : seconds / 3600;
}

bool LauncherFileManifest::isFullScanDue(const std::string& installedVersion, const std::string& latestVersion) {
    // This branch only logs; the decision is made by the checks below.
    if (repairStreakCount > 2) {
        log().print(0,
                    "[manifest] repair backoff active - streak %d of %d, repair-scheduled full scan suppressed, %d h "
                    "interval kept",
                    repairStreakCount, kRepairStreakLimit, kFullScanIntervalHours);
    }
    // A scan scheduled by a repair is honoured only while the streak is below kRepairStreakLimit.
    // At the limit the flag is ignored and the interval rules decide, and recordRepairOutcome
    // never raises the streak past the limit.
    if (fullScanScheduled && repairStreakCount < kRepairStreakLimit) {
        log().printText(0, "[manifest] full scan due - scheduled by a repair in the previous run");
        return true;
    }
    const std::int64_t hours = getHoursSinceFullScan();
    // An empty or unparseable last-scan time makes the scan due, so a newly emptied manifest
    // always scans.
    if (hours < 0) {
        log().print(0, "[manifest] full scan due - last scan time unknown or clock moved back (last: %s)",
                    shown(lastFullScanAt));
        return true;
    }
    if (hours < kFullScanIntervalHours) {
        log().print(0, "[manifest] full scan not due - %lld h of %d h elapsed", static_cast<long long>(hours),
                    kFullScanIntervalHours);
        return false;
    }
    // Past the interval, the scan is skipped only when all three versions are the same non-empty
    // string. For example, manifest "1.2", installed "1.2" and latest "1.3" make the scan due.
    if (!appVersion.empty() && appVersion == installedVersion && appVersion == latestVersion) {
        log().print(0, "[manifest] full scan skipped - version unchanged at %s though %lld h elapsed",
                    appVersion.c_str(), static_cast<long long>(hours));
        return false;
    }
    log().print(0, "[manifest] full scan due - %lld h elapsed and version differs (manifest %s, installed %s, latest %s)",
                static_cast<long long>(hours), shown(appVersion), shown(installedVersion), shown(latestVersion));
    return true;
}

void LauncherFileManifest::markFullScanDone() {
    // nowUtcText returns empty on failure, and the next isFullScanDue then treats the last scan
    // time as unknown and makes a scan due.
    lastFullScanAt = nowUtcText();
    fullScanScheduled = false;
}

void LauncherFileManifest::recordRepairOutcome(bool repaired) {
    if (repaired) {
        fullScanScheduled = true;
        repairVerificationPending = true;
        // The streak stops at kRepairStreakLimit, which is the value the scheduling check in
        // isFullScanDue compares against.
        if (repairStreakCount < kRepairStreakLimit) ++repairStreakCount;
        log().print(0, "[manifest] repair observed - streak %d of %d, full scan scheduled for the next run",
                    repairStreakCount, kRepairStreakLimit);
        return;
    }
    // The first clean run after a repair only clears the pending flag and keeps the streak. For
    // example, after a repair with streak 1, the next clean run keeps 1, and a second clean run
    // clears it to 0.
    if (repairVerificationPending) {
        repairVerificationPending = false;
        log().print(0,
                    "[manifest] repair verification came back clean - repair streak %d kept, this run verifies the "
                    "previous repair",
                    repairStreakCount);
        return;
    }
    if (repairStreakCount > 0) {
        log().print(0, "[manifest] no repair this run - repair streak %d cleared", repairStreakCount);
    }
    // Reached on a clean run with no repair awaiting verification.
    repairStreakCount = 0;
    repairVerificationPending = false;
}

void LauncherFileManifest::pruneMissing(const std::set<std::string>& listedPaths) {
    std::size_t dropped = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (listedPaths.count(it->first) == 0) {
            // erase returns the next iterator, which keeps the loop valid while entries are
            // removed.
            it = entries.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    if (dropped > 0) {
        log().print(0, "[manifest] dropped %zu entries missing from the server list, %zu remain", dropped,
                    entries.size());
    }
}

const LauncherFileManifest::Entry* LauncherFileManifest::findEntry(const std::string& path) const {
    auto found = entries.find(path);
    // The pointer refers into the map and becomes invalid once that entry is removed by
    // pruneMissing or reset.
    return found == entries.end() ? nullptr : &found->second;
}

void LauncherFileManifest::upsertEntry(const Entry& entry) {
    // An empty path is ignored, but unlike loadFrom, an entry with an empty hash is stored.
    if (entry.path.empty()) return;
    entries[entry.path] = entry;
}

std::string LauncherFileManifest::nowUtcText() {
    const std::time_t now = currentTime();
    std::tm utc{};
    // gmtime_r writes into a local tm instead of shared static storage. On failure the result is
    // an empty string.
    if (gmtime_r(&now, &utc) == nullptr) return {};
    char buffer[32];
    // The formatted time takes 20 characters plus the terminator, which fits in 32 bytes. A zero
    // return from strftime also yields an empty string.
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return {};
    return buffer;
}

}  // namespace ZELK::Core
