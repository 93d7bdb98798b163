/*
 * Applies per-file patch steps to an install folder in parallel. Modify entries are binary-patched
 * from a patch file in the work folder, Verify entries are hashed against their listed SHA-1,
 * Remove entries delete a name, and Add entries are only marked done. start queues one pool task
 * per pending entry; each runs PatchFileProcessor::check, may ask the restore callback for a file
 * with an unexpected hash, then applies its step and marks its path group done. Any task can end
 * the run through endRun, which raises both stop flags. The last task to finish syncs what the run
 * wrote, clears leftovers on success and delivers the result.
 */
#include "service/multi_file_patcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "core/thread_pool.h"
#include "platform/bsdiff/bsdiff.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"
#include "service/file_placement.h"
#include "service/game_folder.h"
#include "service/safe_path.h"
#include "service/update_file_rules.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

std::string gameError(int id) { return Core::launcherErrorMessages.at({1, id}); }

}  // namespace

PatchFileEntry::PatchFileEntry(PatchType type, std::string path) : type(type), path(std::move(path)) {}

PatchFileEntry::PatchFileEntry(PatchType type, std::string path, std::string fileHash, uint32_t fileSize,
                               std::string downloadSource)
    : type(type),
      path(std::move(path)),
      fileHash(std::move(fileHash)),
      fileSize(fileSize),
      downloadSource(std::move(downloadSource)) {}

// Holds references to the run's two stop flags, so the processor must not outlive its run.
PatchFileProcessor::PatchFileProcessor(const std::atomic<bool>& stopFlag, bool& patchStop,
                                       std::string installDirectory, std::string workDirectory, PatchFileEntry entry)
    : stop_(stopFlag),
      patchStop_(patchStop),
      installDirectory_(std::move(installDirectory)),
      workDirectory_(std::move(workDirectory)),
      entry_(std::move(entry)) {}

// Sets status_ from the file's current hash; Add and Remove skip the read. A Modify whose file
// already has the new hash is AlreadyDone. One matching neither the new hash nor a given
// expectedHash is Unexpected, and any other digest Proceeds, so without expectedHash every other
// digest proceeds. A Verify proceeds only on an exact match. A stop seen after hashing overrides
// every digest result.
void PatchFileProcessor::check(const std::function<void(uint64_t)>& progress,
                               const SafePath::BaseFolder* installFolder) {
    if (entry_.type == Add || entry_.type == Remove) {
        status_ = Proceed;
        return;
    }
    // Uses the run's opened install folder when one is passed, otherwise resolves the path below
    // the directory string.
    const SafePath::FileSpot spot = installFolder ? installFolder->below(entry_.path, false)
                                                  : SafePath::FileSpot::below(installDirectory_, entry_.path, false);
    const std::string digest = hashAt(spot, "", &stop_, progress);
    if (stop_) {
        status_ = StoppedDuringCheck;
        return;
    }
    if (entry_.type == Modify) {
        if (digest == entry_.fileHash) {
            status_ = AlreadyDone;
        } else if (entry_.expectedHash && digest != *entry_.expectedHash) {
            status_ = Unexpected;
        } else {
            status_ = Proceed;
        }
        return;
    }
    status_ = digest == entry_.fileHash ? Proceed : Unexpected;
}

