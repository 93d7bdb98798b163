/*
 * Fetches one listed file over HTTP into a part file beside its name, and places it only when its
 * size and SHA-1 match. openPart continues or recreates the part. transfer builds the request,
 * ranged when continuing, and runs it on the global pool with a PartFileSink that writes, hashes
 * and counts each chunk; it then checks the result and renames. fetchFile settles progress and
 * drops parts that cannot be continued, and fetchWithAttempts retries it. The two report functions
 * turn a FetchResult into catalogue text and a log line.
 */
#include "service/download_attempt.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "core/thread_pool.h"
#include "protocol/data_task_proc.h"
#include "protocol/http_client.h"
#include "protocol/http_request.h"
#include "service/update_file_rules.h"

namespace ZELK::Service {

namespace {

// Suffix of the part file beside the target; an empty suffix names the target itself.
constexpr const char* kPart = ".part";
constexpr std::size_t kBufferSize = 1 << 20;

Core::LauncherLogger& logger() { return Core::LauncherLogger::getInstance(); }

// One read buffer per thread for every whole-file pass.
std::vector<char>& threadBuffer() {
    // Allocated once per thread at 1 << 20 = 1,048,576 bytes and reused by every later hashRest
    // call on that thread.
    thread_local std::vector<char> buffer(kBufferSize);
    return buffer;
}

// Feeds `fd` from its current offset to its end into `hash`, telling
// `progress` (when set) the bytes of each read; false on a read error or a
// stop.
bool hashRest(int fd, Core::SHA1& hash, const std::atomic<bool>* stop,
              const std::function<void(uint64_t)>& progress = {}) {
    std::vector<char>& buffer = threadBuffer();
    for (;;) {
        // stop is polled before every read, so a pass over a large file ends within one buffer
        // after stop is set.
        if (stop && stop->load()) return false;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; any other error ends the pass as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        if (progress) progress(static_cast<uint64_t>(n));
    }
}

// Ends the transfer with a known outcome; thrown from the sink's callbacks.
struct FetchAbort : std::runtime_error {
    // Carries the whole FetchResult so transfer can return it unchanged from its catch; what() is
    // the detail.
    explicit FetchAbort(FetchResult r) : std::runtime_error(r.detail), result(std::move(r)) {}
    FetchResult result;
};

[[noreturn]] void abortWith(FetchFailure failure, int code, std::string detail) {
    throw FetchAbort(FetchResult{failure, code, std::move(detail)});
}

// Writes the body of a 2xx answer into the part file, hashing and counting
// as it goes. Runs on the transfer's thread only.
class PartFileSink : public Core::HTTPDataTaskDelegate {
public:
    // written_ starts at resumedFrom and the hash already covers the part's existing bytes, so
    // both describe the whole file, not just this answer's body.
    PartFileSink(const SafePath::FileSpot& spot, Core::UniqueFd part, uint64_t resumedFrom, Core::SHA1 hash,
                 uint64_t listedSize, const std::atomic<bool>& stop, const std::function<void(int64_t)>& progress)
        : spot_(spot),
          part_(std::move(part)),
          resumedFrom_(resumedFrom),
          written_(resumedFrom),
          hash_(std::move(hash)),
          listedSize_(listedSize),
          stop_(stop),
          progress_(progress) {}

    void onResponseStatus(int code) override {
        status_ = code;
        // Only a 2xx answer is written; for anything else the body is ignored and transfer reports
        // the status afterwards.
        accept_ = code >= 200 && code < 300;
        // A ranged request answered with anything but its range starts over.
        if (accept_ && resumedFrom_ > 0 && code != 206) restart();
    }

    void onResponse(const Core::HTTPHeader& header) override {
        if (!accept_) return;
        std::string length;
        if (!header.getValue("Content-Length", length)) return;
        // Compared against the room left, so no sum of outside numbers can
        // overflow.
        const uint64_t announced = static_cast<uint64_t>(Core::leadingNumber(length));
        // Example: listed 5000 bytes with 1000 written leaves room for 4000; an announced 4001
        // aborts as WrongSize.
        if (announced > listedSize_ - written_) {
            abortWith(FetchFailure::WrongSize, 0, "announced " + length + " bytes after " + std::to_string(written_));
        }
    }

