/*
 * Runs one download at a time per object. start() builds the GET request under the mutex, may send
 * a HEAD probe to turn an existing file into a byte-range resume, prepares the sink and queues
 * runJob on the global thread pool. runJob passes the sink to the shared HTTPClient, closes the
 * file, calls the completion callback and only then fulfils the promise. starting_ and
 * jobRunning_, guarded by mutex_ and signalled through jobEnded_, let cancel() and the destructor
 * wait out both the preparing phase and the queued job.
 */
#include "protocol/http_file_download.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/thread_pool.h"
#include "protocol/data_task_proc.h"
#include "protocol/http_client.h"

namespace ZELK::Core {

namespace {

bool isBytesRange(std::string value) {
    // Lower-cases a copy and searches for "bytes" anywhere, so "Bytes" and "none, bytes" both
    // match while "none" does not.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value.find("bytes") != std::string::npos;
}

}  // namespace

HTTPFileDownload::HTTPFileDownload(const URL& url, const std::string& filePath, bool resume)
    : url_(url), filePath_(filePath), resume_(resume), sink_(std::make_shared<DataTaskProc>(this)) {}

HTTPFileDownload::~HTTPFileDownload() {
    // The job sets the result and leaves this object in one locked step.
    std::unique_lock<std::mutex> lock(mutex_);
    jobEnded_.wait(lock, [this] { return !jobRunning_ && !starting_; });
}

void HTTPFileDownload::setCompletionCallback(std::function<void(const HTTPFileDownload*, HTTPStatus)> callback) {
    completion_ = std::move(callback);
}

void HTTPFileDownload::setProgressCallback(std::function<void(const HTTPFileDownload*, float)> callback) {
    sink_->setProgressCallback(std::move(callback));
}

void HTTPFileDownload::setTimeouts(int connectSeconds, int readSeconds) {
    connectTimeout_ = connectSeconds;
    readTimeout_ = readSeconds;
}

std::future<int> HTTPFileDownload::start() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A second start is refused rather than replacing result_, because the running job still
    // fulfils that promise.
    if (jobRunning_ || starting_) throw std::logic_error("download of " + filePath_ + " is still running");
    // An abort left over from a transfer that had already ended must not
    // reach this one; a cancel from now on must.
    sink_->checkAbort();
    starting_ = true;
    // Ends the preparing phase on every way out, so a waiting cancel returns.
    struct StartingGuard {
        HTTPFileDownload& self;
        ~StartingGuard() {
            std::lock_guard<std::mutex> guard(self.mutex_);
            // When start() reached the hand-over to the job, starting_ is already false and the
            // guard does nothing; it only acts when the probe or the file opening throws.
            if (!self.starting_) return;
            self.starting_ = false;
            self.jobEnded_.notify_all();
        }
    } startingGuard{*this};
    // A held request_ means an earlier start() ran and was not cancelled, since cancel() resets
    // it, so a restart resumes even if the object was built without resume.
    bool resume = resume_ || request_ != nullptr;

    auto request = std::make_shared<HTTPRequest>();
    request->setURL(url_);
    request->setMethod(HTTPMethod::Get);
    request->setConnectTimeout(connectTimeout_);
    request->setReadTimeout(readTimeout_);
    request_ = request;
    // Released for the probe and file work so that cancel() can take the mutex, request the abort
    // and wait on starting_.
    lock.unlock();

    std::error_code ec;
    // An error from exists() reads as no file, so neither probe nor removal happens.
    bool exists = std::filesystem::exists(filePath_, ec);
    bool append = false;
    if (exists && resume) {
        auto probe = std::make_shared<HTTPRequest>();
        probe->setURL(url_);
        probe->setMethod(HTTPMethod::Head);
        // The probe carries no time-outs of its own, so it uses the request defaults rather than
        // those given to setTimeouts; its exceptions leave start() through the guard.
        std::shared_ptr<IHTTPResponse> answer = HTTPClient::getInstance().request(probe);
        HTTPHeader header = answer->getHeader();
        std::string ranges;
        std::string length;
        if (answer->getHTTPStatus().isSuccess() && header.getValue("Accept-Ranges", ranges) &&
            header.getValue("Content-Length", length) && isBytesRange(ranges)) {
            int64_t size = FileUtil::getFileSize(filePath_);
            int64_t total = leadingNumber(length);
            // Example: a 4000-byte file and a length of 10000 send "bytes=4000-9999" and append;
            // an empty file, or one of 10000 bytes or more, gets a plain GET.
            if (size > 0 && size < total) {
                request->setHeaderValue("Range", "bytes=" + std::to_string(size) + "-" + std::to_string(total - 1));
                append = true;
            }
        }
    } else if (exists) {
        FileUtil::remove(filePath_, FileUtil::Single, ec);
    }

    sink_->beginTransfer(append);
    sink_->openFile(filePath_, true);  // truncated only when a 2xx body arrives

    lock.lock();
    // A promise gives only one future, so each start needs a fresh one.
    result_ = std::promise<int>();
    std::future<int> future = result_.get_future();
    jobRunning_ = true;
    // Both flags change in one locked step, so a waiting cancel never sees a moment where neither
    // holds and returns before the job.
    starting_ = false;
    lock.unlock();
    try {
        std::shared_ptr<DataTaskProc> sink = sink_;
        // The job keeps its own reference to the sink; this is captured raw and stays valid
        // because the destructor waits for the job.
        globalThreadPool->enqueue([this, request, sink]() { runJob(request, sink); });
    } catch (...) {
        // Queueing failed, so no job will ever clear the flag or close the file; both happen here
        // before the error is rethrown.
        lock.lock();
        jobRunning_ = false;
        jobEnded_.notify_all();
        lock.unlock();
        try {
            sink_->closeFile();
        } catch (...) {
        }
        throw;
    }
    return future;
}

void HTTPFileDownload::runJob(std::shared_ptr<IHTTPRequest> request, std::shared_ptr<DataTaskProc> sink) {
    std::exception_ptr failure;
    // Any non-2xx status maps to kHttpFailed; exceptions from the transfer, the sink or the
    // completion callback go through the future instead.
    int result = kHttpFailed;
    try {
        HTTPStatus status = HTTPClient::getInstance().download(request, sink);
        sink->endTransfer(status.getCode());
        sink->closeFile();
        if (completion_) completion_(this, status);
        result = status.isSuccess() ? kSucceeded : kHttpFailed;
    } catch (...) {
        failure = std::current_exception();
        try {
            sink->closeFile();
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure) {
        result_.set_exception(failure);
    } else {
        result_.set_value(result);
    }
    jobRunning_ = false;
    jobEnded_.notify_all();
}

void HTTPFileDownload::cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobRunning_ || starting_) {
        sink_->requestAbort();
        jobEnded_.wait(lock, [this] { return !jobRunning_ && !starting_; });
    }
    // With request_ gone, the next start() resumes only if the object was built with resume.
    request_.reset();
}

}  // namespace ZELK::Core
