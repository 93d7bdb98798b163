/*
 * Checks the launcher file manifest: loading from the primary file with fallback to a ".bak"
 * backup, saving with rotation into the backup, the rules that decide when a full scan is due, and
 * the repair-streak counter. The scan cases run scanLauncherFiles over real files in a temp folder
 * to show which hashes are reused from the manifest and which are computed again. Manifests built
 * as "unused.json" are never loaded or saved, so only their in-memory state is exercised.
 */
#include "service/launcher_file_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_pool.h"
#include "service/manifest_scan.h"
#include "testsupport/isolated_env.h"

namespace ZELK::ServiceTest {
namespace {

namespace fs = std::filesystem;
using Core::LauncherFileManifest;
using nlohmann::json;

// A time text `hours` before now (negative: in the future).
std::string hoursAgo(long long hours) {
    // A negative `hours` moves the result into the future. For example, -1 gives a time one hour
    // ahead, which the "clock moved back" case uses.
    const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(hours * 3600);
    std::tm utc{};
    gmtime_r(&then, &utc);
    char text[32];
    // An ISO 8601 UTC text such as "2000-01-02T03:04:05Z", formatted from the broken-down UTC
    // time.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

class ManifestFile : public ::testing::Test {
protected:
    fs::path primary() const { return dir_ / "manifest" / "launcherFileManifest.json"; }
    fs::path backup() const { return primary().string() + ".bak"; }
    void write(const fs::path& path, const std::string& text) { TestSupport::writeFile(path, text); }
    static std::string valid(const std::string& appVersion) {
        // Four entries, but only "a" and "b" count after loading: "nohash" has an empty sha1 and
        // the last one is not an object. The repair streak of -5 lets the load test check
        // clamping.
        return json{{"schema_version", 2},
                    {"app_version", appVersion},
                    {"scan_meta", {{"repair_streak_count", -5}, {"full_scan_scheduled", true}}},
                    {"entries",
                     {{{"path", "b"}, {"size", 2}, {"mtime_ticks", 7}, {"sha1", "bb"}},
                      {{"path", "a"}, {"size", 1}, {"mtime_ticks", 9}, {"sha1", "aa"}},
                      {{"path", "nohash"}, {"size", 1}, {"sha1", ""}},
                      "not an object"}}}
            .dump();
    }

    // A schema-2 file of app version "x" with one entry "e" holding `members`.
    static std::string withEntry(const std::string& members) {
        // Completes one entry whose extra members are spliced in raw, so number texts reach the
        // parser unchanged.
        return R"({"schema_version":2,"app_version":"x","entries":[{"path":"e","sha1":"ee",)" + members + "}]}";
    }

    TestSupport::TempDir dir_{"manifest"};
};

TEST_F(ManifestFile, LoadsThePrimaryElseTheBackupElseStartsEmpty) {
    struct Case {
        const char* name;
        std::string primary;  // "-" = absent
        std::string backup;
        std::string appVersion;  // what load() ends with
        std::size_t entries;
    };
    // A primary that is absent, empty, of another schema, of a wrong member type or holding an
    // out-of-range number falls back to the backup. With no usable file at all the manifest starts
    // empty with an empty app version.
    const std::vector<Case> cases = {
        {"both absent", "-", "-", "", 0},
        {"good primary", valid("1.0"), valid("0.9"), "1.0", 2},
        {"empty primary", "", valid("0.9"), "0.9", 2},
        {"old schema", R"({"schema_version":1,"app_version":"x"})", valid("0.9"), "0.9", 2},
        {"wrong member type", R"({"schema_version":2,"app_version":5})", valid("0.9"), "0.9", 2},
        {"not an object", "[1,2]", "-", "", 0},
        {"both broken", "{", "{", "", 0},
        // Numbers outside their field's range make the file unusable, never a
        // converted value.
        {"schema beyond a double's int", R"({"schema_version":1e300,"app_version":"x"})", valid("0.9"), "0.9", 2},
        {"schema 2^32 + 2", R"({"schema_version":4294967298,"app_version":"x"})", valid("0.9"), "0.9", 2},
        {"schema as a fraction", R"({"schema_version":2.0,"app_version":"x"})", valid("0.9"), "0.9", 2},
        {"size 1e300", withEntry(R"("size":1e300)"), valid("0.9"), "0.9", 2},
        {"size -1", withEntry(R"("size":-1)"), valid("0.9"), "0.9", 2},
        {"mtime 1e300", withEntry(R"("mtime_ticks":1e300)"), valid("0.9"), "0.9", 2},
        {"mtime 2^63", withEntry(R"("mtime_ticks":9223372036854775808)"), valid("0.9"), "0.9", 2},
        {"streak 1e300", R"({"schema_version":2,"app_version":"x","scan_meta":{"repair_streak_count":1e300}})",
         valid("0.9"), "0.9", 2},
        {"streak 2^31", R"({"schema_version":2,"app_version":"x","scan_meta":{"repair_streak_count":2147483648}})",
         valid("0.9"), "0.9", 2},
        {"all out of range, no backup", withEntry(R"("size":1e300,"mtime_ticks":-1e300)"), "-", "", 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that no file from an earlier case is loaded.
        fs::remove_all(dir_.path() / "manifest");
        if (c.primary != "-") write(primary(), c.primary);
        if (c.backup != "-") write(backup(), c.backup);
        LauncherFileManifest manifest(primary());
        manifest.load();
        EXPECT_EQ(manifest.getAppVersion(), c.appVersion) << c.name;
        EXPECT_EQ(manifest.getEntryCount(), c.entries) << c.name;
        if (c.entries > 0) {
            EXPECT_EQ(manifest.getRepairStreak(), 0) << c.name;  // -5 reads as 0
            EXPECT_TRUE(manifest.isFullScanScheduled()) << c.name;
            ASSERT_NE(manifest.findEntry("a"), nullptr) << c.name;
            // matches compares size and mtime ticks: "a" was stored with size 1 and mtime 9, so
            // (1, 8) does not match.
            EXPECT_TRUE(manifest.findEntry("a")->matches(1, 9));
            EXPECT_FALSE(manifest.findEntry("a")->matches(1, 8));
            EXPECT_EQ(manifest.findEntry("nohash"), nullptr) << c.name;
        }
    }
    // The extremes that the fields hold still load.
    fs::remove_all(dir_.path() / "manifest");
    // The size is the largest uint64 and the mtime is the smallest int64, which are the limits of
    // the entry fields.
    write(primary(), withEntry(R"("size":18446744073709551615,"mtime_ticks":-9223372036854775808)"));
    LauncherFileManifest extremes(primary());
    extremes.load();
    ASSERT_NE(extremes.findEntry("e"), nullptr);
    EXPECT_TRUE(extremes.findEntry("e")->matches(std::numeric_limits<std::uint64_t>::max(),
                                                 std::numeric_limits<std::int64_t>::min()));
}

// The manifest is loaded from the backup because the primary is unusable. Saving first moves the
// old primary ("unusable") into the backup, and no ".tmp" file may remain.
TEST_F(ManifestFile, SaveKeepsThePreviousFileAsBackupAndWritesSortedMembers) {
    write(primary(), "unusable");
    write(backup(), valid("0.9"));
    LauncherFileManifest manifest(primary());
    manifest.load();  // from the backup
    manifest.upsertEntry({"z/last", 3, 4, "cc", "t"});
    manifest.setAppVersion("1.1");
    ASSERT_TRUE(manifest.save());
    EXPECT_EQ(TestSupport::readFile(backup()), "unusable");
    EXPECT_FALSE(fs::exists(primary().string() + ".tmp"));

    const std::string text = TestSupport::readFile(primary());
    const json saved = json::parse(text);
    EXPECT_EQ(saved["schema_version"], 2);
    std::vector<std::string> paths;
    for (const json& entry : saved["entries"]) paths.push_back(entry["path"]);
    // Entries come out sorted by path, and "nohash" is absent because it was dropped at load.
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "b", "z/last"}));
    // Top-level keys are written in alphabetical order: app_version, entries, scan_meta.
    EXPECT_LT(text.find("\"app_version\""), text.find("\"entries\""));
    EXPECT_LT(text.find("\"entries\""), text.find("\"scan_meta\""));