    void onData(const char* data, size_t size, size_t count) override {
        if (!accept_) return;  // an error page never reaches the file
        const uint64_t bytes = static_cast<uint64_t>(size) * count;
        // written_ never exceeds listedSize_, because openPart only continues shorter parts and
        // this check keeps it so; the subtraction therefore never wraps.
        if (bytes > listedSize_ - written_) {
            abortWith(FetchFailure::WrongSize, 0, "more than " + std::to_string(listedSize_) + " bytes");
        }
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::write(part_.get(), data + done, bytes - done);
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes is treated as a failure so the loop cannot spin.
            if (n <= 0) abortWith(FetchFailure::Io, 201, "failed to write file");
            done += static_cast<size_t>(n);
        }
        // The hash and the counters advance only after the whole chunk is on disk.
        hash_.update(data, bytes);
        written_ += bytes;
        reported_ += static_cast<int64_t>(bytes);
        if (progress_) progress_(static_cast<int64_t>(bytes));
    }

    // Answers 1 once stop is set; this is how stop reaches the running transfer.
    int onProgress(double, double, double, double) override { return stop_.load() ? 1 : 0; }

    int status() const { return status_; }
    uint64_t written() const { return written_; }
    int64_t reported() const { return reported_; }
    std::string digest() { return hash_.finalizeHex(); }
    Core::UniqueFd& part() { return part_; }
    bool sawStatus() const { return status_ != 0; }

private:
    // Drops the part and everything counted for it, so a whole 200 body is written and hashed from
    // byte 0.
    void restart() {
        part_.reset();
        spot_.remove(kPart);
        std::error_code ec;
        part_ = spot_.createNew(kPart, ec);
        if (!part_.valid()) abortWith(FetchFailure::Io, 200, "failed to open file");
        hash_ = Core::SHA1();
        resumedFrom_ = 0;
        written_ = 0;
    }

    // These refer to objects of transfer and its caller, which outlive the callbacks because
    // transfer waits on the pool's future before returning.
    const SafePath::FileSpot& spot_;
    Core::UniqueFd part_;
    uint64_t resumedFrom_;
    uint64_t written_;
    Core::SHA1 hash_;
    const uint64_t listedSize_;
    const std::atomic<bool>& stop_;
    const std::function<void(int64_t)>& progress_;
    int status_ = 0;
    bool accept_ = false;
    int64_t reported_ = 0;
};

// Opens the part file to continue or to start: a regular part shorter than
// the listed size is continued (its bytes hashed once), anything else at the
// part's name goes.
FetchResult openPart(const SafePath::FileSpot& spot, uint64_t listedSize, const std::atomic<bool>& stop,
                     Core::UniqueFd& part, uint64_t& resumeFrom, Core::SHA1& hash) {
    std::error_code ec;
    const auto openFailure = [&]() -> FetchResult {
        // ELOOP from the spot is reported as UnsafePath, which fetchWithAttempts does not retry.
        if (ec == std::errc::too_many_symbolic_link_levels) return {FetchFailure::UnsafePath, ec.value(), ec.message()};
        return {FetchFailure::Io, 200, "failed to open file: " + ec.message()};
    };
    // resumeFrom stays 0 unless an existing part is actually continued.
    resumeFrom = 0;
    // Most files have no part yet: made at once, without a look first.
    part = spot.createNew(kPart, ec);
    if (part.valid()) return {};
    // Any failure other than an existing entry is final here.
    if (ec != std::errc::file_exists) return openFailure();
    uint64_t size = 0;
    const SafePath::FileSpot::Kind kind = spot.kind(kPart, &size, ec);
    // Example: with 5000 bytes listed, a regular 1000-byte part is continued from 1000. An empty
    // part, one of 5000 bytes or more, or a non-regular entry is replaced.
    if (kind == SafePath::FileSpot::Kind::Regular && size > 0 && size < listedSize) {
        part = spot.openExisting(kPart, ec);
        // The existing bytes are hashed so the final digest covers the whole file; the seek leaves
        // the write offset at the end.
        if (part.valid() && hashRest(part.get(), hash, &stop) && ::lseek(part.get(), 0, SEEK_END) >= 0) {
            resumeFrom = size;
            return {};
        }
        // A stop leaves the part for a later run; a read or seek failure instead falls through to
        // replacing it.
        if (stop.load()) return {FetchFailure::Stopped, 0, ""};
        hash = Core::SHA1();
        part.reset();
    }
    if (kind != SafePath::FileSpot::Kind::Missing) spot.remove(kPart);
    part = spot.createNew(kPart, ec);
    if (!part.valid()) return openFailure();
    resumeFrom = 0;
    return {};
}

FetchResult transfer(const FetchRequest& request, const SafePath::FileSpot& spot, const std::atomic<bool>& stop,
                     const std::function<void(int64_t)>& progress, int64_t& reported) {
    Core::UniqueFd part;
    uint64_t resumeFrom = 0;
    Core::SHA1 hash;
    FetchResult opened = openPart(spot, request.fileSize, stop, part, resumeFrom, hash);
    // A stop or an open failure returns before any request is made.
    if (!opened.placed()) return opened;

    auto httpRequest = std::make_shared<Core::HTTPRequest>();
    httpRequest->setURL(Core::URL(request.downloadUrl));
    httpRequest->setMethod(Core::HTTPMethod::Get);
    httpRequest->setConnectTimeout(300);
    httpRequest->setReadTimeout(200);
    // Example: resumeFrom 1000 and fileSize 5000 ask for bytes=1000-4999, the rest of the file.
    if (resumeFrom > 0) {
        httpRequest->setHeaderValue("Range", "bytes=" + std::to_string(resumeFrom) + "-" +
                                                 std::to_string(request.fileSize - 1));
    }
    // The sink owns the part descriptor from here; the shared_ptr keeps it alive inside the pool's
    // task.
    auto sink = std::make_shared<PartFileSink>(spot, std::move(part), resumeFrom, std::move(hash), request.fileSize,
                                               stop, progress);
    Core::HTTPStatus status;
    try {
        // The transfer runs on the download pool, which bounds how many run.
        status = Core::globalThreadPool
                     ->enqueue([httpRequest, sink] { return Core::HTTPClient::getInstance().download(httpRequest, sink); })
                     .get();
    } catch (const FetchAbort& e) {
        // FetchAbort carries the sink's own outcome. Every branch copies reported out so fetchFile
        // can take back exactly what progress was told.
        reported = sink->reported();
        return e.result;
    } catch (const Core::HTTPClientException& e) {
        reported = sink->reported();
        // While stop is set, a client error is reported as Stopped, which fetchWithAttempts does
        // not retry.
        if (stop.load()) return {FetchFailure::Stopped, 0, ""};
        return {FetchFailure::Network, e.getErrorCode(), e.what()};
    } catch (const std::exception& e) {
        reported = sink->reported();
        if (stop.load()) return {FetchFailure::Stopped, 0, ""};
        return {FetchFailure::Other, 0, e.what()};
    }
    reported = sink->reported();
    if (stop.load()) return {FetchFailure::Stopped, 0, ""};
    if (!status.isSuccess()) return {FetchFailure::Status, status.getCode(), std::to_string(status.getCode())};
    // The digest is taken before closing. A failed close removes the part, so the next attempt
    // starts from byte 0.
    const std::string digest = sink->digest();
    if (!sink->part().close()) {
        spot.remove(kPart);
        return {FetchFailure::Io, 202, "failed to close file"};
    }
    // A body shorter than the listed size also fails as Hash, and fetchFile then removes the part.
    if (sink->written() != request.fileSize || digest != request.fileHash) return {FetchFailure::Hash, 0, digest};
    // The verified part is renamed onto the file's own name, replacing whatever is there.
    if (std::error_code ec = spot.rename(kPart, "")) return {FetchFailure::Io, 202, "failed to place file: " + ec.message()};
    return {};
}

}  // namespace

