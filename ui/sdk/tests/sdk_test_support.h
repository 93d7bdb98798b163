#pragma once

// Helpers of the SDK screen tests on FakeWebView.

#include "ui/testing/fake_web_view.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI::SdkTest {

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The evaluated scripts that begin with `prefix`, in order.
inline std::vector<std::string> scriptsStartingWith(const FakeWebView& fake, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& script : fake.evaluatedScripts())
        if (script.rfind(prefix, 0) == 0) found.push_back(script);
    return found;
}

// Waits until `count` scripts beginning with `prefix` have run; returns them.
inline std::vector<std::string> waitForScripts(const FakeWebView& fake, const std::string& prefix, std::size_t count) {
    eventually([&] { return scriptsStartingWith(fake, prefix).size() >= count; });
    return scriptsStartingWith(fake, prefix);
}

}  // namespace ZELK::UI::SdkTest
