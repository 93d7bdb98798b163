#include "service/multi_file_downloader.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/thread_pool.h"
#include "platform/launcher_platform.h"
#include "service/download_attempt.h"
#include "service/game_folder.h"
#include "service/safe_path.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

namespace {

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

}  // namespace

// One run's shared state; workers of an earlier run keep their own and never
// touch a later run's.
struct MultiFileDownloader::Run {
    std::vector<std::size_t> queued;  // the entries of the run, in list order
    std::atomic<std::size_t> next{0};  // the first entry of queued no worker took yet
    std::atomic<bool> stop{false};
    std::atomic<int> ending{-1};  // the first Failed or Stopped, -1 while none
    std::promise<DownloadResult> promise;
    std::mutex deliverMutex;  // guards delivered
    bool delivered = false;
    int openTasks = 0;  // workers not ended; guarded by the downloader's runMutex_
    // The base directory, opened (and made) once for the run's files.
    std::mutex baseMutex;
    std::optional<SafePath::BaseFolder> base;  // guarded by baseMutex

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

MultiFileDownloader::MultiFileDownloader(const std::string& baseDirectory, std::vector<DownloadFileEntry> files,
                                         std::shared_ptr<IFileProcessingPercentageCalculator> calculator)
    : baseDirectory_(baseDirectory), calculator_(std::move(calculator)), entries_(std::move(files)) {
    std::unordered_map<std::string_view, std::size_t> groups;
    groups.reserve(entries_.size());
    groupOf_.reserve(entries_.size());
    for (const DownloadFileEntry& entry : entries_) {
        const auto [it, added] = groups.try_emplace(entry.path, groupSizes_.size());
        if (added) groupSizes_.push_back(0);
        ++groupSizes_[it->second];
        groupOf_.push_back(it->second);
    }
    groupDone_.assign(groupSizes_.size(), 0);
    pendingCount_ = entries_.size();
}

MultiFileDownloader::~MultiFileDownloader() {
    stop();
    pool_.reset();  // runs out the queued workers, which end at once on the stop flag
}

std::future<MultiFileDownloader::DownloadResult> MultiFileDownloader::start() {
    std::unique_lock<std::mutex> lock(runMutex_);
    if (currentRun_ && !currentRun_->isDelivered()) throw std::future_error(std::future_errc::future_already_retrieved);
    runEnded_.wait(lock, [this] { return !currentRun_ || currentRun_->openTasks == 0; });

    auto run = std::make_shared<Run>();
    {
        std::lock_guard<std::mutex> pendingLock(pendingMutex_);
        if (calculator_) calculator_->reset();
        run->queued.reserve(pendingCount_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const bool pending = !groupDone_[groupOf_[i]];
            if (pending) run->queued.push_back(i);
            if (!calculator_) continue;
            if (!pending) calculator_->addProcessedSize(entries_[i].fileSize);
            calculator_->addTotalSize(entries_[i].fileSize);
        }
    }
    if (!pool_) pool_ = std::make_unique<Core::ThreadPool>(poolSize());
    // A few workers take the entries in turn: the first file starts at once,
    // and a list of 100,000 costs no task of its own per entry.
    const std::size_t workers = std::min<std::size_t>(poolSize(), run->queued.size());
    run->openTasks = static_cast<int>(workers);
    currentRun_ = run;
    std::future<DownloadResult> future = run->promise.get_future();
    if (workers == 0) run->deliver(Completed);
    for (std::size_t i = 0; i < workers; ++i) {
        pool_->enqueue([this, run] { runWorker(run); });
    }
    return future;
}

void MultiFileDownloader::stop() {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (currentRun_) currentRun_->stop = true;
}

bool MultiFileDownloader::hasPendingFiles() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return pendingCount_ > 0;
}

std::string MultiFileDownloader::getErrorMessage() const {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return errorMessage_;
}

void MultiFileDownloader::setErrorMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    errorMessage_ = text;
}

SafePath::FileSpot MultiFileDownloader::spotOf(Run& run, const DownloadFileEntry& entry) const {
    if (entry.isFullPath) return SafePath::FileSpot::at(entry.path, true);
    if (!SafePath::isSafeRelativePath(entry.path)) return SafePath::FileSpot::below(baseDirectory_, entry.path, true);
    std::unique_lock<std::mutex> lock(run.baseMutex);
    if (!run.base) run.base.emplace(baseDirectory_, true);  // a failure is tried again by the next file
    const SafePath::BaseFolder base = *run.base;
    lock.unlock();
    return base.below(entry.path, true);
}

void MultiFileDownloader::runWorker(const std::shared_ptr<Run>& run) {
    for (std::size_t taken = run->next++; taken < run->queued.size() && !run->stop; taken = run->next++) {
        runEntry(run, run->queued[taken]);
    }
    // The result goes out once no worker of the run works any more, so its
    // receiver never races a transfer that is still ending.
    std::unique_lock<std::mutex> lock(runMutex_);
    if (--run->openTasks == 0) {
        const int ending = run->ending.load();
        const DownloadResult result =
            ending >= 0 ? static_cast<DownloadResult>(ending) : hasPendingFiles() ? Stopped : Completed;
        // The walk of the folder runs outside the lock, so stop() never waits
        // for it; start() refuses until the result is out.
        lock.unlock();
        if (result == Completed) removeLeftovers();
        run->deliver(result);
        lock.lock();
    }
    runEnded_.notify_all();
}

