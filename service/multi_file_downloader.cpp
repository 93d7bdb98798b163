#include "service/multi_file_downloader.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "core/thread_pool.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAttempts = 3;

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

}  // namespace

// One run's shared state; tasks of an earlier run keep their own and never
// touch a later run's.
struct MultiFileDownloader::Run {
    std::atomic<bool> stop{false};
    std::atomic<int> ending{-1};  // the first Failed or Stopped, -1 while none
    std::promise<DownloadResult> promise;
    std::mutex deliverMutex;  // guards delivered
    bool delivered = false;
    int openTasks = 0;  // guarded by the downloader's runMutex_

    void deliver(DownloadResult result) {
        std::lock_guard<std::mutex> lock(deliverMutex);
        if (delivered) return;
        delivered = true;
        promise.set_value(result);
    }
    bool isDelivered() {
        std::lock_guard<std::mutex> lock(deliverMutex);
        return delivered;
    }
};

unsigned MultiFileDownloader::poolSize() {
    static const unsigned size = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
    return size;
}

MultiFileDownloader::MultiFileDownloader(const std::string& baseDirectory, const std::vector<DownloadFileEntry>& files,
                                         std::shared_ptr<IFileProcessingPercentageCalculator> calculator)
    : baseDirectory_(baseDirectory), calculator_(std::move(calculator)), entries_(files) {
    pending_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) pending_.push_back(i);
}

MultiFileDownloader::~MultiFileDownloader() {
    stop();
    pool_.reset();  // runs out the queued tasks, which end at once on the stop flag
}

std::future<MultiFileDownloader::DownloadResult> MultiFileDownloader::start() {
    std::unique_lock<std::mutex> lock(runMutex_);
    if (currentRun_ && !currentRun_->isDelivered()) throw std::future_error(std::future_errc::future_already_retrieved);
    runEnded_.wait(lock, [this] { return !currentRun_ || currentRun_->openTasks == 0; });

    auto run = std::make_shared<Run>();
    std::vector<std::size_t> queued;
    {
        std::lock_guard<std::mutex> pendingLock(pendingMutex_);
        if (calculator_) {
            calculator_->reset();
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                const bool pending = std::any_of(pending_.begin(), pending_.end(), [&](std::size_t p) {
                    return entries_[p].path == entries_[i].path;
                });
                if (!pending) calculator_->addProcessedSize(entries_[i].fileSize);
                calculator_->addTotalSize(entries_[i].fileSize);
            }
        }
        queued = pending_;
    }
    if (!pool_) pool_ = std::make_unique<Core::ThreadPool>(poolSize());
    run->openTasks = static_cast<int>(queued.size());
    currentRun_ = run;
    std::future<DownloadResult> future = run->promise.get_future();
    if (queued.empty()) run->deliver(Completed);
    for (std::size_t index : queued) {
        pool_->enqueue([this, run, index] { runTask(run, index); });
    }
    return future;
}

void MultiFileDownloader::stop() {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (currentRun_) currentRun_->stop = true;
}

bool MultiFileDownloader::hasPendingFiles() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return !pending_.empty();
}

std::string MultiFileDownloader::getErrorMessage() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return errorMessage_;
}

void MultiFileDownloader::setErrorMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    errorMessage_ = text;
}

std::string MultiFileDownloader::targetPath(const DownloadFileEntry& entry) const {
    return entry.isFullPath ? entry.path : baseDirectory_ + "/" + entry.path;
}

