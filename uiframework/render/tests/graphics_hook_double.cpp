// A stand-in graphics-hook library for tests: it records every call it gets
// and answers from a script file loaded with HookDoubleLoadScript. Script
// lines (key=value):
//   modes=4,0          successive answers of GetRenderModeHandler; the last repeats
//   renderer=null      the renderer getters answer null (default: a renderer)
//   state=null         the renderer's state() answers null (default: a state)
//   needsFrame=false   the state's answer (default: true)
// Built with ZELK_HOOK_DOUBLE_OMIT_D3D12 it lacks GetD3D12RenderHookRenderer.

#include "include/ZELKGraphicsHook.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One non-recursive mutex covers the record and every scripted answer, so the exported functions
// and the test controls can run on different threads.
std::mutex mutex;  // guards everything below
std::string calls;
// Never empty: the script loader puts back {4} when a modes line yields nothing, so the clamped
// index in GetRenderModeHandler always finds an element.
std::vector<int> modes{4};
std::size_t nextMode = 0;
bool rendererPresent = true;
bool statePresent = true;
bool stateNeedsFrame = true;

// Each call becomes one newline-terminated line, which is the form the tests compare as whole
// strings.
void record(const std::string& line) {
    std::lock_guard lock(mutex);
    calls += line + "\n";
}

// Writes each rectangle as " x,y,wxh" with a leading space, so {0,0,2,1} gives " 0,0,2x1".
// dirtyRects must not be null.
std::string rects(const std::vector<ZRect>* dirtyRects) {
    std::string text;
    for (const auto& r : *dirtyRects) {
        text.append(1, ' ').append(std::to_string(r.x)).append(1, ',').append(std::to_string(r.y)).append(1, ',');
        text.append(std::to_string(r.width)).append(1, 'x').append(std::to_string(r.height));
    }
    return text;
}

class State final : public ZELKGraphicsHookState {
public:
    bool needsFrame() override {
        // The flag is copied under the lock, and the lock is released before record takes the same
        // mutex; holding both at once would deadlock.
        bool answer;
        {
            std::lock_guard lock(mutex);
            answer = stateNeedsFrame;
        }
        record(std::string("needsFrame -> ") + (answer ? "true" : "false"));
        return answer;
    }
    void clearPopup() override { record("clearPopup"); }
    void setPopupVisible(bool visible) override { record("setPopupVisible " + std::to_string(visible)); }
    void setPopupRect(const ZWinRect* r) override {
        record("setPopupRect " + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
               std::to_string(r->right) + "," + std::to_string(r->bottom));
    }
};

class Renderer final : public ZELKGraphicsHookRenderer {
public:
    explicit Renderer(const char* name) : name_(name) {}
    void paint(int type, const std::vector<ZRect>* dirtyRects, const void* buffer, int width, int height) override {
        const auto* pixel = static_cast<const unsigned char*>(buffer);
        char first[16];
        // Logs the first pixel's four bytes in hex, so a buffer starting 1,2,3,4 appears as "first
        // 01020304". Eight digits and the terminator fit the 16-byte array, and the buffer must
        // hold at least four bytes.
        std::snprintf(first, sizeof first, "%02x%02x%02x%02x", pixel[0], pixel[1], pixel[2], pixel[3]);
        record(name_ + " paint " + std::to_string(type) + rects(dirtyRects) + " " + std::to_string(width) + "x" +
               std::to_string(height) + " first " + first);
    }
    void setVisible(bool visible) override { record(name_ + " setVisible " + std::to_string(visible)); }
    ZELKGraphicsHookState* state() override {
        bool present;
        {
            std::lock_guard lock(mutex);
            present = statePresent;
        }
        record(name_ + " state");
        // Each renderer owns its own State, so a null answer here also keeps that state's
        // needsFrame and pop-up calls out of the record.
        return present ? &state_ : nullptr;
    }
    void prepareFrame(bool closeButton, int type, const std::vector<ZRect>* dirtyRects) override {
        record(name_ + " prepareFrame " + std::to_string(closeButton) + " " + std::to_string(type) + rects(dirtyRects));
    }
    void notifyResized(bool resized) override { record(name_ + " notifyResized " + std::to_string(resized)); }
    void setSleepTime(int milliseconds) override { record(name_ + " setSleepTime " + std::to_string(milliseconds)); }
    void onHostMessage(unsigned int message, std::uint64_t wParam, std::int64_t lParam) override {
        record(name_ + " onHostMessage " + std::to_string(message) + " " + std::to_string(wParam) + " " +
               std::to_string(lParam));
    }

private:
    const std::string name_;
    State state_;
};