    LauncherFileManifest again(primary());
    again.load();
    EXPECT_EQ(again.getAppVersion(), "1.1");
    EXPECT_EQ(again.getEntryCount(), 3u);
}

// A path ending in byte 0xFF is not valid UTF-8. save() must report false rather than throw, and
// must not create the primary file.
TEST_F(ManifestFile, APathThatIsNotUtf8FailsTheSaveWithoutThrowing) {
    LauncherFileManifest manifest(primary());
    manifest.upsertEntry({std::string("bad\xff", 4), 1, 1, "aa", ""});
    bool saved = true;
    EXPECT_NO_THROW(saved = manifest.save());
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(primary()));
}

TEST(ManifestPolicy, FullScanDueByTimeVersionAndSchedule) {
    struct Case {
        const char* name;
        std::string lastFullScan;
        std::string appVersion;
        int repairs;  // repairing runs recorded before
        bool due;
    };
    // Scanning is due with no recorded scan, or with a scan time in the future. Below 720 h it is
    // due only when one repairing run has scheduled it, and three repairs put it into backoff. At
    // 720 h, an empty or different stored app version makes it due, while matching versions do
    // not.
    const std::vector<Case> cases = {
        {"never scanned", "", "1.0", 0, true},
        {"clock moved back", hoursAgo(-1), "1.0", 0, true},
        {"719 h", hoursAgo(719), "1.0", 0, false},
        {"719 h, repair scheduled", hoursAgo(719), "1.0", 1, true},
        {"719 h, repairs in backoff", hoursAgo(719), "1.0", 3, false},
        {"720 h, same versions", hoursAgo(720), "1.0", 0, false},
        {"720 h, no version known", hoursAgo(720), "", 0, true},
        {"720 h, other version", hoursAgo(720), "0.9", 0, true},
    };
    for (const Case& c : cases) {
        LauncherFileManifest manifest("unused.json");
        // The repairs are recorded before the times and version are set, so the schedule they
        // leave is what isFullScanDue reads.
        for (int i = 0; i < c.repairs; ++i) manifest.recordRepairOutcome(true);
        manifest.setLastFullScanAt(c.lastFullScan);
        manifest.setAppVersion(c.appVersion);
        EXPECT_EQ(manifest.isFullScanDue("1.0", "1.0"), c.due) << c.name;
    }
}

