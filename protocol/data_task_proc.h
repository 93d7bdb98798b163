#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "protocol/http_client.h"

namespace ZELK::Core {

class HTTPFileDownload;

// The file sink of one HTTPFileDownload. Only a 2xx body reaches the file;
// an error page is dropped. A 200 answer to a ranged request restarts the
// file from byte 0.
// Thread-safety: the transfer callbacks, and the progress callback they
// make, run on the download job's thread; requestAbort and written() may
// come from any thread; the setters and beginTransfer run on the owner's
// thread while no job runs.
class DataTaskProc : public HTTPDataTaskDelegate {
public:
    // Bytes between two progress reports; the first piece and the last are
    // always reported.
    static constexpr int64_t kProgressStep = 1 << 20;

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
    // so an error answer leaves a partial file as it was. The progress
    // callback set so far serves this transfer.
    void beginTransfer(bool rangeRequested);
    // After the transfer: a 2xx answer without any body still restarts the
    // file when no range was asked for; bytes not yet reported are.
    void endTransfer(int code);
    void requestAbort() { abort_ = true; }
    // -1 once after an abort request (clearing it), else 0.
    int checkAbort();

    // Takes effect with the next transfer. It gets the bytes written so far
    // divided by the expected length (0 without one) and must be quick: the
    // transfer waits for it. An exception from it is dropped.
    void setProgressCallback(std::function<void(const HTTPFileDownload*, float)> callback);

    void onResponseStatus(int code) override;
    void onResponse(const HTTPHeader& header) override;
    void onData(const char* data, size_t size, size_t count) override;
    int onProgress(double totalToReceive, double received, double totalToSend, double sent) override;

    int64_t totalLength() const { return totalLength_; }
    // The file's length so far; readable from any thread.
    int64_t written() const { return written_.load(std::memory_order_relaxed); }

private:
    void reportProgress(int64_t written);

    const HTTPFileDownload* owner_;  // Not owned; outlives the sink's jobs.
    std::string path_;
    std::ofstream file_;
    std::atomic<bool> abort_{false};
    bool rangeRequested_ = false;
    bool acceptBody_ = false;
    bool sawStatus_ = false;
    int64_t totalLength_ = 0;
    std::atomic<int64_t> written_{0};  // added to by the job's thread only
    int64_t reportedAt_ = -1;          // written() at the last report; -1 before the first
    std::function<void(const HTTPFileDownload*, float)> progressCallback_;
    std::function<void(const HTTPFileDownload*, float)> transferCallback_;  // the running transfer's copy
};

// The leading decimal digits of a header value as a number; 0 without any.
int64_t leadingNumber(const std::string& text);

}  // namespace ZELK::Core
