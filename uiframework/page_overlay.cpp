/*
 * A process-wide store of page bytes, keyed by normalised absolute path; readPage checks it before
 * it reads the disk. Entries are shared pointers to const strings, so a reader keeps its bytes
 * alive after put replaces an entry or erase removes it. One mutex guards both the map and the
 * serial counter.
 */
#include "uiframework/page_overlay.h"

#include "core/file_util.h"

#include <stdexcept>

namespace ZELK::UI {

PageOverlay& PageOverlay::instance() {
    static PageOverlay overlay;
    return overlay;
}

// Purely lexical, with no file access or symlink resolution: "/a/./b/../c.html" and "/a/c.html"
// share one entry.
std::string PageOverlay::key(const std::filesystem::path& path) { return path.lexically_normal().string(); }

void PageOverlay::put(const std::filesystem::path& path, std::string bytes) {
    // find accepts any path, but a relative path never matches, because only absolute paths are
    // ever stored.
    if (!path.is_absolute()) throw std::invalid_argument("page overlay: not an absolute path: " + path.string());
    // The entry is built before the lock is taken, so the allocation stays outside it.
    auto entry = std::make_shared<const std::string>(std::move(bytes));
    const std::string name = key(path);
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[name] = std::move(entry);
}

std::shared_ptr<const std::string> PageOverlay::find(const std::filesystem::path& path) const {
    const std::string name = key(path);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(name);
    return it == pages_.end() ? nullptr : it->second;
}

bool PageOverlay::contains(const std::filesystem::path& path) const { return find(path) != nullptr; }

bool PageOverlay::erase(const std::filesystem::path& path) {
    const std::string name = key(path);
    std::shared_ptr<const std::string> dropped;  // freed outside the lock
    // The guard is declared after dropped, so it is destroyed first and the erased bytes are freed
    // after the mutex is released.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(name);
    if (it == pages_.end()) return false;
    dropped = std::move(it->second);
    pages_.erase(it);
    return true;
}

std::size_t PageOverlay::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.size();
}

std::optional<std::string> PageOverlay::readPage(const std::filesystem::path& path) const {
    // Stored bytes win over the disk and are returned as a copy. A path that is not a regular
    // file, or a failed read, gives nullopt.
    if (const std::shared_ptr<const std::string> stored = find(path)) return *stored;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::string bytes = Core::FileUtil::readFile(path, ec);
    if (ec) return std::nullopt;
    return bytes;
}

std::uint64_t PageOverlay::nextSerial() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pre-increment, so the first serial handed out is 1.
    return ++serial_;
}

}  // namespace ZELK::UI
