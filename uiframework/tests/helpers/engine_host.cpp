// A host process for the engine tests: starts the engine as the library
// does, prints one line "alive=<0|1> child=<pid> chromium=<pid> ms=<start>",
// and then waits to be killed (or ends at once when the engine is dead).
// usage: zelk_engine_host [--chromium=PATH]

#include "uiframework/cef_module.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
    ZELK::UI::EngineSettings settings;
    settings.readyTimeout = std::chrono::seconds(20);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 11) == "--chromium=") settings.chromiumPath = std::string(arg.substr(11));
    }
    const auto started = std::chrono::steady_clock::now();
    ZELK::UI::CefModule::start(settings);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    auto module = ZELK::UI::CefModule::current();
    const bool alive = module && module->isEngineAlive();
    std::printf("alive=%d child=%d chromium=%d ms=%lld\n", alive ? 1 : 0, module ? module->childPid() : 0,
                module ? module->chromiumPid() : 0, static_cast<long long>(ms));
    std::fflush(stdout);
    if (alive) std::this_thread::sleep_for(std::chrono::seconds(60));
    ZELK::UI::CefModule::stop();
    return 0;
}