void MultiFileDownloader::runEntry(const std::shared_ptr<Run>& run, std::size_t index) {
    const DownloadFileEntry& entry = entries_[index];
    try {
        processEntry(run, index);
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
}

void MultiFileDownloader::processEntry(const std::shared_ptr<Run>& run, std::size_t index) {
    const DownloadFileEntry& entry = entries_[index];
    std::optional<SafePath::FileSpot> found;
    try {
        found.emplace(spotOf(*run, entry));
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::too_many_symbolic_link_levels && e.code() != std::errc::not_a_directory &&
            e.code() != std::errc::invalid_argument) {
            throw;
        }
        // A link or a file where the list has a folder: never followed.
        setErrorMessage(reportGameFetchFailure(entry.path, 1, kFetchAttempts,
                                               {FetchFailure::UnsafePath, e.code().value(), e.what()}));
        finishRun(run, Failed);
        return;
    }
    const SafePath::FileSpot& spot = *found;
    Core::LauncherPlatform::deleteCache(entry.downloadUrl);

    switch (checkExistingFile(entry, spot, run->stop)) {
    case UpToDate:
        if (calculator_) calculator_->addProcessedSize(entry.fileSize);
        markDone(index);
        return;
    case ReplaceExisting:
        spot.remove("");
        break;
    case DownloadNeeded:
        break;
    }
    if (run->stop) {
        finishRun(run, Stopped);
        return;
    }

    bool succeeded = false;
    if (entry.isRegularFile()) {
        auto progress = [calculator = calculator_](int64_t delta) {
            if (calculator) calculator->addProcessedSize(static_cast<uint64_t>(delta));
        };
        succeeded = fetchWithAttempts({entry.downloadUrl, entry.fileHash, entry.fileSize}, spot, run->stop, progress,
                                      kFetchAttempts, [&](int attempt, const FetchResult& result) {
                                          setErrorMessage(
                                              reportGameFetchFailure(entry.path, attempt, kFetchAttempts, result));
                                      }) == AttemptsOutcome::Placed;
    } else if (entry.isSymbolicLink()) {
        if (std::error_code ec = spot.makeLink(entry.linkTarget)) {
            throw fs::filesystem_error("create_symlink", fs::path(spot.path()), ec);
        }
        succeeded = true;
    } else {
        succeeded = true;  // an unknown type is neither fetched nor linked
    }

    if (succeeded && entry.isRegularFile()) placedBytes_ += entry.fileSize;
    if (succeeded && !run->stop) {
        markDone(index);
    } else if (succeeded) {
        finishRun(run, Stopped);
    } else if (run->stop) {
        finishRun(run, Stopped);  // the part file stays for the next run
    } else {
        spot.remove("");
        spot.remove(".part");
        finishRun(run, Failed);
    }
}

MultiFileDownloader::ExistingFileState MultiFileDownloader::checkExistingFile(const DownloadFileEntry& entry,
                                                                              const SafePath::FileSpot& spot,
                                                                              const std::atomic<bool>& stop) const {
    std::error_code ec;
    std::uint64_t size = 0;
    switch (spot.kind("", &size, ec)) {
    case SafePath::FileSpot::Kind::Missing:
        return DownloadNeeded;
    case SafePath::FileSpot::Kind::Link:
        // A link is never read through; a link entry may already be right.
        if (entry.isSymbolicLink() && spot.readLink() == entry.linkTarget) {
            logger().print(0, "%s already downloaded - symbolic Link same", entry.path.c_str());
            return UpToDate;
        }
        return ReplaceExisting;
    case SafePath::FileSpot::Kind::Other:
        if (ec) throw fs::filesystem_error("status", fs::path(spot.path()), ec);
        return ReplaceExisting;
    case SafePath::FileSpot::Kind::Regular:
        break;
    }
    if (hashAt(spot, "", &stop) == entry.fileHash) {
        logger().print(0, "%s already downloaded - sha1 same", entry.path.c_str());
        return UpToDate;
    }
    if (size >= entry.fileSize || entry.isSymbolicLink()) return ReplaceExisting;
    // A shorter file is what an interrupted download under the final name
    // left: it becomes the part file to continue, unless one is there.
    std::uint64_t partSize = 0;
    if (spot.kind(".part", &partSize, ec) == SafePath::FileSpot::Kind::Missing) spot.rename("", ".part");
    return DownloadNeeded;
}

void MultiFileDownloader::removeLeftovers() const {
    std::vector<std::string> listed;
    listed.reserve(entries_.size());
    for (const DownloadFileEntry& entry : entries_) {
        if (!entry.isFullPath) listed.push_back(entry.path);
    }
    if (listed.empty()) return;
    if (const std::size_t removed = GameFolder::removeDebris(baseDirectory_, listed)) {
        logger().print(0, "download - %zu files left by earlier runs removed", removed);
    }
}

void MultiFileDownloader::markDone(std::size_t index) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    const std::size_t group = groupOf_[index];
    if (groupDone_[group]) return;
    groupDone_[group] = 1;
    pendingCount_ -= groupSizes_[group];
}

void MultiFileDownloader::finishRun(const std::shared_ptr<Run>& run, DownloadResult result) {
    int none = -1;
    run->ending.compare_exchange_strong(none, result);
    run->stop = true;
}

}  // namespace ZELK::Service
