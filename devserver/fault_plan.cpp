/*
 * Parses scripted faults from JSON, turns them back into JSON, and keeps the list that is in
 * force. parseFaults accepts {"faults": [...]}, a bare array or a single object, and runs every
 * element through parseOne, which checks types and ranges; one bad element fails the whole call.
 * FaultPlan holds the list under one mutex. take scans it in insertion order, so earlier faults
 * win, and counts limited faults down, removing each one when it reaches zero.
 */
#include "devserver/fault_plan.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ZELK::DevServer {

namespace {

struct ModeName {
    const char* name;
    Fault::Mode mode;
};
// Serves both directions of the mode lookup: parseOne maps a name to a mode, and Fault::modeName
// maps a mode back to its name.
constexpr ModeName kModes[] = {
    {"status", Fault::Mode::Status},         {"stall", Fault::Mode::Stall},
    {"truncate", Fault::Mode::Truncate},     {"wrong_bytes", Fault::Mode::WrongBytes},
    {"ignore_range", Fault::Mode::IgnoreRange}, {"slow", Fault::Mode::Slow},
    {"drop", Fault::Mode::Drop},             {"encrypt", Fault::Mode::Encrypt},
};

// A missing key yields the fallback. A key that is present but has another JSON type is an error
// naming the key rather than a silent default.
template <class T>
T member(const nlohmann::json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::invalid_argument(std::string("fault member \"") + key + "\" has the wrong type");
    }
}

Fault parseOne(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a fault must be a JSON object");
    Fault f;
    f.path = member<std::string>(j, "path", "");
    if (f.path.empty() || f.path.front() != '/') {
        throw std::invalid_argument("fault member \"path\" must be a path starting with /");
    }
    std::string mode = member<std::string>(j, "mode", "");
    bool known = false;
    // The shorthands set both mode and status from the text, so "404" gives Status with 404; an
    // explicit "status" member read later still overrides it.
    if (mode == "404" || mode == "500") {
        f.mode = Fault::Mode::Status;
        f.status = std::stoi(mode);
        known = true;
    }
    for (const auto& m : kModes) {
        if (mode == m.name) {
            f.mode = m.mode;
            known = true;
        }
    }
    if (!known) throw std::invalid_argument("unknown fault mode \"" + mode + "\"");
    f.method = member<std::string>(j, "method", "");
    f.listener = member<std::string>(j, "listener", "");
    // The fallback is the current value, so a status set by a shorthand survives when no "status"
    // member is given.
    f.status = member<int>(j, "status", f.status);
    f.seconds = member<double>(j, "seconds", f.seconds);
    f.bytes = member<long long>(j, "bytes", f.bytes);
    f.bytesPerSecond = member<long long>(j, "bytesPerSecond", f.bytesPerSecond);
    f.count = member<int>(j, "count", f.count);
    f.body = member<std::string>(j, "body", f.body);
    f.timestamp = member<std::string>(j, "timestamp", f.timestamp);
    f.wrongSignature = member<bool>(j, "wrongSignature", f.wrongSignature);
    if (f.status < 100 || f.status > 599) throw std::invalid_argument("fault member \"status\" out of range");
    if (f.bytesPerSecond <= 0) throw std::invalid_argument("fault member \"bytesPerSecond\" must be positive");
    // -1 means unlimited, and any positive number is a budget of hits; 0 and values below -1 are
    // rejected.
    if (f.count == 0 || f.count < -1) throw std::invalid_argument("fault member \"count\" must be positive");
    if (f.timestamp.empty()) throw std::invalid_argument("fault member \"timestamp\" must not be empty");
    if (f.seconds < 0) throw std::invalid_argument("fault member \"seconds\" must not be negative");
    return f;
}

bool pathMatches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == path;
}

}  // namespace

std::string Fault::modeName() const {
    for (const auto& m : kModes) {
        if (m.mode == mode) return m.name;
    }
    return "status";
}

// Syntax errors are rethrown as std::invalid_argument, so callers handle a single exception type
// for bad input.
std::vector<Fault> parseFaults(const std::string& jsonText) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::invalid_argument(std::string("faults are not JSON: ") + e.what());
    }
    // An object without a "faults" member falls through and is parsed as one fault.
    if (j.is_object() && j.contains("faults")) j = j["faults"];
    std::vector<Fault> out;
    if (j.is_array()) {
        for (const auto& e : j) out.push_back(parseOne(e));
    } else {
        out.push_back(parseOne(j));
    }
    return out;
}

// The output is wrapped in {"faults": [...]}, which parseFaults accepts back. Modes are written
// through modeName, so a fault read as "404" comes back as "status" with status 404.
std::string faultsToJson(const std::vector<Fault>& faults) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& f : faults) {
        arr.push_back({{"path", f.path},
                       {"mode", f.modeName()},
                       {"method", f.method},
                       {"listener", f.listener},
                       {"status", f.status},
                       {"seconds", f.seconds},
                       {"bytes", f.bytes},
                       {"bytesPerSecond", f.bytesPerSecond},
                       {"count", f.count},
                       {"body", f.body},
                       {"timestamp", f.timestamp},
                       {"wrongSignature", f.wrongSignature}});
    }
    return nlohmann::json{{"faults", arr}}.dump();
}

void FaultPlan::replace(std::vector<Fault> faults) {
    std::lock_guard lock(faults_mutex_);
    faults_ = std::move(faults);
}

void FaultPlan::add(std::vector<Fault> faults) {
    std::lock_guard lock(faults_mutex_);
    for (auto& f : faults) faults_.push_back(std::move(f));
}

// Goes through replace so that clearing takes the same lock.
void FaultPlan::clear() { replace({}); }

// Returns a copy taken under the lock, so callers can read it while take changes the list.
std::vector<Fault> FaultPlan::snapshot() const {
    std::lock_guard lock(faults_mutex_);
    return faults_;
}

// Empty listener and method fields match any value, and the path is checked last with pathMatches.
std::optional<Fault> FaultPlan::take(const std::string& listener, const std::string& method,
                                     const std::string& path) {
    std::lock_guard lock(faults_mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->listener.empty() && it->listener != listener) continue;
        if (!it->method.empty() && it->method != method) continue;
        if (!pathMatches(it->path, path)) continue;
        // The copy is taken before the count drops, so the caller sees the count as it was; the
        // erase below invalidates it, which is harmless because the function returns at once.
        Fault hit = *it;
        // Unlimited faults (-1) are never decremented. With count 2, the first hit leaves 1 and
        // the second hit removes the fault.
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        return hit;
    }
    return std::nullopt;
}

}  // namespace ZELK::DevServer