std::string hashAt(const SafePath::FileSpot& spot, const std::string& suffix, const std::atomic<bool>* stop,
                   const std::function<void(uint64_t)>& progress) {
    std::error_code ec;
    Core::UniqueFd fd = spot.openRead(suffix, ec);
    // Every failure, a stop included, gives the empty string.
    if (!fd.valid()) return "";
    Core::SHA1 hash;
    if (!hashRest(fd.get(), hash, stop, progress)) return "";
    return hash.finalizeHex();
}

FetchResult fetchFile(const FetchRequest& request, const SafePath::FileSpot& spot, const std::atomic<bool>& stop,
                      const std::function<void(int64_t)>& progress) {
    if (stop.load()) return {FetchFailure::Stopped, 0, ""};
    int64_t reported = 0;
    FetchResult result = transfer(request, spot, stop, progress, reported);
    // Removing the part here makes the next attempt start from byte 0.
    if (result.startsOver()) spot.remove(kPart);
    if (progress) {
        // A failed fetch takes its bytes back; a placed file counts exactly
        // its size (a resumed part's earlier bytes included).
        const int64_t settled = result.placed() ? static_cast<int64_t>(request.fileSize) : 0;
        // Example: a 5000-byte file resumed at 1000 reports 4000 while writing, then gets +1000 on
        // success. A fetch that failed after reporting 300 gets -300.
        if (settled != reported) progress(settled - reported);
    }
    return result;
}

