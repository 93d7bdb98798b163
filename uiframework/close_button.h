#pragma once

// The layer's close (X) button: a square at the top-right corner of the
// client area, hit-tested and hovered by the layer window, which runs its
// click callback. The renderers draw its image at the same place with the
// same constants. Used on the layer window's thread.

#include "platform/message_loop.h"

#include <functional>

namespace ZELK::UI {

struct ClientPoint {
    int x = 0;
    int y = 0;
};

// RECT: left and top included, right and bottom excluded.
struct ClientRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ClientRect&) const = default;
};

class IXbtn {
public:
    virtual bool hitTest(const ClientPoint& point, const ClientRect& clientRect) = 0;
    virtual void layout(const ClientRect& clientRect) = 0;
    virtual void onMouseMove(const ClientPoint& point, const ClientRect& clientRect) = 0;
    virtual void setClickCallback(std::function<void()> callback) = 0;
    virtual void click() = 0;

protected:
    ~IXbtn() = default;
};

class XButton : public IXbtn {
public:
    // `scale`: the layer window's scale factor; `window` gets the hand and
    // arrow cursors.
    XButton(float scale, Platform::WindowHandle window);
    virtual ~XButton() = default;

    bool hitTest(const ClientPoint& point, const ClientRect& clientRect) override;
    void layout(const ClientRect& clientRect) override;
    void onMouseMove(const ClientPoint& point, const ClientRect& clientRect) override;
    void setClickCallback(std::function<void()> callback) override;
    void click() override;

    int size() const { return size_; }

private:
    std::function<void()> clickCallback_;
    bool hovered_ = false;
    const int margin_ = 20;
    const int widthThreshold_ = 897;
    const int wideSize_ = 36;
    const int narrowSize_ = 36;
    int size_ = 0;
    int scaledMargin_;
    int scaledWidthThreshold_;
    int scaledWideSize_;
    int scaledNarrowSize_;
    Platform::WindowHandle window_;
};

}  // namespace ZELK::UI
