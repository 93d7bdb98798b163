#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ZELK::Service {

// Turns the bytes that download and patch workers report into the figures
// the main window shows. One calculator is shared by a run's downloader, its
// patcher and the progress display.
//
// Thread-safety: addProcessedSize may be called from any thread at any time;
// the other changes come from the run's owner while no worker reports. The
// getters may run on any thread (the display's timer): the shown figures
// never go down, also across a stop and a new start.
class IFileProcessingPercentageCalculator {
public:
    virtual ~IFileProcessingPercentageCalculator() = default;
    // Start counting a new run.
    virtual void reset() = 0;
    // Adds processed bytes; a negated value (two's complement) subtracts.
    virtual void addProcessedSize(uint64_t delta) = 0;
    virtual void addTotalSize(uint64_t size) = 0;
    // The processed size that reset() starts from.
    virtual void setBaseProcessedSize(uint64_t size) = 0;
    // The largest percentage seen, 0 to 100, as decimal text; "0" without a total.
    virtual std::string getPercentText() = 0;
    virtual uint64_t getProcessedSize() = 0;
    virtual uint64_t getTotalSize() = 0;
};

// The shared counting and the never-falling figures.
class FileProcessingPercentageCalculatorBase : public IFileProcessingPercentageCalculator {
public:
    // A single atomic addition: reporting never blocks a worker.
    void addProcessedSize(uint64_t delta) override;
    std::string getPercentText() override;
    uint64_t getProcessedSize() override;
    uint64_t getTotalSize() override;

protected:
    std::atomic<uint64_t> processedSize_{0};
    std::atomic<uint64_t> totalSize_{0};

private:
    std::mutex shownMutex_;  // guards the three largest values below
    float largestRatio_ = 0;
    uint64_t largestProcessed_ = 0;
    uint64_t largestTotal_ = 0;
};

// The install's calculator: the total grows as the downloader counts entries.
class FileDownloadPercentageCalculator : public FileProcessingPercentageCalculatorBase {
public:
    FileDownloadPercentageCalculator() = default;
    void reset() override;
    void addTotalSize(uint64_t size) override;
    void setBaseProcessedSize(uint64_t) override {}
};

// The patch's calculator: the total of the whole chain is fixed at creation;
// each step restarts the processed size from its base.
class FilePatchPercentageCalculator : public FileProcessingPercentageCalculatorBase {
public:
    explicit FilePatchPercentageCalculator(uint64_t totalSize);
    void reset() override;
    void addTotalSize(uint64_t) override {}
    void setBaseProcessedSize(uint64_t size) override;

private:
    std::atomic<uint64_t> baseProcessedSize_{0};
};

}  // namespace ZELK::Service