AttemptsOutcome fetchWithAttempts(const FetchRequest& request, const SafePath::FileSpot& spot,
                                  const std::atomic<bool>& stop, const std::function<void(int64_t)>& progress,
                                  int maxAttempts, const std::function<void(int, const FetchResult&)>& onFailure) {
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        // Checked before each attempt, so no new transfer starts after a stop.
        if (stop.load()) return AttemptsOutcome::Stopped;
        const FetchResult result = fetchFile(request, spot, stop, progress);
        if (result.placed()) return AttemptsOutcome::Placed;
        // stop is checked again, since a fetch may fail in another way while stop is being set.
        if (result.failure == FetchFailure::Stopped || stop.load()) return AttemptsOutcome::Stopped;
        if (onFailure) onFailure(attempt, result);
        // onFailure still sees an unsafe path before the loop gives up.
        if (result.failure == FetchFailure::UnsafePath) return AttemptsOutcome::Failed;
    }
    return AttemptsOutcome::Failed;
}

std::string reportGameFetchFailure(const std::string& logPath, int attempt, int maxAttempts,
                                   const FetchResult& result) {
    // Looks up category 1 of the catalogue; the updater uses category 0.
    const auto gameError = [](int id) { return Core::launcherErrorMessages.at({1, id}); };
    const char* path = logPath.c_str();
    const bool last = attempt >= maxAttempts;
    // Status, Hash and WrongSize produce text only on the last attempt; the other kinds produce it
    // on every attempt.
    switch (result.failure) {
    case FetchFailure::Status:
        logger().print(1, "failed to download file: %s - status code: %d (%d/%d)", path, result.code, attempt,
                       maxAttempts);
        // On the last attempt the text ends with the status code, for example " - 404".
        return last ? gameError(26) + " - " + std::to_string(result.code) : "";
    case FetchFailure::Hash:
        logger().print(1, "failed to download file: %s - hash different: %s (%d/%d)", path, result.detail.c_str(),
                       attempt, maxAttempts);
        return last ? gameError(13) : "";
    case FetchFailure::WrongSize:
        logger().print(1, "failed to download file: %s - longer than listed: %s (%d/%d)", path,
                       result.detail.c_str(), attempt, maxAttempts);
        return last ? gameError(13) : "";
    case FetchFailure::Io:
        logger().print(1, "download file(io) %s exception occurred: %s (%d/%d)", path, result.detail.c_str(), attempt,
                       maxAttempts);
        return gameError(25) + " - " + std::to_string(result.code);
    case FetchFailure::Network:
        logger().print(1, "download file(network) %s exception occurred: %s (%d/%d)", path, result.detail.c_str(),
                       attempt, maxAttempts);
        return gameError(27) + " - " + std::to_string(result.code);
    case FetchFailure::UnsafePath:
        logger().print(1, "download file: %s - not below the game folder: %s", path, result.detail.c_str());
        return gameError(24) + " - " + std::to_string(kUnreadableListStatus);
    case FetchFailure::Other:
    default:
        logger().print(1, "download file(unknown) %s exception occurred: %s (%d/%d)", path, result.detail.c_str(),
                       attempt, maxAttempts);
        return gameError(28);
    }
}

std::string reportUpdaterFetchFailure(const std::string& listPath, const std::string& targetPath, int attempt,
                                      int maxAttempts, const FetchResult& result) {
    const auto updateError = [](int id) { return Core::launcherErrorMessages.at({0, id}); };
    std::string text;
    std::string failure;
    switch (result.failure) {
    case FetchFailure::Network:
        text = updateError(27) + " - " + std::to_string(result.code);
        failure = "download file(network) " + targetPath + " exception occurred: " + result.detail;
        break;
    case FetchFailure::Status:
        text = updateError(26) + " - " + std::to_string(result.code);
        failure = "launcher file update fail - " + listPath + " status code : " + std::to_string(result.code);
        break;
    case FetchFailure::Hash:
    case FetchFailure::WrongSize:
        text = updateError(13);
        failure = "launcher file update fail - " + listPath + " sha1: " + result.detail;
        break;
    case FetchFailure::Io:
        text = updateError(25) + " - " + std::to_string(result.code);
        failure = "download file(io) " + targetPath + " exception occurred : " + result.detail;
        break;
    case FetchFailure::UnsafePath:
        text = updateError(11) + " - " + std::to_string(kUnreadableListStatus);
        failure = "download file(io) " + targetPath + " exception occurred : " + result.detail;
        break;
    case FetchFailure::Other:
    default:
        text = updateError(28);
        failure = "download file(unknown) " + targetPath + " exception occurred: " + result.detail;
        break;
    }
    // Every kind sets both strings, so each failure logs one line ending in [attempt/maxAttempts]
    // and returns its text.
    logger().print(1, "%s[%d/%d]", failure.c_str(), attempt, maxAttempts);
    return text;
}

}  // namespace ZELK::Service