TEST(ManifestPolicy, RepairStreakGrowsToItsLimitAndClearsAfterTwoCleanRuns) {
    LauncherFileManifest manifest("unused.json");
    // Four repairing runs leave the streak at its limit of 3, with backoff active.
    for (int i = 0; i < 4; ++i) manifest.recordRepairOutcome(true);
    EXPECT_EQ(manifest.getRepairStreak(), 3);
    EXPECT_TRUE(manifest.isRepairBackoffActive());
    manifest.markFullScanDone();
    // The first clean run after the full scan settles the pending verification but keeps the
    // streak. Only the second clean run clears it to 0.
    manifest.recordRepairOutcome(false);  // the run that verifies the repair
    EXPECT_EQ(manifest.getRepairStreak(), 3);
    EXPECT_FALSE(manifest.isRepairVerificationPending());
    manifest.recordRepairOutcome(false);
    EXPECT_EQ(manifest.getRepairStreak(), 0);
    EXPECT_EQ(manifest.getHoursSinceFullScan(), 0);
}

// A scan recorded this moment is 0 hours old, also when the wall clock's
// second turns between the record and the read (the coarse time() lags the
// precise clock there for a moment). Reads across two such turns.
TEST(ManifestPolicy, AScanJustDoneIsNoHoursOldAcrossSecondTurns) {
    LauncherFileManifest manifest("unused.json");
    const auto secondNow = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t start = secondNow();
    long reads = 0, wrong = 0;
    // Loops until the wall clock is two seconds past the start, so the reads straddle both second
    // turns.
    while (secondNow() < start + 2) {
        manifest.markFullScanDone();
        if (manifest.getHoursSinceFullScan() != 0) ++wrong;
        ++reads;
    }
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
}

