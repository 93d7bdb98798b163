/*
 * Keeps the raw byte counters atomic for workers and serves the display's maxima under a mutex, so
 * a figure once shown never decreases, even after counters are reset or reduced.
 */
#include "service/progress_calculators.h"

namespace ZELK::Service {

void FileProcessingPercentageCalculatorBase::addProcessedSize(uint64_t delta) {
    processedSize_.fetch_add(delta, std::memory_order_relaxed);  // wraps modulo 2^64 as a subtraction
}

std::string FileProcessingPercentageCalculatorBase::getPercentText() {
    const uint64_t total = totalSize_.load();
    if (total == 0) return "0";
    // Computed before the lock and kept only if larger: 1500 of 2000 shows 75, a later drop to
    // 1000 still shows 75, and 2100 of 2000 is capped at 100.
    const float ratio = static_cast<float>(processedSize_.load()) / static_cast<float>(total);
    std::lock_guard<std::mutex> lock(shownMutex_);
    if (ratio > largestRatio_) largestRatio_ = ratio;
    uint64_t value = static_cast<uint64_t>(largestRatio_ * 100.0f);
    if (value > 100) value = 100;
    return std::to_string(value);
}

uint64_t FileProcessingPercentageCalculatorBase::getProcessedSize() {
    const uint64_t processed = processedSize_.load();
    std::lock_guard<std::mutex> lock(shownMutex_);
    if (processed > largestProcessed_) largestProcessed_ = processed;
    return largestProcessed_;
}

uint64_t FileProcessingPercentageCalculatorBase::getTotalSize() {
    const uint64_t total = totalSize_.load();
    std::lock_guard<std::mutex> lock(shownMutex_);
    if (total > largestTotal_) largestTotal_ = total;
    return largestTotal_;
}

void FileDownloadPercentageCalculator::reset() {
    // The largest values are not cleared, so the display holds its figures across a new run.
    processedSize_ = 0;
    totalSize_ = 0;
}

void FileDownloadPercentageCalculator::addTotalSize(uint64_t size) { totalSize_.fetch_add(size); }

FilePatchPercentageCalculator::FilePatchPercentageCalculator(uint64_t totalSize) { totalSize_ = totalSize; }

// Restarts from the bytes of earlier steps; the chain's total stays fixed.
void FilePatchPercentageCalculator::reset() { processedSize_ = baseProcessedSize_.load(); }

void FilePatchPercentageCalculator::setBaseProcessedSize(uint64_t size) { baseProcessedSize_ = size; }

}  // namespace ZELK::Service
