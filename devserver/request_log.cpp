/*
 * Keeps each request as a RequestRecord in memory and, when a file was given, also appends it as
 * one JSON line. Numbering, the in-memory list and the file all change under one lock, so the
 * order of lines in the file matches the seq order.
 */
#include "devserver/request_log.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ZELK::DevServer {

namespace {
nlohmann::json asJson(const RequestRecord& r) {
    // Bodies are arbitrary bytes; replace invalid UTF-8 so a line stays JSON.
    return {{"seq", r.seq},       {"listener", r.listener}, {"method", r.method}, {"target", r.target},
            {"path", r.path},     {"range", r.range},       {"body", r.body},     {"fault", r.fault}};
}
std::string dumpSafe(const nlohmann::json& j) {
    // Compact output (indent -1); error_handler_t::replace turns invalid UTF-8 bytes into U+FFFD
    // instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

RequestLog::RequestLog(const std::filesystem::path& file) {
    if (file.empty()) return;
    // "a" appends to an existing log; the glibc "e" flag opens it close-on-exec.
    file_ = std::fopen(file.c_str(), "ae");
    if (file_ == nullptr) throw std::runtime_error("open request log " + file.string());
}

RequestLog::~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
}

void RequestLog::record(RequestRecord record) {
    std::lock_guard lock(log_mutex_);
    // Numbers start at 1 and keep rising after clear(), so seq stays unique for the life of the
    // log.
    record.seq = nextSeq_++;
    if (file_ != nullptr) {
        std::string line = toJson(record) + "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    records_.push_back(std::move(record));
}

std::vector<RequestRecord> RequestLog::snapshot() const {
    std::lock_guard lock(log_mutex_);
    return records_;
}

void RequestLog::clear() {
    std::lock_guard lock(log_mutex_);
    records_.clear();
}

std::string RequestLog::toJson(const RequestRecord& record) { return dumpSafe(asJson(record)); }

std::string RequestLog::toJsonArray(const std::vector<RequestRecord>& records) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& r : records) arr.push_back(asJson(r));
    return dumpSafe(arr);
}

}  // namespace ZELK::DevServer
