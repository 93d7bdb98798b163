/*
 * Asks the user for a folder by running zenity as a child process and returning what it prints.
 * choose checks for a display, opens a close-on-exec pipe, spawns zenity with its standard output
 * on the pipe's write end, closes the parent's copy of that end, reads to end of file, then waits
 * for the exit code. Exit code 1 means the user cancelled. Any other failure, a non-zero code, or
 * an answer not starting with '/' is logged and answered as an empty string.
 */
#include "platform/folder_chooser.h"

#include "core/launcher_logger.h"
#include "platform/process_spawn_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace ZELK::Platform::FolderChooser {
namespace {

void logLine(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[FolderChooser] " + text);
}

bool displayAvailable() {
    // Either an X11 or a Wayland display counts, but only with a non-empty value.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Closes a descriptor once, when its owner ends.
class Descriptor {
public:
    // -1 means no descriptor; reset closes only non-negative values, so a second reset or the
    // destructor after reset does nothing.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads `fd` to its end.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        // An interrupted read is retried; end of file or any other error ends the loop with
        // whatever text was read so far.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

}  // namespace

std::vector<std::string> zenityArguments(const std::string& title, const std::string& startFolder) {
    std::vector<std::string> args{"--file-selection", "--directory"};
    // The title travels as a single argument, so spaces in it need no quoting.
    if (!title.empty()) args.push_back("--title=" + title);
    // A trailing separator opens the folder itself rather than its parent
    // with the folder selected.
    if (!startFolder.empty()) args.push_back("--filename=" + startFolder + (startFolder.back() == '/' ? "" : "/"));
    return args;
}

std::string choose(const std::string& title, const std::string& startFolder) {
    if (!displayAvailable()) {
        logLine(0, "no display for the folder chooser at " + startFolder + "; answered as cancelled");
        return {};
    }
    int fds[2];
    // O_CLOEXEC keeps both pipe descriptors from passing into programs this process executes.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        logLine(1, "the folder chooser cannot start: " + std::generic_category().message(errno));
        return {};
    }
    Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);
    Spawn::Request request;
    request.program = "zenity";
    request.args = zenityArguments(title, startFolder);
    request.searchPath = true;
    // The child is left unreaped so that its exit code can be collected by waitForExit below.
    request.reap = false;
    request.stdoutFd = writeEnd.get();
    pid_t pid = 0;
    if (const int rc = Spawn::start(request, pid); rc != 0) {
        logLine(1, "the folder chooser (zenity) cannot start: " + std::generic_category().message(rc) +
                       "; answered as cancelled");
        return {};
    }
    // If the parent kept its own write end open, the pipe would never report end of file and
    // readAll would block after zenity exits.
    writeEnd.reset();  // the end of zenity's output is seen once it exits
    std::string answer = readAll(readEnd.get());
    // Output is read before waiting, so a long answer cannot fill the pipe and stall zenity while
    // this thread waits for it to exit.
    const int code = Spawn::waitForExit(pid);
    if (code == 1) return {};  // cancelled or closed
    if (code != 0) {
        logLine(1, "the folder chooser (zenity) ended with code " + std::to_string(code) + "; answered as cancelled");
        return {};
    }
    // zenity ends its answer with a newline: "/home/u/Games\n" becomes "/home/u/Games".
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer.empty() || answer.front() != '/') {
        logLine(1, "the folder chooser answered no absolute folder (\"" + answer + "\"); answered as cancelled");
        return {};
    }
    return answer;
}

}  // namespace ZELK::Platform::FolderChooser
