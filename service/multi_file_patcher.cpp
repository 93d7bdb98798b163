#include "service/multi_file_patcher.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "core/thread_pool.h"
#include "platform/bsdiff/bsdiff.h"
#include "platform/launcher_platform.h"
#include "service/file_placement.h"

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

PatchFileProcessor::PatchFileProcessor(const std::atomic<bool>& stopFlag, bool& patchStop,
                                       std::string installDirectory, std::string workDirectory, PatchFileEntry entry)
    : stop_(stopFlag),
      patchStop_(patchStop),
      installDirectory_(std::move(installDirectory)),
      workDirectory_(std::move(workDirectory)),
      entry_(std::move(entry)) {}

void PatchFileProcessor::check() {
    if (entry_.type == Add || entry_.type == Remove) {
        status_ = Proceed;
        return;
    }
    const std::string digest = Core::SHA1::fromFile(installDirectory_ + "/" + entry_.path, &stop_);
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

PatchApplication applyFilePatch(const std::string& installDirectory, const std::string& workDirectory,
                                const std::string& path, const std::string& newHash, uint32_t newSize,
                                const std::atomic<bool>* stop, bool& patchStop, std::mutex* patchMutex,
                                const std::string& logSuffix) {
    const std::string oldFile = installDirectory + "/" + path;
    const std::string patchFile = workDirectory + path + "_patch";
    const std::string patchedFile = workDirectory + path + "_patched";
    const std::string patchName = path + "_patch";
    const std::string patchedName = path + "_patched";
    const char* suffix = logSuffix.c_str();
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    std::error_code ignored;
    fs::remove(patchedFile, ignored);
    try {
        std::unique_lock<std::mutex> lock;
        if (patchMutex != nullptr) lock = std::unique_lock<std::mutex>(*patchMutex);
        // The listed size bounds what a hostile patch can make.
        Platform::Misc::bspatch(oldFile, patchedFile, patchFile, patchStop, newSize);
        logger().print(0, "patch - old file: %s, patched file: %s, patch file: %s%s", path.c_str(),
                       patchedName.c_str(), patchName.c_str(), suffix);
    } catch (const std::system_error& e) {
        if (e.code().value() == Platform::Misc::kPatchStopped) {
            logger().print(0, "stop patch%s", suffix);
            return {PatchFileProcessor::StepStopped, ""};
        }
        logger().print(1, "failed to patch - exception code: %d%s", e.code().value(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(37) + " - " + std::to_string(e.code().value())};
    }
    if (stopped()) return {PatchFileProcessor::StepStopped, ""};
    if (Core::SHA1::fromFile(patchedFile, stop) != newHash) {
        if (stopped()) return {PatchFileProcessor::StepStopped, ""};
        fs::remove(patchedFile, ignored);
        logger().print(1, "failed to hash check - patched file: %s%s", patchedName.c_str(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(38)};
    }
    Core::LauncherPlatform::removeFileReadonlyAttribute(oldFile);
    Core::LauncherPlatform::removeFileReadonlyAttribute(patchFile);
    fs::remove(patchFile, ignored);
    if (std::error_code ec = placeFile(patchedFile, installDirectory, path)) {
        logger().print(0, "file rename failed - %s %s, error: %s%s", patchedName.c_str(), path.c_str(),
                       ec.message().c_str(), suffix);
        return {PatchFileProcessor::StepFailed, gameError(39) + " - " + std::to_string(ec.value())};
    }
    logger().print(0, "file rename - %s %s%s", patchedName.c_str(), path.c_str(), suffix);
    return {PatchFileProcessor::Done, ""};
}

int PatchFileProcessor::applyModify(std::mutex& patchMutex) {
    logger().print(0, "download file: %s", (entry_.path + "_patch").c_str());
    PatchApplication applied = applyFilePatch(installDirectory_, workDirectory_, entry_.path, entry_.fileHash,
                                              entry_.fileSize, &stop_, patchStop_, &patchMutex, "");
    failureDetail_ = applied.failureDetail;
    return applied.result;
}

int PatchFileProcessor::removeFile() {
    logger().print(0, "remove file: %s", entry_.path.c_str());
    std::error_code ignored;
    fs::remove(installDirectory_ + "/" + entry_.path, ignored);
    return Done;
}

// One run's state; tasks of an earlier run keep their own.
struct MultiFilePatcher::Run {
    std::atomic<bool> stop{false};          // aborts SHA-1 passes
    alignas(std::atomic_ref<bool>::required_alignment) bool patchStop = false;  // aborts the binary patch
    std::atomic<int> result{Completed};
    std::promise<PatchResult> promise;
    int openTasks = 0;  // guarded by the patcher's runMutex_
    bool delivered = false;  // guarded by the patcher's runMutex_

    void raiseStop() {
        stop = true;
        std::atomic_ref<bool>(patchStop).store(true);
    }
};

unsigned MultiFilePatcher::poolSize() {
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
    for (std::size_t i = 0; i < entries_.size(); ++i) pending_.push_back(i);
}

MultiFilePatcher::~MultiFilePatcher() {
    stop();
    pool_.reset();
}

void MultiFilePatcher::setRestoreCallback(RestoreCallback callback) { restoreCallback_ = std::move(callback); }

std::future<MultiFilePatcher::PatchResult> MultiFilePatcher::start() {
    std::unique_lock<std::mutex> lock(runMutex_);
    if (currentRun_ && !currentRun_->delivered) throw std::future_error(std::future_errc::future_already_retrieved);
    auto run = std::make_shared<Run>();
    std::vector<std::size_t> queued;
    {
        std::lock_guard<std::mutex> pendingLock(pendingMutex_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].type != Verify || !calculator_) continue;
            const bool pending = std::any_of(pending_.begin(), pending_.end(),
                                             [&](std::size_t p) { return entries_[p].path == entries_[i].path; });
            if (!pending) calculator_->addProcessedSize(entries_[i].fileSize);
        }
        queued = pending_;
    }
    if (!pool_) pool_ = std::make_unique<Core::ThreadPool>(poolSize());
    run->openTasks = static_cast<int>(queued.size());
    currentRun_ = run;
    std::future<PatchResult> future = run->promise.get_future();
    if (queued.empty()) {
        run->delivered = true;
        run->promise.set_value(Completed);
    }
    for (std::size_t index : queued) pool_->enqueue([this, run, index] { runTask(run, index); });
    return future;
}

void MultiFilePatcher::stop() {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (currentRun_) endRun(currentRun_, Stopped);
}

bool MultiFilePatcher::hasPendingEntries() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return !pending_.empty();
}

