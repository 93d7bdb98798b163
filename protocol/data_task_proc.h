#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/http_client.h"

namespace ZELK::Core {

class HTTPFileDownload;
class ThreadPool;

// The file sink of one HTTPFileDownload. Only a 2xx body reaches the file;
// an error page is dropped. A 200 answer to a ranged request restarts the
// file from byte 0.
// Thread-safety: the transfer callbacks run on the download job's thread;
// requestAbort may come from any thread; progress callbacks run one after
// the other on the sink's own worker.
class DataTaskProc : public HTTPDataTaskDelegate {
public:
    explicit DataTaskProc(const HTTPFileDownload* owner);
    ~DataTaskProc() override;

    // Opens the target: appending when `append`, else truncating. Throws
    // std::ios_base::failure "failed to open file".
    void openFile(const std::string& path, bool append);
    // Throws std::ios_base::failure "failed to close file" when the stream
    // failed at closing.
    void closeFile();

    // Set before each transfer: whether it asked for a byte range. Without
    // one the file restarts from byte 0, but only once a 2xx answer arrives,
    // so an error answer leaves a partial file as it was.
    void beginTransfer(bool rangeRequested);
    // After the transfer: a 2xx answer without any body still restarts the
    // file when no range was asked for.
    void endTransfer(int code);
    void requestAbort() { abort_ = true; }
    // -1 once after an abort request (clearing it), else 0.
    int checkAbort();

    void setProgressCallback(std::function<void(const HTTPFileDownload*, float)> callback);
    // Returns once every progress callback queued so far has run.
    void drainProgress();

    void onResponseStatus(int code) override;
    void onResponse(const HTTPHeader& header) override;
    void onData(const char* data, size_t size, size_t count) override;
    int onProgress(double totalToReceive, double received, double totalToSend, double sent) override;

    int64_t totalLength() const { return totalLength_; }
    int64_t written() const { return written_; }

private:
    const HTTPFileDownload* owner_;  // Not owned; outlives the sink's jobs.
    std::string path_;
    std::ofstream file_;
    std::atomic<bool> abort_{false};
    bool rangeRequested_ = false;
    bool acceptBody_ = false;
    bool sawStatus_ = false;
    int64_t totalLength_ = 0;
    int64_t written_ = 0;
    std::mutex callbackMutex_;  // guards progressCallback_
    std::function<void(const HTTPFileDownload*, float)> progressCallback_;
    std::unique_ptr<ThreadPool> progressPool_;
};

// The leading decimal digits of a header value as a number; 0 without any.
int64_t leadingNumber(const std::string& text);

}  // namespace ZELK::Core
