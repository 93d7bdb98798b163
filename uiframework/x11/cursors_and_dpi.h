#pragma once

// Cursors and screen resolution on X11. The page's CSS cursor becomes a
// system cursor (IDC_ number), which becomes a shape of the X cursor font;
// the resolution comes from the Xft.dpi resource, as desktop toolkits read
// it. Pure functions; any thread.

#include <optional>
#include <string>

namespace ZELK::UI {

// The system cursor for a CSS cursor keyword ("pointer" is the hand);
// unknown keywords give the arrow.
int cursorIdForCss(const std::string& cssCursor);

// The X cursor font glyph (XC_ value) of a system cursor; the arrow's for
// unknown ids.
unsigned cursorFontShapeFor(int cursorId);

// Xft.dpi from the text of the RESOURCE_MANAGER property, held to the
// resolutions of the scale range (48 ... 384); nothing when it is absent or
// not a positive number.
std::optional<double> xftDpiFromResources(const std::string& resources);

}  // namespace ZELK::UI
