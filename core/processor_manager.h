#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ZELK::Core::Processor {

// A registry of processor records by key. The launcher programs only copy,
// move and destroy it; the records carry no further meaning here.
// Not synchronised.
class ProcessorManager : public std::enable_shared_from_this<ProcessorManager> {
public:
    struct Record {
        int32_t value = 0;
        std::string text;
        int64_t wideValue = 0;
    };

    ProcessorManager() = default;
    // The shared self-reference is never copied or moved: copies start
    // without one and assignments keep the target's own.
    ProcessorManager(const ProcessorManager& other);
    ProcessorManager(ProcessorManager&& other) noexcept;
    ProcessorManager& operator=(const ProcessorManager& other);
    ProcessorManager& operator=(ProcessorManager&& other) noexcept;
    ~ProcessorManager();

    std::map<int32_t, Record>& records() { return records_; }
    const std::map<int32_t, Record>& records() const { return records_; }

private:
    std::map<int32_t, Record> records_;
};

}  // namespace ZELK::Core::Processor
