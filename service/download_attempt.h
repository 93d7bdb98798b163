#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "service/safe_path.h"

// The one road by which a listed file comes from the server to disk, for the
// game's install, patch and restore and the updater's self-update alike:
// fetch into "<name>.part", hash while writing, stop at the listed size,
// rename over the name once the hash matches. Callers turn a failure into
// their own catalogue text and log line.
namespace ZELK::Service {

// Why one fetch did not place the file; callers retry on every kind but
// Stopped and UnsafePath.
enum class FetchFailure {
    None,
    Stopped,     // the stop flag was set
    Status,      // the answer's status was outside 200..299 (`code`)
    Hash,        // the body's SHA-1 differs (`detail` is the digest)
    WrongSize,   // the body ran past the listed size (`detail` says how far)
    Io,          // a file operation failed (`code` 200 open, 201 write, 202 close or place)
    Network,     // the transfer failed (`code` is the HTTP client's error code)
    Other,       // any other failure (`detail` is its text)
    UnsafePath,  // a link or a non-folder on the way, or at the name's part file
};

struct FetchResult {
    FetchFailure failure = FetchFailure::None;
    int code = 0;
    std::string detail;

    bool placed() const { return failure == FetchFailure::None; }
    // The part file cannot be continued: its range was refused (416), or
    // what arrived had the wrong hash or size. The fetcher removes it, so
    // the next attempt starts from byte 0.
    bool startsOver() const {
        return (failure == FetchFailure::Status && code == 416) || failure == FetchFailure::Hash ||
               failure == FetchFailure::WrongSize;
    }
};

// How many fetches of one file both services make before they give up.
inline constexpr int kFetchAttempts = 3;

// How a loop of attempts ended.
enum class AttemptsOutcome {
    Placed,
    Stopped,  // the stop flag was set; the part file stays for a later run
    Failed,   // every attempt failed, or one failed in a way no retry mends
};

struct FetchRequest {
    std::string downloadUrl;
    std::string fileHash;   // lower-case hex SHA-1 the file must have
    uint64_t fileSize = 0;  // listed size: the body may not be longer
};

// One fetch of `request` into `spot` on the calling thread; the transfer
// itself runs on the core's download pool. A "<name>.part" file shorter than
// the listed size is continued with a range request (its bytes hashed once
// first); a whole 200 answer to that starts a new part file. The part is
// renamed over the name, whatever is there (a link included, never
// followed), only when its size and SHA-1 match. An error answer leaves the
// part as it was (a 416 removes it); a wrong hash or size removes it.
// `progress` (may be empty) gets byte deltas as they are written, from the
// transfer's thread; a failed fetch takes back what it reported, a placed
// file counts exactly its size. `stop` ends the transfer promptly.
FetchResult fetchFile(const FetchRequest& request, const SafePath::FileSpot& spot, const std::atomic<bool>& stop,
                      const std::function<void(int64_t)>& progress);

// The one loop of attempts of both services: up to `maxAttempts` fetches,
// each continuing what the one before left unless that one started over.
// `onFailure(attempt, result)` sees each failed fetch that was not stopped,
// before the next one begins. An unsafe path is not retried.
AttemptsOutcome fetchWithAttempts(const FetchRequest& request, const SafePath::FileSpot& spot,
                                  const std::atomic<bool>& stop, const std::function<void(int64_t)>& progress,
                                  int maxAttempts, const std::function<void(int, const FetchResult&)>& onFailure);

// SHA-1 of the regular file at `spot` (+ suffix), never through a link; ""
// when it is missing, not a regular file, unreadable or `stop` was set.
// Reads through one buffer per thread; `progress`, when set, is told the
// bytes of each read.
std::string hashAt(const SafePath::FileSpot& spot, const std::string& suffix, const std::atomic<bool>* stop,
                   const std::function<void(uint64_t)>& progress = {});

// The game side's texts and log lines for one failed fetch of `logPath`
// (attempt of maxAttempts): returns the catalogue text to record, "" when
// this failure records none (a status or content failure before the last
// attempt).
std::string reportGameFetchFailure(const std::string& logPath, int attempt, int maxAttempts,
                                   const FetchResult& result);

// The updater's error text (category 0) and log line for one failed fetch of
// the launcher file `listPath` into `targetPath`: every failure sets a text
// and logs "<what failed>[attempt/maxAttempts]".
std::string reportUpdaterFetchFailure(const std::string& listPath, const std::string& targetPath, int attempt,
                                      int maxAttempts, const FetchResult& result);

}  // namespace ZELK::Service
