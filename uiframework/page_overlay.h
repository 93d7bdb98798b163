#pragma once

// In-memory page files. Screens that generate or localise pages store the
// result here under the path the file would have below the HTML resource
// folder; the scheme responder and the file:// interception serve an entry
// before the file on disk. Shipped files are never rewritten, so concurrent
// views, read-only installs and the updater's hash manifest stay intact.
// Thread-safe.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#define ZELK_UI_PUBLIC __attribute__((visibility("default")))

namespace ZELK::UI {

class ZELK_UI_PUBLIC PageOverlay {
public:
    // The process-wide overlay every view of the library reads.
    static PageOverlay& instance();

    PageOverlay() = default;
    PageOverlay(const PageOverlay&) = delete;
    PageOverlay& operator=(const PageOverlay&) = delete;

    // Stores (or replaces) the bytes served for `path`. Paths are compared
    // after lexical normalisation. Throws std::invalid_argument for a path
    // that is not absolute.
    void put(const std::filesystem::path& path, std::string bytes);
    // The stored bytes, shared so that a large page is not copied under the
    // lock; null when the path has no entry.
    std::shared_ptr<const std::string> find(const std::filesystem::path& path) const;
    bool contains(const std::filesystem::path& path) const;
    // True when an entry was removed.
    bool erase(const std::filesystem::path& path);
    std::size_t size() const;

    // The page as a view would get it: the overlay's bytes, else the file's;
    // nothing when neither exists or the file cannot be read.
    std::optional<std::string> readPage(const std::filesystem::path& path) const;

    // A number not handed out before by this overlay (names of generated pages).
    std::uint64_t nextSerial();

private:
    static std::string key(const std::filesystem::path& path);

    mutable std::mutex mutex_;  // guards pages_ and serial_
    std::map<std::string, std::shared_ptr<const std::string>> pages_;
    std::uint64_t serial_ = 0;
};

}  // namespace ZELK::UI