// The scan over real files: which hashes come from the manifest.
class ManifestScan : public ::testing::Test {
protected:
    // "missing" is listed but never written to disk. Each list item carries only its path, with
    // empty url and hash and size 0.
    ManifestScan() {
        for (const char* name : {"same", "touched", "missing", "nohash"}) {
            if (std::string(name) != "missing") TestSupport::writeFile(dir_ / name, std::string("content of ") + name);
            files_.push_back({"", 0, "", name});
        }
    }
    // The resolver maps every listed path into the temp folder. The pool lets the scan hash files
    // on four threads.
    std::map<std::string, std::string> scan(bool fullScanDue) {
        return Service::scanLauncherFiles({files_, &manifest_, fullScanDue, false,
                                           [this](const std::string& path) { return std::optional(dir_ / path); },
                                           &pool_});
    }
    // Stores the file's current size and mtime, so a later scan sees the file as unchanged unless
    // it is touched.
    void remember(const std::string& path, const std::string& sha1) {
        Core::LauncherFileManifest::Entry entry{path, 0, 0, sha1, ""};
        LauncherFileManifest::getFileSizeAndMtime(dir_ / path, entry.size, entry.mtimeTicks);
        manifest_.upsertEntry(entry);
    }

    TestSupport::TempDir dir_{"scan"};
    std::vector<Protocol::LauncherFileItem> files_;
    LauncherFileManifest manifest_{"unused.json"};
    Core::ThreadPool pool_{4};
};

TEST_F(ManifestScan, ReusesHashesOfUnchangedFilesOnlyUnlessAFullScanIsDue) {
    remember("same", "stored-same");
    remember("touched", "stored-touched");
    remember("nohash", "");
    remember("gone", "stored-gone");
    // Same size, another write time.
    fs::last_write_time(dir_ / "touched", fs::last_write_time(dir_ / "touched") - std::chrono::hours(1));

    // Without a due full scan, only "same" keeps its stored hash. "touched" and "nohash" get a
    // fresh 40-character SHA-1, "missing" gets an empty hash and no entry, and the unlisted "gone"
    // is removed.
    std::map<std::string, std::string> hashes = scan(false);
    EXPECT_EQ(hashes["same"], "stored-same");
    EXPECT_EQ(hashes["touched"].size(), 40u);
    EXPECT_EQ(hashes["nohash"].size(), 40u);
    EXPECT_EQ(hashes["missing"], "");
    EXPECT_EQ(manifest_.findEntry("missing"), nullptr);
    EXPECT_EQ(manifest_.findEntry("gone"), nullptr);  // no longer listed
    EXPECT_EQ(manifest_.findEntry("touched")->sha1, hashes["touched"]);

    // With a full scan due, even the unchanged file is hashed again.
    hashes = scan(true);
    EXPECT_EQ(hashes["same"].size(), 40u);
    EXPECT_NE(hashes["same"], "stored-same");
}

// A null manifest makes the scan return an empty map.
TEST_F(ManifestScan, WithoutAManifestNothingIsScanned) {
    EXPECT_TRUE(Service::scanLauncherFiles({files_, nullptr, false, false,
                                            [this](const std::string& path) { return std::optional(dir_ / path); },
                                            &pool_})
                    .empty());
}

}  // namespace
}  // namespace ZELK::ServiceTest
