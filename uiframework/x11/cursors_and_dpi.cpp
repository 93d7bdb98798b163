/*
 * Maps CSS cursor keywords to system cursor ids, maps those ids to X cursor font glyphs through
 * two constant tables, and reads Xft.dpi from resource text. Each table is searched front to back
 * for the first matching entry, and both steps fall back to the arrow.
 */
#include "uiframework/x11/cursors_and_dpi.h"

#include "platform/window_input.h"
#include "uiframework/scale_utilities.h"

#include <X11/cursorfont.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace ZELK::UI {
namespace {

namespace Id = Platform::CursorId;

// Several keywords share one id, such as the four horizontal resize names. Matching is exact and
// case-sensitive, so "Pointer" falls back to the arrow.
constexpr std::pair<const char*, int> kCss[] = {
    {"default", Id::kArrow},        {"auto", Id::kArrow},          {"pointer", Id::kHand},
    {"text", Id::kIBeam},           {"vertical-text", Id::kIBeam}, {"wait", Id::kWait},
    {"progress", Id::kAppStarting}, {"crosshair", Id::kCross},     {"help", Id::kHelp},
    {"move", Id::kSizeAll},         {"all-scroll", Id::kSizeAll},  {"not-allowed", Id::kNo},
    {"no-drop", Id::kNo},           {"ew-resize", Id::kSizeWe},    {"e-resize", Id::kSizeWe},
    {"w-resize", Id::kSizeWe},      {"col-resize", Id::kSizeWe},   {"ns-resize", Id::kSizeNs},
    {"n-resize", Id::kSizeNs},      {"s-resize", Id::kSizeNs},     {"row-resize", Id::kSizeNs},
    {"nwse-resize", Id::kSizeNwse}, {"nw-resize", Id::kSizeNwse},  {"se-resize", Id::kSizeNwse},
    {"nesw-resize", Id::kSizeNesw}, {"ne-resize", Id::kSizeNesw},  {"sw-resize", Id::kSizeNesw},
};

// kAppStarting reuses the watch glyph of kWait, so "progress" and "wait" look alike on X.
constexpr std::pair<int, unsigned> kShapes[] = {
    {Id::kArrow, XC_left_ptr},          {Id::kIBeam, XC_xterm},           {Id::kWait, XC_watch},
    {Id::kCross, XC_crosshair},         {Id::kUpArrow, XC_sb_up_arrow},   {Id::kSizeNwse, XC_bottom_right_corner},
    {Id::kSizeNesw, XC_bottom_left_corner}, {Id::kSizeWe, XC_sb_h_double_arrow}, {Id::kSizeNs, XC_sb_v_double_arrow},
    {Id::kSizeAll, XC_fleur},           {Id::kNo, XC_X_cursor},           {Id::kHand, XC_hand2},
    {Id::kAppStarting, XC_watch},       {Id::kHelp, XC_question_arrow},
};

}  // namespace

int cursorIdForCss(const std::string& cssCursor) {
    for (const auto& [name, id] : kCss)
        if (cssCursor == name) return id;
    return Id::kArrow;
}

unsigned cursorFontShapeFor(int cursorId) {
    for (const auto& [id, shape] : kShapes)
        if (id == cursorId) return shape;
    return XC_left_ptr;
}

std::optional<double> xftDpiFromResources(const std::string& resources) {
    std::istringstream lines(resources);
    std::string line;
    std::optional<double> dpi;
    while (std::getline(lines, line)) {
        const std::string key = "Xft.dpi:";
        // rfind from position 0 is a prefix test: only lines that begin with the key count, and a
        // line that starts with spaces before the key is skipped.
        if (line.rfind(key, 0) != 0) continue;
        const char* value = line.c_str() + key.size();
        char* end = nullptr;
        const double parsed = std::strtod(value, &end);
        // strtod skips leading blanks and stops at trailing text, so "Xft.dpi:\t144" gives 144. A
        // definition with no number, or with zero, a negative value or NaN, makes the whole result
        // empty, even after an earlier valid line.
        if (end == value || !(parsed > 0)) return std::nullopt;
        // The last definition wins, as in Xrm.
        dpi = std::clamp(parsed, 96.0 * kMinScale, 96.0 * kMaxScale);
    }
    return dpi;
}

}  // namespace ZELK::UI
