/*
 * Builds a map from list path to local SHA-1 for the server's file list, reusing the manifest's
 * stored hash where a file's size and write time still match and hashing the rest on the pool.
 * Manifest entries of unlisted paths are dropped first. Each file is then stat'ed and either takes
 * its stored hash or becomes a hash job. Once every queued job has been waited for, a fresh hash
 * goes back into the manifest only if a second stat shows the file unchanged.
 */
#include "service/manifest_scan.h"

#include <chrono>
#include <exception>
#include <future>
#include <set>

#include "core/constants.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"

namespace ZELK::Service {

namespace {

using Clock = std::chrono::steady_clock;

// One file to hash, with the size and write time seen before hashing; the result is checked
// against these afterwards. statOk false keeps its hash out of the manifest.
struct HashJob {
    std::string path;
    std::filesystem::path localPath;
    std::uint64_t size = 0;
    std::int64_t mtimeTicks = 0;
    bool statOk = false;
};

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

std::map<std::string, std::string> scanLauncherFiles(const ManifestScanRequest& request) {
    Core::LauncherLogger& log = Core::Singleton<Core::LauncherLogger>::getInstance();
    std::map<std::string, std::string> hashCache;
    Core::LauncherFileManifest* manifest = request.manifest;
    if (!manifest) return hashCache;
    const std::vector<Protocol::LauncherFileItem>& serverFiles = request.files;
    const bool fullScanDue = request.fullScanDue;
    std::set<std::string> listed;
    for (const auto& file : serverFiles) listed.insert(file.path);
    manifest->pruneMissing(listed);

    const Clock::time_point scanStart = Clock::now();
    std::vector<HashJob> jobs;
    std::size_t skipped = 0;
    for (const auto& file : serverFiles) {
        // The runtime installer gets no map entry unless the runtime is too old.
        if (file.path == Core::LauncherConstants::runtimeInstallerExeName && !request.runtimeTooOld) continue;
        const std::optional<std::filesystem::path> local = request.localPath(file.path);
        if (!local) continue;  // the caller checked the list; nothing unsafe gets here
        HashJob job{file.path, *local};
        job.statOk = Core::LauncherFileManifest::getFileSizeAndMtime(job.localPath, job.size, job.mtimeTicks);
        // A due full scan or a failed stat always makes a job, so a stored hash is reused only
        // when both size and write time match its entry.
        if (!fullScanDue && job.statOk) {
            const Core::LauncherFileManifest::Entry* entry = manifest->findEntry(file.path);
            if (entry && entry->matches(job.size, job.mtimeTicks)) {
                hashCache[file.path] = entry->sha1;
                ++skipped;
                continue;
            }
        }
        jobs.push_back(std::move(job));
    }
    const long long scanMs = millisecondsSince(scanStart);

    log.print(0, "[manifest] scan - %lld ms, %zu files, %zu skipped; rehash - start, %zu files", scanMs,
              serverFiles.size(), skipped, jobs.size());
    const Clock::time_point rehashStart = Clock::now();
    std::vector<std::string> results(jobs.size());
    std::vector<long long> durations(jobs.size(), 0);
    std::vector<std::future<void>> queued;
    Core::ThreadPool* workers = request.pool;
    // Each job writes only its own slot of results and durations, so no lock is needed; the lambda
    // holds references to these locals, so every queued future is waited for below.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        try {
            if (!workers) throw std::runtime_error("ThreadPool called Stop All");
            queued.push_back(workers->enqueue([&jobs, &results, &durations, i] {
                const Clock::time_point started = Clock::now();
                results[i] = Core::SHA1::fromFile(jobs[i].localPath.string());
                durations[i] = millisecondsSince(started);
            }));
        } catch (const std::exception&) {
            log.print(1, "[manifest] failed to enqueue hash job - %zu of %zu", i, jobs.size());
            // After the first refusal nothing more is queued, so queued matches a prefix of jobs
            // and the loops below index jobs by future position.
            break;
        }
    }
    for (std::future<void>& job : queued) {
        try {
            job.get();
        } catch (const std::exception&) {
            // the result stays "": the file counts as needing an update
        }
    }

    long long bytesRead = 0;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const HashJob& job = jobs[i];
        hashCache[job.path] = results[i];
        bytesRead += static_cast<long long>(job.size);
        if (results[i].empty()) continue;
        std::uint64_t size = 0;
        std::int64_t mtimeTicks = 0;
        const bool statOk = Core::LauncherFileManifest::getFileSizeAndMtime(job.localPath, size, mtimeTicks);
        // A second stat catches a file written while it was hashed: e.g. 4096 bytes before and
        // 8192 after drops the map entry and stores nothing.
        if (!statOk || !job.statOk || size != job.size || mtimeTicks != job.mtimeTicks) {
            hashCache.erase(job.path);  // changed while hashed: the check hashes it again
            continue;
        }
        manifest->upsertEntry({job.path, size, mtimeTicks, results[i], Core::LauncherFileManifest::nowUtcText()});
    }
    log.print(0, "[manifest] %lld ms scan + %lld ms rehash - %zu skipped, %zu rehashed, %lld bytes read, full scan: %s",
              scanMs, millisecondsSince(rehashStart), skipped, queued.size(), bytesRead, fullScanDue ? "yes" : "no");
    if (!queued.empty()) {
        std::size_t slowest = 0;
        for (std::size_t i = 1; i < queued.size(); ++i) {
            if (durations[i] > durations[slowest]) slowest = i;
        }
        log.print(0, "[manifest] slowest rehash - %lld ms, %llu bytes, %s", durations[slowest],
                  static_cast<unsigned long long>(jobs[slowest].size), jobs[slowest].path.c_str());
    }
    return hashCache;
}

}  // namespace ZELK::Service
