/*
 * Copies and moves only the record map; each object keeps its own shared self-reference base. A
 * move clears its source, so the source is left empty rather than in an unspecified state.
 */
#include "core/processor_manager.h"

#include <utility>

namespace ZELK::Core::Processor {

ProcessorManager::ProcessorManager(const ProcessorManager& other)
    : std::enable_shared_from_this<ProcessorManager>(), records_(other.records_) {}

ProcessorManager::ProcessorManager(ProcessorManager&& other) noexcept
    : std::enable_shared_from_this<ProcessorManager>(), records_(std::move(other.records_)) {
    other.records_.clear();
}

ProcessorManager& ProcessorManager::operator=(const ProcessorManager& other) {
    if (this != &other) records_ = other.records_;
    return *this;
}

ProcessorManager& ProcessorManager::operator=(ProcessorManager&& other) noexcept {
    // The self check keeps a self-move from clearing the map.
    if (this != &other) {
        records_ = std::move(other.records_);
        other.records_.clear();
    }
    return *this;
}

ProcessorManager::~ProcessorManager() = default;

}  // namespace ZELK::Core::Processor
