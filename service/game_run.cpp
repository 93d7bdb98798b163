/*
 * Tracks one game run. cancel sets the stop flag and stops whichever worker is registered.
 * runDownloader and runPatcher register their worker only while the flag is clear, and unregister
 * it once the result arrives. finish marks the end and wakes wait and waitFor. The mutex makes the
 * flag test and the registration a single step against cancel, so a cancel either sees the worker
 * or keeps it from starting.
 */
#include "service/game_run.h"

#include <utility>

namespace ZELK::Service {

GameRun::GameRun(Kind kind, std::shared_ptr<IFileProcessingPercentageCalculator> calculator)
    : kind_(kind), calculator_(std::move(calculator)) {}

void GameRun::cancel() {
    std::shared_ptr<MultiFileDownloader> downloader;
    std::shared_ptr<MultiFilePatcher> patcher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Local copies keep the workers alive for the stop calls below even if the body clears the
        // members meanwhile.
        downloader = downloader_;
        patcher = patcher_;
    }
    // Outside the lock: a worker's stop waits for its tasks, which never
    // take this run's lock.
    if (downloader) downloader->stop();
    if (patcher) patcher->stop();
}

void GameRun::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups and returns at once when finish has already
    // run.
    finishedChanged_.wait(lock, [this] { return finished_; });
}

bool GameRun::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finishedChanged_.wait_for(lock, limit, [this] { return finished_; });
}

bool GameRun::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void GameRun::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        // The workers are released here even when the body left without clearing them.
        downloader_.reset();
        patcher_.reset();
    }
    finishedChanged_.notify_all();
}

MultiFileDownloader::DownloadResult GameRun::runDownloader(const std::shared_ptr<MultiFileDownloader>& downloader) {
    std::future<MultiFileDownloader::DownloadResult> result;
    // Counting from the figure before start adds only what this call placed; for example, 100
    // bytes before and 350 after adds 250.
    const uint64_t placedBefore = downloader->placedBytes();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return MultiFileDownloader::Stopped;
        result = downloader->start();
        downloader_ = downloader;
    }
    // The result is awaited without the lock, so cancel can take the lock meanwhile and stop the
    // worker.
    const auto outcome = result.get();
    writtenBytes_ += downloader->placedBytes() - placedBefore;
    std::lock_guard<std::mutex> lock(mutex_);
    downloader_.reset();
    return outcome;
}

MultiFilePatcher::PatchResult GameRun::runPatcher(const std::shared_ptr<MultiFilePatcher>& patcher) {
    std::future<MultiFilePatcher::PatchResult> result;
    const uint64_t patchedBefore = patcher->patchedBytes();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return MultiFilePatcher::Stopped;
        result = patcher->start();
        patcher_ = patcher;
    }
    const auto outcome = result.get();
    writtenBytes_ += patcher->patchedBytes() - patchedBefore;
    std::lock_guard<std::mutex> lock(mutex_);
    patcher_.reset();
    return outcome;
}

std::shared_ptr<IFileProcessingPercentageCalculator> GameRun::calculator() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calculator_;
}

void GameRun::setCalculator(std::shared_ptr<IFileProcessingPercentageCalculator> calculator) {
    std::lock_guard<std::mutex> lock(mutex_);
    calculator_ = std::move(calculator);
}

}  // namespace ZELK::Service
