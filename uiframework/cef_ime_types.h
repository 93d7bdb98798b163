#pragma once

// The engine's IME records as the browser host uses them.

#include <cstdint>

namespace ZELK::UI {

struct CefRange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool operator==(const CefRange&) const = default;
};

// The range the engine reads as "none".
inline constexpr CefRange kInvalidCefRange{0xFFFFFFFFu, 0xFFFFFFFFu};

struct CefCompositionUnderline {
    CefRange range;
    std::uint32_t color = 0xFF000000u;  // ARGB
    std::uint32_t background_color = 0;
    int thick = 0;
    int style = 0;  // solid
    bool operator==(const CefCompositionUnderline&) const = default;
};

}  // namespace ZELK::UI
