#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/download_file_entry.h"
#include "service/safe_path.h"
#include "service/progress_calculators.h"

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::Service {

// Brings a list of files to disk in parallel: a file already on disk with
// the right SHA-1 is kept, others are downloaded with up to three attempts
// (a partial file from an earlier, interrupted run is continued with a range
// request where the server allows it) and checked against their SHA-1.
// Progress goes to the shared calculator. A run ends with one result through
// its future; a later start continues with the entries not done yet.
//
// Threads: a run's entries are taken in list order by workers on the
// downloader's own pool (4 to 16, by processor count); transfers run on the
// core's download pool of 5.
// start, stop, hasPendingFiles and getErrorMessage may be called from any
// thread. Every run delivers exactly one result, also when its workers end by
// a stop or an unexpected error: the first failure or stop, once every worker
// of the run has ended (a stop cancels the transfers, so this is prompt).
// Destruction stops the run and waits for its workers.
class MultiFileDownloader {
public:
    enum DownloadResult { Completed = 0, Failed = 1, Stopped = 2 };

    // `files` is taken over; pass a moved list to spare a copy of a large one.
    MultiFileDownloader(const std::string& baseDirectory, std::vector<DownloadFileEntry> files,
                        std::shared_ptr<IFileProcessingPercentageCalculator> calculator);
    ~MultiFileDownloader();
    MultiFileDownloader(const MultiFileDownloader&) = delete;
    MultiFileDownloader& operator=(const MultiFileDownloader&) = delete;

    // Starts a run over the pending entries. With nothing pending the result
    // is Completed at once. Throws std::future_error (future already
    // retrieved) while a run is in progress.
    std::future<DownloadResult> start();
    // Ends the running run with Stopped; transfers are cancelled.
    void stop();
    bool hasPendingFiles() const;
    // The text of the latest failed attempt.
    std::string getErrorMessage() const;
    // Bytes of the files this downloader fetched and put in place, over all
    // its runs; a file found already in place counts nothing.
    uint64_t placedBytes() const { return placedBytes_.load(); }

    // Workers of the file-task pool: processor count within 4..16.
    static unsigned poolSize();

private:
    struct Run;
    enum ExistingFileState { UpToDate = 0, ReplaceExisting = 1, DownloadNeeded = 2 };

    // Takes the run's entries in turn until none is left or the run stops.
    void runWorker(const std::shared_ptr<Run>& run);
    void runEntry(const std::shared_ptr<Run>& run, std::size_t index);
    void processEntry(const std::shared_ptr<Run>& run, std::size_t index);
    ExistingFileState checkExistingFile(const DownloadFileEntry& entry, const SafePath::FileSpot& spot,
                                        const std::atomic<bool>& stop) const;
    SafePath::FileSpot spotOf(Run& run, const DownloadFileEntry& entry) const;
    void markDone(std::size_t index);
    // After a completed run: what earlier, interrupted runs left beside the
    // listed files (part files, moved-aside copies).
    void removeLeftovers() const;
    void finishRun(const std::shared_ptr<Run>& run, DownloadResult result);
    void setErrorMessage(const std::string& text);

    const std::string baseDirectory_;
    const std::shared_ptr<IFileProcessingPercentageCalculator> calculator_;
    const std::vector<DownloadFileEntry> entries_;
    // Entries that share a path share a group: when one is done, all are.
    std::vector<std::size_t> groupOf_;     // entry index -> group index
    std::vector<std::size_t> groupSizes_;  // entries per group

    mutable std::mutex pendingMutex_;  // guards groupDone_, pendingCount_ and errorMessage_
    std::vector<char> groupDone_;
    std::size_t pendingCount_ = 0;  // entries not done yet
    std::string errorMessage_;
    std::atomic<uint64_t> placedBytes_{0};

    std::mutex runMutex_;  // guards currentRun_ and the pool's creation
    std::condition_variable runEnded_;
    std::shared_ptr<Run> currentRun_;
    std::unique_ptr<Core::ThreadPool> pool_;
};

}  // namespace ZELK::Service