void MultiFileDownloader::runTask(const std::shared_ptr<Run>& run, std::size_t index) {
    const DownloadFileEntry& entry = entries_[index];
    try {
        if (!run->stop) processEntry(run, entry);
    } catch (const fs::filesystem_error& e) {
        // A folder that cannot be made or a file whose state cannot be read
        // fails the entry like a write error would.
        logger().print(1, "download file(io) %s exception occurred: %s", entry.path.c_str(), e.what());
        if (!run->stop) {
            setErrorMessage(Core::launcherErrorMessages.at({1, 25}) + " - " + std::to_string(e.code().value()));
            finishRun(run, Failed);
        }
    } catch (const std::exception& e) {
        logger().print(1, "download file(unknown) %s exception occurred: %s", entry.path.c_str(), e.what());
        if (!run->stop) {
            setErrorMessage(Core::launcherErrorMessages.at({1, 28}));
            finishRun(run, Failed);
        }
    }
    // The result goes out once no task of the run works any more, so its
    // receiver never races a transfer that is still ending.
    std::lock_guard<std::mutex> lock(runMutex_);
    if (--run->openTasks == 0) {
        const int ending = run->ending.load();
        run->deliver(ending >= 0 ? static_cast<DownloadResult>(ending) : hasPendingFiles() ? Stopped : Completed);
    }
    runEnded_.notify_all();
}

void MultiFileDownloader::processEntry(const std::shared_ptr<Run>& run, const DownloadFileEntry& entry) {
    const std::string target = targetPath(entry);
    fs::create_directories(fs::path(target).parent_path());
    Core::LauncherPlatform::deleteCache(entry.downloadUrl);

    switch (checkExistingFile(entry, target, run->stop)) {
    case UpToDate:
        if (calculator_) calculator_->addProcessedSize(entry.fileSize);
        markDone(run, entry);
        return;
    case ReplaceExisting: {
        std::error_code ignored;
        fs::remove(target, ignored);
        break;
    }
    case DownloadNeeded:
        break;
    }
    if (run->stop) {
        finishRun(run, Stopped);
        return;
    }

    auto progress = [calculator = calculator_](int64_t delta) {
        if (calculator) calculator->addProcessedSize(static_cast<uint64_t>(delta));
    };
    bool succeeded = false;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        if (run->stop) break;
        DownloadAttemptResult result;
        if (entry.isRegularFile()) {
            result = runDownloadAttempt({entry.downloadUrl, target, entry.path, entry.fileHash, entry.fileSize,
                                         attempt, kMaxAttempts},
                                        run->stop, progress);
        } else if (entry.isSymbolicLink()) {
            fs::create_symlink(entry.linkTarget, target);
        }
        if (!result.failed) {
            succeeded = true;
            break;
        }
        if (run->stop) break;
        setErrorMessage(result.errorText);
    }

    if (succeeded && !run->stop) {
        markDone(run, entry);
    } else if (succeeded) {
        finishRun(run, Stopped);
    } else {
        std::error_code ignored;
        fs::remove(target, ignored);
        finishRun(run, run->stop ? Stopped : Failed);
    }
}

MultiFileDownloader::ExistingFileState MultiFileDownloader::checkExistingFile(const DownloadFileEntry& entry,
                                                                              const std::string& target,
                                                                              const std::atomic<bool>& stop) const {
    if (!fs::exists(target)) return DownloadNeeded;
    if (entry.hasFileType && fs::is_symlink(fs::symlink_status(target))) {
        if (!entry.isSymbolicLink()) return ReplaceExisting;
        if (fs::read_symlink(target).string() == entry.linkTarget) {
            logger().print(0, "%s already downloaded - symbolic Link same", entry.path.c_str());
            return UpToDate;
        }
    }
    if (Core::SHA1::fromFile(target, &stop) == entry.fileHash) {
        logger().print(0, "%s already downloaded - sha1 same", entry.path.c_str());
        return UpToDate;
    }
    if (!fs::is_regular_file(target)) return ReplaceExisting;
    return fs::file_size(target) < entry.fileSize ? DownloadNeeded : ReplaceExisting;
}

void MultiFileDownloader::markDone(const std::shared_ptr<Run>&, const DownloadFileEntry& entry) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    std::erase_if(pending_, [&](std::size_t p) { return entries_[p].path == entry.path; });
}

void MultiFileDownloader::finishRun(const std::shared_ptr<Run>& run, DownloadResult result) {
    int none = -1;
    run->ending.compare_exchange_strong(none, result);
    run->stop = true;
}

}  // namespace ZELK::Service
