#pragma once

// What the screens' tests record of a model: each call as a text with its
// arguments ("onOkButton(123)") and the thread it came on. Thread-safe.

#include "ui/command.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI::Testing {

class CallLog {
public:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        threads_.clear();
    }

private:
    mutable std::mutex mutex_;  // guards calls_ and threads_
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
};

// A command that records "<name>" when it runs and answers `allowed`.
class RecordingCommand : public ICommand {
public:
    RecordingCommand(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void excute() override { log_.add(name_); }
    bool canExcute() override { return allowed; }

    bool allowed = true;

private:
    CallLog& log_;
    std::string name_;
};

}  // namespace ZELK::UI::Testing
