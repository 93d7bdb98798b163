#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::DevServer {

// One scripted fault. JSON form (all but "path" and "mode" optional):
//   {"path": "/files/apps/*", "mode": "truncate", "bytes": 10,
//    "method": "GET", "listener": "main", "count": 1}
// "path" matches exactly, or as a prefix when it ends in "*".
// Modes: "status" (answer "status", default 500, with a JSON error body or
// the text "body" given with it), "404" and "500" (shorthands), "stall" (read the request, send nothing for
// "seconds", default 3600, then close), "truncate" (announce the full length,
// send "bytes" body bytes, default half, then close), "wrong_bytes" (same
// length, every byte inverted), "ignore_range" (answer a ranged request with
// the whole file and 200), "slow" (send at "bytesPerSecond"), "drop" (close
// the connection without answering), "encrypt" (send the answer encrypted
// and signed with the time stamp "timestamp"; "wrongSignature": true signs
// other bytes).
struct Fault {
    enum class Mode { Status, Stall, Truncate, WrongBytes, IgnoreRange, Slow, Drop, Encrypt };

    std::string path;
    Mode mode = Mode::Status;
    std::string method;    // empty: any
    std::string listener;  // empty: any
    int status = 500;
    double seconds = 3600;
    long long bytes = -1;  // truncate: body bytes to send; -1 = half
    long long bytesPerSecond = 1024;
    int count = -1;        // requests left to hit; -1 = unlimited
    std::string body;      // status: answer this text instead of the JSON error
    std::string timestamp = "1700000000000";
    bool wrongSignature = false;

    std::string modeName() const;
};

// Parses one fault or a list ({"faults": [...]} or [...]) from JSON text.
// Throws std::invalid_argument naming the bad member.
std::vector<Fault> parseFaults(const std::string& jsonText);
std::string faultsToJson(const std::vector<Fault>& faults);

// The faults in force. Thread-safe (one mutex, faults_mutex_).
class FaultPlan {
public:
    void replace(std::vector<Fault> faults);
    void add(std::vector<Fault> faults);
    void clear();
    std::vector<Fault> snapshot() const;

    // The first fault that matches, with its count taken down by one (a fault
    // whose count reaches 0 is removed).
    std::optional<Fault> take(const std::string& listener, const std::string& method,
                              const std::string& path);

private:
    mutable std::mutex faults_mutex_;
    std::vector<Fault> faults_;  // guarded by faults_mutex_
};

}  // namespace ZELK::DevServer