// True only when the path opens without following a final link and fsync succeeds; on failure
// errno holds the cause, which callers read right after.
bool syncPath(const std::string& path) {
    Core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// Turns the old file and workDirectory+path+"_patch" into workDirectory+path+"_patched", checks
// its SHA-1, syncs it and puts it in the old file's place. Returns Done, StepStopped, or
// StepFailed with a message.
PatchApplication applyFilePatch(const std::string& installDirectory, const std::string& workDirectory,
                                const std::string& path, const std::string& newHash, uint32_t newSize,
                                const std::atomic<bool>* stop, bool& patchStop, const std::string& logSuffix) {
    const std::string patchFile = workDirectory + path + "_patch";
    const std::string patchedFile = workDirectory + path + "_patched";
    const std::string patchName = path + "_patch";
    const std::string patchedName = path + "_patched";
    const char* suffix = logSuffix.c_str();
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    std::error_code ignored;
    // A patched file left by an earlier attempt goes first, so bspatch starts from nothing.
    fs::remove(patchedFile, ignored);
    std::optional<SafePath::FileSpot> found;
    try {
        found.emplace(SafePath::FileSpot::below(installDirectory, path, false));
    } catch (const fs::filesystem_error& e) {
        logger().print(1, "failed to patch - %s is not below the game folder: %s%s", path.c_str(), e.what(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(24) + " - " + std::to_string(kUnreadableListStatus)};
    }
    const SafePath::FileSpot& old = *found;
    try {
        std::error_code openError;
        const Core::UniqueFd oldFd = old.openRead("", openError);
        // The listed size bounds what a hostile patch can make.
        Platform::Misc::bspatch(oldFd.get(), old.path(), patchedFile, patchFile, patchStop, newSize);
        logger().print(0, "patch - old file: %s, patched file: %s, patch file: %s%s", path.c_str(),
                       patchedName.c_str(), patchName.c_str(), suffix);
    } catch (const std::system_error& e) {
        // A raised patchStop comes back as a system_error with kPatchStopped and counts as a stop,
        // not a failure.
        if (e.code().value() == Platform::Misc::kPatchStopped) {
            logger().print(0, "stop patch%s", suffix);
            return {PatchFileProcessor::StepStopped, ""};
        }
        logger().print(1, "failed to patch - exception code: %d%s", e.code().value(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(37) + " - " + std::to_string(e.code().value())};
    }
    if (stopped()) return {PatchFileProcessor::StepStopped, ""};
    // A hash aborted by the stop does not match either, so the stop is checked again before the
    // mismatch counts as a failed patch.
    if (Core::SHA1::fromFile(patchedFile, stop) != newHash) {
        if (stopped()) return {PatchFileProcessor::StepStopped, ""};
        fs::remove(patchedFile, ignored);
        logger().print(1, "failed to hash check - patched file: %s%s", patchedName.c_str(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(38)};
    }
    // The new content reaches the disk before it takes the old one's name.
    if (!syncPath(patchedFile)) {
        // errno is saved before remove and logging can overwrite it.
        const int error = errno;
        fs::remove(patchedFile, ignored);
        logger().print(1, "failed to sync - patched file: %s, error: %d%s", patchedName.c_str(), error, suffix);
        return {PatchFileProcessor::StepFailed, gameError(25) + " - " + std::to_string(error)};
    }
    // The patch file is dropped only once the patched result has checked out and reached the disk.
    Core::LauncherPlatform::removeFileReadonlyAttribute(patchFile);
    fs::remove(patchFile, ignored);
    if (std::error_code ec = placeFile(patchedFile, old)) {
        logger().print(0, "file rename failed - %s %s, error: %s%s", patchedName.c_str(), path.c_str(),
                       ec.message().c_str(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(39) + " - " + std::to_string(ec.value())};
    }
    logger().print(0, "file rename - %s %s%s", patchedName.c_str(), path.c_str(), suffix);
    return {PatchFileProcessor::Done, ""};
}

// Keeps the failure text for getFailureDetail and returns the step result as an int.
int PatchFileProcessor::applyModify() {
    logger().print(0, "download file: %s", (entry_.path + "_patch").c_str());
    PatchApplication applied = applyFilePatch(installDirectory_, workDirectory_, entry_.path, entry_.fileHash,
                                              entry_.fileSize, &stop_, patchStop_, "");
    failureDetail_ = applied.failureDetail;
    return applied.result;
}

int PatchFileProcessor::removeFile() {
    logger().print(0, "remove file: %s", entry_.path.c_str());
    // The name itself goes, a link included; nothing is followed.
    SafePath::FileSpot::below(installDirectory_, entry_.path, false).remove("");
    return Done;
}

// One run's state; tasks of an earlier run keep their own.
struct MultiFilePatcher::Run {
    std::atomic<bool> stop{false};          // aborts SHA-1 passes
    // A plain bool because bspatch takes it by reference; the alignment lets raiseStop write it
    // through std::atomic_ref while a patch reads it.
    alignas(std::atomic_ref<bool>::required_alignment) bool patchStop = false;  // aborts the binary patch
    // Starts Completed; endRun moves it once, to the first Failed or Stopped.
    std::atomic<int> result{Completed};
    std::promise<PatchResult> promise;
    int openTasks = 0;  // guarded by the patcher's runMutex_
    bool delivered = false;  // guarded by the patcher's runMutex_
    // The install directory, opened once for the run's checks.
    std::mutex baseMutex;
    std::optional<SafePath::BaseFolder> base;  // guarded by baseMutex
    // What the run wrote and syncs at its end: restored files, and the
    // folders whose entries changed. A run that wrote nothing syncs nothing.
    std::mutex writtenMutex;
    std::vector<std::string> writtenFiles;  // guarded by writtenMutex
    std::set<std::string> changedFolders;   // guarded by writtenMutex

    // contentToo also queues the file for a data fsync; its folder is always queued, so a removal
    // or rename is synced through the folder entry.
    void wrote(const std::string& file, bool contentToo) {
        std::lock_guard<std::mutex> lock(writtenMutex);
        if (contentToo) writtenFiles.push_back(file);
        changedFolders.insert(fs::path(file).parent_path().string());
    }
    // False when one of them fails.
    bool syncWritten() {
        bool ok = true;
        // syncPath comes before && ok so every path is still synced after one fails.
        for (const std::string& file : writtenFiles) ok = syncPath(file) && ok;
        for (const std::string& folder : changedFolders) {
            // A removal may name a file whose folder never existed.
            ok = (syncPath(folder) || errno == ENOENT) && ok;
        }
        return ok;
    }

    // stop aborts hashes; patchStop, written through atomic_ref, reaches a bspatch already
    // running.
    void raiseStop() {
        stop = true;
        std::atomic_ref<bool>(patchStop).store(true);
    }
};

unsigned MultiFilePatcher::poolSize() {
    // Computed once: e.g. 2 processors give 4 workers and 12 give 8; a hardware_concurrency of 0
    // also gives 4.
    static const unsigned size = std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
    return size;
}

MultiFilePatcher::MultiFilePatcher(const std::string& installDirectory, const std::string& workDirectory,
                                   const std::vector<PatchFileEntry>& entries,
                                   std::shared_ptr<IFileProcessingPercentageCalculator> calculator,
                                   const std::string& fromVersion, const std::string& toVersion)
    : installDirectory_(installDirectory),
      workDirectory_(workDirectory),
      entries_(entries),
      calculator_(std::move(calculator)),
      fromVersion_(fromVersion),
      toVersion_(toVersion) {
    std::unordered_map<std::string, std::size_t> groups;
    groups.reserve(entries_.size());
    groupOf_.reserve(entries_.size());
    for (const PatchFileEntry& entry : entries_) {
        std::string key = entry.path;
        // Grouping ignores case: "Data/A.pak" and "data/a.pak" share a group, so finishing one
        // marks both. The unsigned char cast keeps tolower defined for bytes above 127.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto [it, added] = groups.try_emplace(std::move(key), groupSizes_.size());
        if (added) groupSizes_.push_back(0);
        ++groupSizes_[it->second];
        groupOf_.push_back(it->second);
    }
    groupDone_.assign(groupSizes_.size(), 0);
    // Every entry starts pending; markDone subtracts a whole group at once.
    pendingCount_ = entries_.size();
}

MultiFilePatcher::~MultiFilePatcher() {
    // The run is stopped before the pool is released, so any task that still starts ends at the
    // stop check in processEntry.
    stop();
    pool_.reset();
}

void MultiFilePatcher::setRestoreCallback(RestoreCallback callback) { restoreCallback_ = std::move(callback); }

std::future<MultiFilePatcher::PatchResult> MultiFilePatcher::start() {
    std::unique_lock<std::mutex> lock(runMutex_);
    // A run counts as in progress until its result is marked delivered.
    if (currentRun_ && !currentRun_->delivered) throw std::future_error(std::future_errc::future_already_retrieved);
    auto run = std::make_shared<Run>();
    std::vector<std::size_t> patches, others;
    {
        std::lock_guard<std::mutex> pendingLock(pendingMutex_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!groupDone_[groupOf_[i]]) {
                (entries_[i].type == Modify ? patches : others).push_back(i);
            } else if (entries_[i].type == Verify && calculator_) {
                calculator_->addProcessedSize(entries_[i].fileSize);
            }
        }
    }
    // Patches and the other entries take turns in the queue: the workers
    // verify while others patch, so the verified bytes move the figures all
    // through the step instead of after the last patch.
    std::vector<std::size_t> queued;
    queued.reserve(patches.size() + others.size());
    // E.g. patches {p0, p1} and others {o0, o1, o2} queue as p0, o0, p1, o1, o2.
    for (std::size_t i = 0; i < std::max(patches.size(), others.size()); ++i) {
        if (i < patches.size()) queued.push_back(patches[i]);
        if (i < others.size()) queued.push_back(others[i]);
    }
    if (!pool_) pool_ = std::make_unique<Core::ThreadPool>(poolSize());
    // One task per queued entry; the task that brings openTasks to zero delivers the result.
    run->openTasks = static_cast<int>(queued.size());
    currentRun_ = run;
    std::future<PatchResult> future = run->promise.get_future();
    // With nothing pending the result is Completed at once, with no sync or leftover removal.
    if (queued.empty()) {
        run->delivered = true;
        run->promise.set_value(Completed);
    }
    for (std::size_t index : queued) pool_->enqueue([this, run, index] { runTask(run, index); });
    return future;
}

void MultiFilePatcher::stop() {
    std::lock_guard<std::mutex> lock(runMutex_);
    // Has no effect on a run already ended with Failed or Stopped.
    if (currentRun_) endRun(currentRun_, Stopped);
}

bool MultiFilePatcher::hasPendingEntries() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return pendingCount_ > 0;
}

std::string MultiFilePatcher::getFirstError() const {
    std::lock_guard<std::mutex> lock(firstErrorMutex_);
    return firstError_;
}

void MultiFilePatcher::recordFirstError(const std::string& text) {
    std::lock_guard<std::mutex> lock(firstErrorMutex_);
    // Only the first non-empty text is kept; later ones are dropped while it is set.
    if (firstError_.empty()) firstError_ = text;
}

void MultiFilePatcher::endRun(const std::shared_ptr<Run>& run, PatchResult result) {
    int expected = Completed;
    // Only the caller that moves the result off Completed raises the stop, so a Stopped after a
    // Failed leaves Failed in place.
    if (run->result.compare_exchange_strong(expected, result)) run->raiseStop();
}

void MultiFilePatcher::removeLeftovers() const {
    std::vector<std::string> listed;
    listed.reserve(entries_.size());
    for (const PatchFileEntry& entry : entries_) listed.push_back(entry.path);
    const std::size_t removed =
        GameFolder::removeDebris(workDirectory_, listed) + GameFolder::removeDebris(installDirectory_, listed);
    if (removed > 0) logger().print(0, "patch - %zu files left by earlier runs removed", removed);
}

void MultiFilePatcher::markDone(std::size_t index) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    const std::size_t group = groupOf_[index];
    if (groupDone_[group]) return;
    groupDone_[group] = 1;
    pendingCount_ -= groupSizes_[group];
}

// Turns any exception escaping an entry into error 37 and a Failed run, then counts the task down.
void MultiFilePatcher::runTask(const std::shared_ptr<Run>& run, std::size_t index) {
    const PatchFileEntry& entry = entries_[index];
    try {
        processEntry(run, index);
    } catch (const std::exception& e) {
        // The entry stays pending, and the step must not count as complete.
        logger().print(1, "patchProcess unexpected exception: %s (%s)", entry.path.c_str(), e.what());
        recordFirstError(gameError(37));
        endRun(run, Failed);
    } catch (...) {
        logger().print(1, "patchProcess unexpected exception: %s", entry.path.c_str());
        recordFirstError(gameError(37));
        endRun(run, Failed);
    }
    std::unique_lock<std::mutex> lock(runMutex_);
    // Only the last task of the run goes on; delivered prevents a second delivery.
    if (--run->openTasks > 0 || run->delivered) return;
    run->delivered = true;
    // The sync and folder walk run outside the lock, so stop() does not wait for them.
    lock.unlock();
    // The step's own writes reach the disk before it counts as done; the
    // other tasks have ended, so nothing adds to them any more.
    if (run->result.load() == Completed) {
        // A failed sync is logged but leaves the result Completed.
        if (!run->syncWritten()) logger().print(1, "patch - sync of %s failed", installDirectory_.c_str());
        removeLeftovers();
    }
    run->promise.set_value(static_cast<PatchResult>(run->result.load()));
}

void MultiFilePatcher::processEntry(const std::shared_ptr<Run>& run, std::size_t index) {
    const PatchFileEntry& entry = entries_[index];
    // A task starting after the run stopped only confirms Stopped; its entry stays pending.
    if (run->stop) {
        endRun(run, Stopped);
        return;
    }
    try {
        processChecked(run, index);
    } catch (const fs::filesystem_error& e) {
        // Only the link-loop and not-a-directory errors become an unsafe-path failure; others
        // rethrow to runTask as error 37.
        if (e.code() != std::errc::too_many_symbolic_link_levels && e.code() != std::errc::not_a_directory) throw;
        // A link on the way into the game folder is never followed.
        logger().print(1, "patch - %s is not below the game folder: %s", entry.path.c_str(), e.what());
        recordFirstError(gameError(24) + " - " + std::to_string(kUnreadableListStatus));
        endRun(run, Failed);
    }
}

void MultiFilePatcher::processChecked(const std::shared_ptr<Run>& run, std::size_t index) {
    const PatchFileEntry& entry = entries_[index];
    PatchFileProcessor processor(run->stop, run->patchStop, installDirectory_, workDirectory_, entry);
    // A verified file counts as it is read; an entry that does not end done
    // takes its bytes back, and one that does counts exactly its size.
    uint64_t reported = 0;
    std::function<void(uint64_t)> progress;
    // Set only for a Verify with a calculator, so reported stays 0 otherwise and takeBack never
    // reaches a null calculator_.
    if (entry.type == Verify && calculator_) {
        progress = [this, &reported](uint64_t bytes) {
            reported += bytes;
            calculator_->addProcessedSize(bytes);
        };
    }
    const auto takeBack = [&] {
        // 0 - reported is the unsigned wrap of minus reported: e.g. 400 read bytes are passed as
        // 2^64 - 400.
        if (reported > 0) calculator_->addProcessedSize(0 - reported);
    };
    std::optional<SafePath::BaseFolder> installFolder;
    // The shared install folder is copied under baseMutex and used outside it.
    if (entry.type == Modify || entry.type == Verify) {  // the entries whose check reads the file
        std::lock_guard<std::mutex> lock(run->baseMutex);
        if (!run->base) run->base.emplace(installDirectory_, false);  // a failure is tried again by the next entry
        installFolder = run->base;
    }
    // installFolder is empty only for Add and Remove, which check answers without reading.
    processor.check(progress, installFolder ? &*installFolder : nullptr);
    switch (processor.getStatus()) {
    // Only a Modify whose file already has the new hash gets here; it counts no patched bytes.
    case PatchFileProcessor::AlreadyDone:
        markDone(index);
        return;
    case PatchFileProcessor::StoppedDuringCheck:
        takeBack();
        endRun(run, Stopped);
        return;
    case PatchFileProcessor::Unexpected: {
        // A Modify's file should be the old version and a Verify's the new one, so the restore
        // asks for that version.
        const std::string& version = entry.type == Modify ? fromVersion_ : toVersion_;
        if (!restoreCallback_ || !restoreCallback_(version, entry.path)) {
            takeBack();
            endRun(run, Failed);
            return;
        }
        // The restored file and its folder are queued for the end-of-run sync, and the entry goes
        // on to its step, so a restored Modify is still patched.
        run->wrote(installDirectory_ + "/" + entry.path, true);
        break;
    }
    default:
        break;
    }

    int result = PatchFileProcessor::Done;
    switch (entry.type) {
    case Modify:
        result = processor.applyModify();
        break;
    case Remove:
        result = processor.removeFile();
        break;
    case Verify:
    case Add:
        break;
    }
    // A run ended by another task overrides this entry's success; a Verify then takes back the
    // bytes it counted.
    if (run->result.load() == Stopped || result == PatchFileProcessor::StepStopped) {
        if (entry.type == Verify) takeBack();
        endRun(run, Stopped);
    } else if (result == PatchFileProcessor::StepFailed) {
        if (!processor.getFailureDetail().empty()) recordFirstError(processor.getFailureDetail());
        endRun(run, Failed);
    } else {
        // Tops the verified figure up to exactly fileSize: e.g. 1000 listed bytes with 1000
        // already reported adds 0.
        if (entry.type == Verify && calculator_) calculator_->addProcessedSize(entry.fileSize - reported);
        if (entry.type == Modify) patchedBytes_ += entry.fileSize;
        // The patched file was fsynced before placement and a removal changes only the folder, so
        // only the folder is queued.
        if (entry.type == Modify || entry.type == Remove) run->wrote(installDirectory_ + "/" + entry.path, false);
        markDone(index);
    }
}

}  // namespace ZELK::Service
