#pragma once

// The scripted stand-in graphics-hook library (graphics_hook_double.cpp),
// opened directly from beside the test program, with its controls.

#include "testsupport/isolated_env.h"
#include "uiframework/ui_utilities.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace ZELK::UI {

class HookDouble {
public:
    // variant: "full", or "partial" (lacks one of the four functions).
    explicit HookDouble(const char* variant = "full") {
        const auto path = executableFolder() / ("libzelk_graphics_hook_double_" + std::string(variant) + ".so");
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module_, nullptr) << dlerror();
    }
    ~HookDouble() {
        if (module_) {
            dlclose(module_);
        }
    }
    HookDouble(const HookDouble&) = delete;
    HookDouble& operator=(const HookDouble&) = delete;

    void* module() const { return module_; }

    // Loads a script; resets the record and the answers.
    void script(const std::string& text) {
        const auto path = dir_.path() / "script";
        std::ofstream(path) << text;
        auto load = reinterpret_cast<bool (*)(const char*)>(dlsym(module_, "HookDoubleLoadScript"));
        ASSERT_TRUE(load && load(path.c_str()));
    }
    // The calls recorded since the script was loaded, one a line.
    std::string calls() const {
        auto read = reinterpret_cast<const char* (*)()>(dlsym(module_, "HookDoubleCalls"));
        return read ? read() : "";
    }
    // True once `predicate` holds for the record, within `limit`.
    bool waitForCalls(const std::function<bool(const std::string&)>& predicate,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!predicate(calls())) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    TestSupport::TempDir dir_;
    void* module_ = nullptr;
};

}  // namespace ZELK::UI
