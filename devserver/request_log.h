#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::DevServer {

struct RequestRecord {
    long long seq = 0;
    std::string listener;
    std::string method;
    std::string target;
    std::string path;
    std::string range;  // the Range header, empty when absent
    std::string body;
    std::string fault;  // mode of the fault applied, empty when none
};

// Every request the services received, in arrival order, kept in memory for
// the control endpoint and appended as one JSON line each to an optional file
// (flushed per line, so a reader sees whole lines). Thread-safe (log_mutex_).
class RequestLog {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit RequestLog(const std::filesystem::path& file = {});
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void record(RequestRecord record);
    std::vector<RequestRecord> snapshot() const;
    // Forgets the records in memory; the file keeps its lines.
    void clear();

    static std::string toJson(const RequestRecord& record);
    static std::string toJsonArray(const std::vector<RequestRecord>& records);

private:
    mutable std::mutex log_mutex_;
    std::vector<RequestRecord> records_;  // guarded by log_mutex_
    long long nextSeq_ = 1;               // guarded by log_mutex_
    std::FILE* file_ = nullptr;           // guarded by log_mutex_
};

}  // namespace ZELK::DevServer
