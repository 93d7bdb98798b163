// A stand-in game for the demo and end-to-end tests. It appends one line with
// its version and arguments to "launch_log.txt" beside its executable. When
// ZELK_DEMO_GAME_STAY_SECONDS is set it then stays that long with a window
// endpoint open, appending every hand-off text it receives, and ends early on
// a close message. Otherwise it exits at once.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/message_loop.h"
#include "platform/window_ipc.h"

#ifndef DEMO_GAME_VERSION
#define DEMO_GAME_VERSION "0"
#endif

namespace {

std::filesystem::path logFile() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : self.parent_path()) / "launch_log.txt";
}

bool appendLine(const std::string& line) {
    std::ofstream out(logFile(), std::ios::app);
    out << line << "\n";
    if (!out.flush()) {
        std::cerr << "demo_game: cannot append to " << logFile() << "\n";
        return false;
    }
    return true;
}

double staySeconds() {
    const char* text = std::getenv("ZELK_DEMO_GAME_STAY_SECONDS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return (end != nullptr && *end == '\0' && value > 0) ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string line = std::string("demo_game ") + DEMO_GAME_VERSION;
    for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
    if (!appendLine(line)) return 1;

    const double stay = staySeconds();
    if (stay <= 0) return 0;

    using namespace ZELK::Platform;
    MessageLoop& loop = MessageLoop::current();
    auto window = Window::create([&loop](const WindowMessage& message) {
        if (message.id == WindowMessageId::kCopyData) {
            // The block carries NUL-terminated text.
            appendLine("handoff [" + message.data.substr(0, message.data.find('\0')) + "]");
        } else if (message.id == WindowMessageId::kClose || message.id == WindowMessageId::kEndProgram) {
            loop.quit(0);
        }
    });
    window->show();
    if (!WindowIpc::openProcessEndpoint(loop)) {
        std::cerr << "demo_game: cannot open the window endpoint\n";
        return 1;
    }
    std::thread([&loop, stay] {
        std::this_thread::sleep_for(std::chrono::duration<double>(stay));
        loop.quit(0);
    }).detach();
    return loop.run();
}
