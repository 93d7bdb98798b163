// A stand-in game for the demo and end-to-end tests: it appends one line with
// its version and arguments to "launch_log.txt" beside its executable, then
// exits. Receiving hand-off texts waits for the window-message layer.
#include <filesystem>
#include <fstream>
#include <iostream>

#ifndef DEMO_GAME_VERSION
#define DEMO_GAME_VERSION "0"
#endif

int main(int argc, char** argv) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path log = (ec ? std::filesystem::current_path() : self.parent_path()) / "launch_log.txt";
    std::ofstream out(log, std::ios::app);
    out << "demo_game " << DEMO_GAME_VERSION;
    for (int i = 1; i < argc; ++i) out << " [" << argv[i] << "]";
    out << "\n";
    if (!out.flush()) {
        std::cerr << "demo_game: cannot append to " << log << "\n";
        return 1;
    }
    return 0;
}
