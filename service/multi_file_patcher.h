#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/progress_calculators.h"
#include "service/safe_path.h"

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::Service {

enum PatchType : int32_t { Modify = 0, Add = 1, Remove = 2, Verify = 3 };

// One file of a patch step.
struct PatchFileEntry {
    PatchType type = Modify;
    std::string path;           // relative to the install folder; identifies the entry
    std::string fileHash;       // SHA-1 once the entry is done (Modify: of the patched file)
    uint32_t fileSize = 0;      // size once done; Modify: the patched file's exact size
    std::string downloadSource;
    std::string patchFileHash;
    uint32_t patchFileSize = 0;
    std::string patchDownloadUrl;
    std::optional<std::string> expectedHash;  // Modify: SHA-1 before patching, when known

    PatchFileEntry() = default;
    PatchFileEntry(PatchType type, std::string path);
    PatchFileEntry(PatchType type, std::string path, std::string fileHash, uint32_t fileSize,
                   std::string downloadSource);
};

// Works one entry of a patch step: checks the installed file, applies a
// binary patch or removes the file. Runs on one patcher worker; the flags
// are the patcher's and may be set from other threads.
class PatchFileProcessor {
public:
    enum Status { AlreadyDone = 1, Proceed = 2, Unexpected = 3, StoppedDuringCheck = 5 };
    enum StepResult { Done = 0, StepFailed = 4, StepStopped = 5 };

    // The flags are not owned and must outlive the processor. `patchStop` is
    // read by the binary patch through std::atomic_ref.
    PatchFileProcessor(const std::atomic<bool>& stopFlag, bool& patchStop, std::string installDirectory,
                       std::string workDirectory, PatchFileEntry entry);
    virtual ~PatchFileProcessor() = default;

    // `progress`, when set, is told the bytes of the file as they are hashed;
    // `installFolder`, when set, is the install directory held open.
    void check(const std::function<void(uint64_t)>& progress = {},
               const SafePath::BaseFolder* installFolder = nullptr);
    int getStatus() const { return status_; }
    // Patches into work folder + path + "_patched", checks its size and
    // SHA-1 against the entry, then puts it in place of the installed file
    // without losing that file on failure. One patch at a time per mutex.
    int applyModify();
    int removeFile();
    const std::string& getFailureDetail() const { return failureDetail_; }

private:
    const std::atomic<bool>& stop_;
    bool& patchStop_;
    const std::string installDirectory_;
    const std::string workDirectory_;
    const PatchFileEntry entry_;
    int status_ = Proceed;
    std::string failureDetail_;
};

// What applying one file's patch came to: a PatchFileProcessor::StepResult
// and, on failure, the catalogue text.
struct PatchApplication {
    int result = 0;
    std::string failureDetail;
};

// Applies work folder + path + "_patch" to the installed file into work
// folder + path + "_patched", checks the result against the listed size
// (before anything is written) and hash, then puts it in place of the
// installed file without losing that file on failure. The installed file
// is reached below the install folder without following any link; a link
// on the way fails the file with the list's code. The patch's memory does
// not grow with the file sizes, so several may run at once. The patched
// file is synced before it takes the installed file's name; the folder's
// entry is left to the caller (syncPath of the folder, once per step).
// `stop` (may be null) aborts the hash, `patchStop` the patch. Log lines
// end with `logSuffix`.
PatchApplication applyFilePatch(const std::string& installDirectory, const std::string& workDirectory,
                                const std::string& path, const std::string& newHash, uint32_t newSize,
                                const std::atomic<bool>* stop, bool& patchStop, const std::string& logSuffix);

// Writes what is held in memory of the file at `path` (of a folder: its
// entries) to disk; false when that fails.
bool syncPath(const std::string& path);

// Carries out one patch step over the installed game: entries are checked,
// patched, verified or removed in parallel (4 to 8 workers by processor
// count), binary patches included. A file that matches neither its
// old nor its new state is handed to the restore callback first. A run ends
// with one result through its future; a later start continues with the
// entries not done yet. A run starts only after the tasks of the previous
// one have ended, so old tasks never touch a new run.
//
// Threads: start, stop, hasPendingEntries and getFirstError from any
// thread; the restore callback runs on the worker that found the mismatch.
class MultiFilePatcher {
public:
    enum PatchResult { Completed = 0, Failed = 1, Stopped = 2 };
    using RestoreCallback = std::function<bool(const std::string& version, const std::string& path)>;

    // `workDirectory` ends with a separator.
    MultiFilePatcher(const std::string& installDirectory, const std::string& workDirectory,
                     const std::vector<PatchFileEntry>& entries,
                     std::shared_ptr<IFileProcessingPercentageCalculator> calculator, const std::string& fromVersion,
                     const std::string& toVersion);
    ~MultiFilePatcher();
    MultiFilePatcher(const MultiFilePatcher&) = delete;
    MultiFilePatcher& operator=(const MultiFilePatcher&) = delete;

    // Set before start.
    void setRestoreCallback(RestoreCallback callback);
    // With nothing pending the result is Completed at once. Throws
    // std::future_error (future already retrieved) while a run is in progress.
    std::future<PatchResult> start();
    void stop();
    bool hasPendingEntries() const;
    std::string getFirstError() const;
    // Bytes of the files its patches rewrote, over all its runs; a file found
    // already patched counts nothing.
    uint64_t patchedBytes() const { return patchedBytes_.load(); }

    static unsigned poolSize();

private:
    struct Run;

    void runTask(const std::shared_ptr<Run>& run, std::size_t index);
    void processEntry(const std::shared_ptr<Run>& run, std::size_t index);
    void processChecked(const std::shared_ptr<Run>& run, std::size_t index);
    void endRun(const std::shared_ptr<Run>& run, PatchResult result);
    void recordFirstError(const std::string& text);
    void markDone(std::size_t index);
    // After a completed step: what earlier, interrupted runs left in the
    // work and install folders beside the listed files.
    void removeLeftovers() const;

    const std::string installDirectory_;
    const std::string workDirectory_;
    const std::vector<PatchFileEntry> entries_;
    const std::shared_ptr<IFileProcessingPercentageCalculator> calculator_;
    const std::string fromVersion_;
    const std::string toVersion_;
    RestoreCallback restoreCallback_;

    // Entries whose paths differ only in letter case share a group: when
    // one is done, all are.
    std::vector<std::size_t> groupOf_;     // entry index -> group index
    std::vector<std::size_t> groupSizes_;  // entries per group
    mutable std::mutex pendingMutex_;  // guards groupDone_ and pendingCount_
    std::vector<char> groupDone_;
    std::size_t pendingCount_ = 0;
    mutable std::mutex firstErrorMutex_;  // guards firstError_
    std::string firstError_;
    std::atomic<uint64_t> patchedBytes_{0};

    std::mutex runMutex_;  // guards currentRun_ and each run's open-task count
    std::shared_ptr<Run> currentRun_;
    std::unique_ptr<Core::ThreadPool> pool_;
};

}  // namespace ZELK::Service