std::string MultiFilePatcher::getFirstError() const {
    std::lock_guard<std::mutex> lock(firstErrorMutex_);
    return firstError_;
}

void MultiFilePatcher::recordFirstError(const std::string& text) {
    std::lock_guard<std::mutex> lock(firstErrorMutex_);
    if (firstError_.empty()) firstError_ = text;
}

void MultiFilePatcher::endRun(const std::shared_ptr<Run>& run, PatchResult result) {
    int expected = Completed;
    if (run->result.compare_exchange_strong(expected, result)) run->raiseStop();
}

void MultiFilePatcher::markDone(const PatchFileEntry& entry) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    std::erase_if(pending_, [&](std::size_t p) { return entries_[p].path == entry.path; });
}

void MultiFilePatcher::runTask(const std::shared_ptr<Run>& run, std::size_t index) {
    const PatchFileEntry& entry = entries_[index];
    try {
        processEntry(run, entry);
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
    std::lock_guard<std::mutex> lock(runMutex_);
    if (--run->openTasks == 0 && !run->delivered) {
        run->delivered = true;
        run->promise.set_value(static_cast<PatchResult>(run->result.load()));
    }
}

void MultiFilePatcher::processEntry(const std::shared_ptr<Run>& run, const PatchFileEntry& entry) {
    if (run->stop) {
        endRun(run, Stopped);
        return;
    }
    PatchFileProcessor processor(run->stop, run->patchStop, installDirectory_, workDirectory_, entry);
    processor.check();
    switch (processor.getStatus()) {
    case PatchFileProcessor::AlreadyDone:
        markDone(entry);
        return;
    case PatchFileProcessor::StoppedDuringCheck:
        endRun(run, Stopped);
        return;
    case PatchFileProcessor::Unexpected: {
        const std::string& version = entry.type == Modify ? fromVersion_ : toVersion_;
        if (!restoreCallback_ || !restoreCallback_(version, entry.path)) {
            endRun(run, Failed);
            return;
        }
        break;
    }
    default:
        break;
    }

    int result = PatchFileProcessor::Done;
    switch (entry.type) {
    case Modify:
        result = processor.applyModify(patchMutex_);
        break;
    case Remove:
        result = processor.removeFile();
        break;
    case Verify:
        if (calculator_) calculator_->addProcessedSize(entry.fileSize);
        break;
    case Add:
        break;
    }
    if (run->result.load() == Stopped || result == PatchFileProcessor::StepStopped) {
        endRun(run, Stopped);
    } else if (result == PatchFileProcessor::StepFailed) {
        if (!processor.getFailureDetail().empty()) recordFirstError(processor.getFailureDetail());
        endRun(run, Failed);
    } else {
        markDone(entry);
    }
}

}  // namespace ZELK::Service
