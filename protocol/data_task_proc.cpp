/*
 * Writes one download's body to a file, counts the bytes written and reports progress at most
 * about every kProgressStep bytes. For each transfer, beginTransfer resets the per-transfer state
 * and takes a copy of the callback. onResponseStatus then decides whether the body is kept and
 * whether the file is truncated. onResponse opens the file for appending if it is not open yet and
 * computes the expected total from Content-Length plus the bytes already on disk. onData writes
 * and reports progress, and endTransfer handles a 2xx answer with no body and makes the final
 * report. An abort request is a flag that checkAbort consumes.
 */
#include "protocol/data_task_proc.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ios>
#include <system_error>


namespace ZELK::Core {

namespace {

std::ios_base::failure streamFailure(const char* text, int code) {
    return std::ios_base::failure(text, std::error_code(code, std::iostream_category()));
}

}  // namespace

// Example: "123abc" gives 123, and "abc" or "" gives 0.
int64_t leadingNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // Keeps value * 10 + 9 within int64_t; a longer run of digits yields the prefix read so
        // far.
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

DataTaskProc::DataTaskProc(const HTTPFileDownload* owner) : owner_(owner) {}

DataTaskProc::~DataTaskProc() {
    // A failure to close is dropped, since a destructor must not throw.
    try {
        closeFile();
    } catch (...) {
    }
}

void DataTaskProc::openFile(const std::string& path, bool append) {
    path_ = path;
    if (file_.is_open()) file_.close();
    file_.clear();
    std::ios::openmode mode = std::ios::binary | std::ios::out | (append ? std::ios::app : std::ios::trunc);
    file_.open(path, mode);
    if (!file_) throw streamFailure("failed to open file", 200);
    // When appending, counting starts at the stream position; tellp's -1 on failure is clamped to
    // 0.
    written_ = append ? std::max<int64_t>(0, static_cast<int64_t>(file_.tellp())) : 0;
    // A newly opened file has not been reported yet.
    reportedAt_ = -1;
}

void DataTaskProc::closeFile() {
    if (!file_.is_open()) return;
    file_.close();
    if (file_.fail()) throw streamFailure("failed to close file", 202);
}

void DataTaskProc::beginTransfer(bool rangeRequested) {
    rangeRequested_ = rangeRequested;
    acceptBody_ = false;
    sawStatus_ = false;
    reportedAt_ = -1;
    transferCallback_ = progressCallback_;
}

void DataTaskProc::endTransfer(int code) {
    // Example: a 204 with no body on an unranged request still truncates the file, so it ends
    // empty. A status callback has already done this, so it is skipped then.
    if (!sawStatus_ && !rangeRequested_ && code >= 200 && code < 300) openFile(path_, false);
    // Reports bytes left over from a last piece smaller than kProgressStep, unless the last report
    // already covered them.
    if (acceptBody_ && reportedAt_ >= 0 && reportedAt_ != written()) reportProgress(written());
}

int DataTaskProc::checkAbort() {
    bool expected = true;
    // Compare-exchange clears the flag as it reads it, so one request yields one -1.
    return abort_.compare_exchange_strong(expected, false) ? -1 : 0;
}

void DataTaskProc::setProgressCallback(std::function<void(const HTTPFileDownload*, float)> callback) {
    progressCallback_ = std::move(callback);
}

void DataTaskProc::onResponseStatus(int code) {
    sawStatus_ = true;
    acceptBody_ = code >= 200 && code < 300;
    // Without a range, or when the server sent the whole resource instead
    // of the range, the body starts the file afresh.
    if (acceptBody_ && (!rangeRequested_ || code == 200)) openFile(path_, false);
}

void DataTaskProc::onResponse(const HTTPHeader& header) {
    if (!acceptBody_) return;
    if (!file_.is_open()) openFile(path_, true);
    std::string length;
    if (header.getValue("Content-Length", length)) {
        // Both parts are at most INT64_MAX; their sum is capped there, so a
        // hostile length cannot overflow it.
        const int64_t announced = leadingNumber(length);
        const int64_t already = written();
        // Example: 1000 bytes already on disk and Content-Length "500" give a total of 1500.
        totalLength_ = announced > INT64_MAX - already ? INT64_MAX : announced + already;
    }
}

void DataTaskProc::onData(const char* data, size_t size, size_t count) {
    if (!acceptBody_) return;  // an error page never reaches the file
    if (!file_.is_open()) return;
    const int64_t bytes = static_cast<int64_t>(size * count);
    file_.write(data, static_cast<std::streamsize>(bytes));
    if (!file_) throw streamFailure("failed to write file", 201);
    // fetch_add returns the old count; adding bytes gives the new count.
    const int64_t now = written_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (!transferCallback_ || abort_.load()) return;  // a cancelled transfer reports no more
    const bool complete = totalLength_ > 0 && now >= totalLength_;
    // Example: with a step of 1 MiB, the first piece is reported, then the next report comes once
    // 1 MiB more is written, and the piece that reaches the total is always reported.
    if (reportedAt_ < 0 || complete || now - reportedAt_ >= kProgressStep) reportProgress(now);
}

void DataTaskProc::reportProgress(int64_t written) {
    reportedAt_ = written;
    // Example: 512 KiB written of 2 MiB gives 0.25.
    const float ratio = totalLength_ > 0 ? static_cast<float>(static_cast<double>(written) / totalLength_) : 0.0f;
    try {
        transferCallback_(owner_, ratio);
    } catch (const std::exception&) {
        // progress is not essential; the transfer goes on
    }
}

// Progress polling is used only to deliver a pending abort request.
int DataTaskProc::onProgress(double, double, double, double) { return checkAbort(); }

}  // namespace ZELK::Core
