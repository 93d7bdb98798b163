#include <fstream>
#include <optional>
#include <system_error>

#include "devserver/service_routes.h"

namespace ZELK::DevServer {

namespace fs = std::filesystem;

namespace {

// Both ends are inclusive byte offsets.
struct ByteRange {
    long long first;
    long long last;
};

// Parses one "bytes=a-b", "bytes=a-" or "bytes=-n". A header this server does
// not understand (other unit, several ranges, bad syntax) is ignored, as HTTP
// allows, and the whole file is sent. unsatisfiable is set for a range that
// starts at or past the end.
std::optional<ByteRange> parseRange(const std::string& header, long long size, bool& unsatisfiable) {
    unsatisfiable = false;
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string ranges = header.substr(prefix.size());
    if (ranges.find(',') != std::string::npos) return std::nullopt;
    auto dash = ranges.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto number = [](const std::string& s, long long& out) {
        // Capping numbers at 18 digits keeps out * 10 within long long.
        if (s.empty() || s.size() > 18) return false;
        out = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9') return false;
            out = out * 10 + (ch - '0');
        }
        return true;
    };
    std::string a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
    long long first = 0, last = 0;
    if (a.empty()) {  // suffix range: the last n bytes
        if (!number(b, last)) return std::nullopt;
        // A zero-byte suffix, or any suffix on an empty file, selects nothing, so the answer is
        // 416.
        if (last == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        // For a 100-byte file, "bytes=-30" gives 70-99, and "bytes=-500" gives the whole file,
        // 0-99.
        return ByteRange{last >= size ? 0 : size - last, size - 1};
    }
    if (!number(a, first)) return std::nullopt;
    // For a 100-byte file, "bytes=100-" starts past the last byte and so is unsatisfiable.
    if (first >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    if (b.empty()) return ByteRange{first, size - 1};
    // A reversed range is ignored, and the whole file is sent. An end past the file is clamped, so
    // on 100 bytes "bytes=90-200" gives 90-99.
    if (!number(b, last) || last < first) return std::nullopt;
    return ByteRange{first, std::min(last, size - 1)};
}

// Rejecting "..", empty names, slashes and NUL keeps each segment from stepping out of, or
// splitting, the path it is appended to.
bool safeSegment(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

}  // namespace

Response serveFile(const Request& request, const fs::path& file) {
    std::error_code ec;
    const long long size = static_cast<long long>(fs::file_size(file, ec));
    // A missing file, or a stat failure, is answered as 404.
    if (ec) return Response::error(404, "no such file");

    Response r;
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("Accept-Ranges", "bytes");
    if (request.method == "HEAD") {
        // HEAD carries the size in contentLength and leaves the body empty, and the listener
        // announces that size.
        r.contentLength = size;
        return r;
    }
    // For an empty file, last is -1; the length below is forced to 0 instead of being computed
    // from it.
    long long first = 0, last = size - 1;
    bool unsatisfiable = false;
    std::string rangeHeader = request.header("range");
    // ignoreRange is set by the listener for an ignore_range fault, which makes the answer 200
    // with the whole file.
    if (!rangeHeader.empty() && !request.ignoreRange) {
        auto range = parseRange(rangeHeader, size, unsatisfiable);
        if (unsatisfiable) {
            Response e = Response::error(416, "range not satisfiable");
            e.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return e;
        }
        if (range) {
            first = range->first;
            last = range->last;
            r.status = 206;
            r.setHeader("Content-Range",
                        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return Response::error(500, "cannot read file");
    const long long length = size == 0 ? 0 : last - first + 1;
    r.body.resize(static_cast<std::size_t>(length));
    in.seekg(first);
    // The file can shrink between the size check and the read; a short read becomes a 500 rather
    // than a body padded with zeros.
    if (length > 0 && !in.read(r.body.data(), length)) return Response::error(500, "cannot read file");
    return r;
}

void addFileRoutes(Router& router, const fs::path& filesRoot) {
    router.add({"GET", "HEAD"}, "/files/*", [filesRoot](Request& r) {
        fs::path file = filesRoot;
        // Every segment after the first is checked before the tail is appended to the root.
        for (std::size_t i = 1; i < r.segments.size(); ++i) {
            if (!safeSegment(r.segments[i])) return Response::error(400, "bad file path");
        }
        file /= r.tail;
        std::error_code ec;
        // A link inside the content folder must not lead out of it.
        fs::path real = fs::weakly_canonical(file, ec);
        fs::path root = fs::weakly_canonical(filesRoot, ec);
        // Comparing with the root plus "/" keeps a sibling such as "/srv/files2" out of root
        // "/srv/files" and rejects the root itself. Anything that is not a regular file, such as a
        // folder, is reported as missing.
        if (ec || real.string().compare(0, root.string().size() + 1, root.string() + "/") != 0 ||
            !fs::is_regular_file(real, ec)) {
            return Response::error(404, "no such file");
        }
        return serveFile(r, real);
    });
}

}  // namespace ZELK::DevServer
