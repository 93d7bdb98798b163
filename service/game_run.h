#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "service/multi_file_downloader.h"
#include "service/multi_file_patcher.h"
#include "service/progress_calculators.h"

namespace ZELK::Service {

// One install, patch or restore of the game: its stop token, the worker it
// runs at the moment (a downloader or a patcher), its progress calculator and
// its completion. Stopping a run is `cancel(); wait();` from any thread but
// the run's own.
//
// Threads: the run's body runs on one thread and calls runDownloader,
// runPatcher and finish; cancel, wait, cancelled and calculator may be called
// from any thread. finish runs exactly once (Body guarantees it), so wait
// always returns once the body has left.
class GameRun {
public:
    enum class Kind { Install, Patch, Restore };

    GameRun(Kind kind, std::shared_ptr<IFileProcessingPercentageCalculator> calculator);
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    Kind kind() const { return kind_; }

    // Sets the stop token and stops the worker that runs now; a worker the
    // body starts later is never started. Idempotent; does not wait.
    void cancel();
    bool cancelled() const { return stop_.load(); }
    // The token, for transfers that poll it (single-file downloads).
    const std::atomic<bool>& token() const { return stop_; }

    // Blocks until the body has finished; at once when it has.
    void wait();
    // The same, bounded; true when finished.
    bool waitFor(std::chrono::milliseconds limit);
    bool finished() const;

    // Runs the worker to its result on the calling thread (the body's);
    // Stopped without starting it once the run is cancelled.
    MultiFileDownloader::DownloadResult runDownloader(const std::shared_ptr<MultiFileDownloader>& downloader);
    MultiFilePatcher::PatchResult runPatcher(const std::shared_ptr<MultiFilePatcher>& patcher);
    // Bytes of game files the workers of this run fetched or patched so far.
    uint64_t writtenBytes() const { return writtenBytes_.load(); }

    // The calculator whose figures the window shows for this run; replaced
    // when a patch plans its chain.
    std::shared_ptr<IFileProcessingPercentageCalculator> calculator() const;
    void setCalculator(std::shared_ptr<IFileProcessingPercentageCalculator> calculator);

    // Marks the body finished and wakes every waiter. Called once, by Body.
    void finish();

    // Scope of a run's body: finishes the run however the body leaves.
    class Body {
    public:
        explicit Body(std::shared_ptr<GameRun> run) : run_(std::move(run)) {}
        ~Body() { run_->finish(); }
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;
        GameRun& run() const { return *run_; }

    private:
        std::shared_ptr<GameRun> run_;
    };

private:
    const Kind kind_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> writtenBytes_{0};

    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::shared_ptr<MultiFileDownloader> downloader_;  // the worker running now, if a downloader
    std::shared_ptr<MultiFilePatcher> patcher_;        // the worker running now, if a patcher
    std::shared_ptr<IFileProcessingPercentageCalculator> calculator_;
};

// What a stretch of a run (its install, its patch) wrote and how long it has
// taken, from the measure's construction: the figures of the log line at the
// stretch's end. On the run's own thread.
class RunMeasure {
public:
    explicit RunMeasure(const GameRun& run)
        : run_(run), bytesAtStart_(run.writtenBytes()), start_(std::chrono::steady_clock::now()) {}

    uint64_t bytes() const { return run_.writtenBytes() - bytesAtStart_; }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    const GameRun& run_;
    const uint64_t bytesAtStart_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace ZELK::Service
