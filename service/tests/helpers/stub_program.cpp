// Stand-in for the programs the updater starts (the launcher, the agents),
// copied under their names into a launcher version or an install folder.
// Appends one line to "<its folder>/launch_log.txt": its name and each
// argument, tab-separated, in one write. Named as the launcher, it copies the
// /proc/<pid>/cmdline of the updater that started it (its parent, still
// running) to "<its folder>/updater_cmdline", then ends that updater, as the
// launcher does once its window shows, unless "launcher_quits_alone" lies
// beside it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string name = self.filename().string();
    std::string line = name;
    for (int i = 1; i < argc; ++i) {
        line += '\t';
        line += argv[i];
    }
    line += '\n';
    const int fd = ::open((self.parent_path() / "launch_log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0600);
    if (fd < 0) return 2;
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) return 2;

    // With "launcher_quits_alone" beside it, the launcher stand-in ends as a
    // launcher that failed before its window does: leaving its updater be.
    if (name == "Zelk_Launcher" && !fs::exists(self.parent_path() / "launcher_quits_alone")) {
        const pid_t parent = ::getppid();
        std::error_code ec;
        const fs::path parentExe = fs::read_symlink("/proc/" + std::to_string(parent) + "/exe", ec);
        if (!ec && parentExe.filename() == "Zelk_Updater") {
            // Read, not copied: a /proc file reports no size.
            std::ifstream in("/proc/" + std::to_string(parent) + "/cmdline", std::ios::binary);
            std::ofstream(self.parent_path() / "updater_cmdline", std::ios::binary | std::ios::trunc) << in.rdbuf();
            ::kill(parent, SIGTERM);
        }
    }
    return 0;
}
