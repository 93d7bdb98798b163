// Writes the window assets at build time: the own window's icon
// (zelkwindow.ico, 16 and 32 pixels) and the handheld close button's image
// (xbtn.bmp, 140×140).
//   zelk_window_assets <icon path> <button image path>

#include "uiframework/icon_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using ZELK::UI::IconImage;

// Distance from the point to the segment (x1,y1)-(x2,y2).
double segmentDistance(double px, double py, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    double t = ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

// A dark square with a white "Z" of three strokes.
IconImage icon(int side) {
    IconImage image{side, side, std::vector<std::uint32_t>(static_cast<size_t>(side) * side, 0xFF202a3au)};
    const double s = side, stroke = s * 0.09, a = s * 0.25, b = s * 0.75;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::fmin(segmentDistance(px, py, a, a, b, a),
                                       std::fmin(segmentDistance(px, py, b, a, a, b), segmentDistance(px, py, a, b, b, b)));
            if (d <= stroke) image.argb[static_cast<size_t>(y) * side + x] = 0xFFFFFFFFu;
        }
    return image;
}

// A dark grey square with a white X.
IconImage closeButton() {
    const int side = 140;
    IconImage image{side, side, std::vector<std::uint32_t>(static_cast<size_t>(side) * side, 0xFF2b2b2bu)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::fmin(segmentDistance(px, py, 45, 45, 95, 95), segmentDistance(px, py, 95, 45, 45, 95));
            if (d <= 5.0) image.argb[static_cast<size_t>(y) * side + x] = 0xFFFFFFFFu;
        }
    return image;
}

bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << bytes)) return false;
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) std::fprintf(stderr, "rename %s: %s\n", path.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <zelkwindow.ico> <xbtn.bmp>\n", argv[0]);
        return 2;
    }
    const bool ok = write(argv[1], ZELK::UI::encodeIcon({icon(16), icon(32)})) &&
                    write(argv[2], ZELK::UI::encodeBmp(closeButton()));
    return ok ? 0 : 1;
}
