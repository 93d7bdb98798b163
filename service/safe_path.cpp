#include "service/safe_path.h"

#include <system_error>

namespace ZELK::Service::SafePath {

bool isWithin(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last component of a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

bool isSafeRelativePath(std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return false;
    for (char c : relative) {
        if (c == '\\' || c == '\0') return false;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::filesystem::path> join(const std::filesystem::path& base, std::string_view relative) {
    namespace fs = std::filesystem;
    if (!isSafeRelativePath(relative)) return std::nullopt;
    const fs::path given(std::string{relative});
    std::error_code ec;
    const fs::path resolvedBase = fs::weakly_canonical(base, ec);
    if (ec) return std::nullopt;
    // Component by component, so that links are followed even where their
    // target does not exist yet (a write would create it there).
    fs::path current = resolvedBase;
    for (const fs::path& part : given) {
        fs::path next = current / part;
        for (int hops = 0;; ++hops) {
            const fs::file_status status = fs::symlink_status(next, ec);
            if (status.type() == fs::file_type::not_found) break;  // created later, as a plain entry
            if (ec) return std::nullopt;
            if (status.type() != fs::file_type::symlink) break;
            if (hops >= 40) return std::nullopt;
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) return std::nullopt;
            next = fs::weakly_canonical(target.is_absolute() ? target : next.parent_path() / target, ec);
            if (ec) return std::nullopt;
        }
        ec.clear();
        current = next.lexically_normal();
        if (!isWithin(resolvedBase, current)) return std::nullopt;
    }
    // The base itself is no file of the list.
    if (current == resolvedBase) return std::nullopt;
    return base / given;
}

}  // namespace ZELK::Service::SafePath