// One global renderer per getter. Its name prefixes every line it records, which tells the tests
// which getter the hooker bound.
Renderer d3d11Renderer("d3d11");
Renderer d3d12Renderer("d3d12");
Renderer openGLRenderer("opengl");

// The getter's name is recorded even when the script makes it answer null, so the tests can see
// that the getter was tried.
ZELKGraphicsHookRenderer* answer(const char* getter, Renderer& renderer) {
    bool present;
    {
        std::lock_guard lock(mutex);
        present = rendererPresent;
    }
    record(getter);
    return present ? &renderer : nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetRenderModeHandler() {
    int mode;
    {
        std::lock_guard lock(mutex);
        // Clamps to the last entry, so the final scripted mode repeats: modes=4,4,0 answers 4, 4,
        // 0, 0, and so on.
        mode = modes[std::min(nextMode, modes.size() - 1)];
        ++nextMode;
    }
    record("GetRenderModeHandler -> " + std::to_string(mode));
    return mode;
}

__attribute__((visibility("default"))) ZELKGraphicsHookRenderer* GetD3D11RenderHookRenderer() {
    return answer("GetD3D11RenderHookRenderer", d3d11Renderer);
}

#ifndef ZELK_HOOK_DOUBLE_OMIT_D3D12
__attribute__((visibility("default"))) ZELKGraphicsHookRenderer* GetD3D12RenderHookRenderer() {
    return answer("GetD3D12RenderHookRenderer", d3d12Renderer);
}
#endif

__attribute__((visibility("default"))) ZELKGraphicsHookRenderer* GetOpenGLRenderHookRenderer() {
    return answer("GetOpenGLRenderHookRenderer", openGLRenderer);
}

// Test controls: load a script (resetting the record and the answers) and
// read the calls recorded since.
__attribute__((visibility("default"))) bool HookDoubleLoadScript(const char* path) {
    std::ifstream file(path);
    // A file that cannot be opened returns false before anything is reset, so the previous record
    // and answers stay in place.
    if (!file) {
        return false;
    }
    std::lock_guard lock(mutex);
    calls.clear();
    modes = {4};
    nextMode = 0;
    // Every load starts from the defaults. A script naming one key leaves the mode at 4 and the
    // renderer, the state and needsFrame at true.
    rendererPresent = statePresent = stateNeedsFrame = true;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            // Lines without '=' are skipped, and keys not tested below are ignored without notice.
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "modes") {
            modes.clear();
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                // std::stoi throws on an item that is not a number, so a malformed list ends the
                // load with an exception rather than false.
                modes.push_back(std::stoi(item));
            }
            if (modes.empty()) {
                modes = {4};
            }
        } else if (key == "renderer") {
            // Any value but "null" keeps the renderer present. The same holds for state, and only
            // "false" turns needsFrame off.
            rendererPresent = value != "null";
        } else if (key == "state") {
            statePresent = value != "null";
        } else if (key == "needsFrame") {
            stateNeedsFrame = value != "false";
        }
    }
    return true;
}

__attribute__((visibility("default"))) const char* HookDoubleCalls() {
    // The record is copied into a static string under the lock, so the returned pointer stays
    // valid after the lock is released, until the next call overwrites it.
    static std::string snapshot;
    std::lock_guard lock(mutex);
    snapshot = calls;
    return snapshot.c_str();
}

}  // extern "C"
