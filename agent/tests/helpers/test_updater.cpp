// Stand-in updater for the end-to-end tests. Copied into a temporary install
// folder under the updater's name, it writes its arguments (without argv[0]),
// each followed by a NUL, to "<its folder>/runs/<pid>.args" (written beside
// and renamed, so a reader sees the whole record). When "<its folder>/stay"
// exists it then waits for SIGTERM, so that it counts as a running updater.

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path runs = folder / "runs";
    fs::create_directories(runs);
    const std::string id = std::to_string(::getpid());
    const fs::path temporary = runs / (id + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary);
        for (int i = 1; i < argc; ++i) {
            out << argv[i];
            out.put('\0');
        }
    }
    fs::rename(temporary, runs / (id + ".args"));
    if (fs::exists(folder / "stay")) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        int received = 0;
        sigwait(&set, &received);
    }
    return 0;
}
