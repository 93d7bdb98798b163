// A child program for the platform tests. Options, handled in order:
//   --out FILE        write the process id, the working folder and every
//                     argument, each followed by a NUL, to FILE
//   --guard           take the single-instance mark; writes "duplicate" or
//                     "held" to the ready file
//   --guard-ex        the same under the program's own name
//   --window          make a window and receive WM_COPYDATA (ipcOpen); texts
//                     and activations are appended to the record file
//   --show / --minimize   state of that window
//   --no-loop         open the window endpoint but never run the loop
//   --record FILE     where --window appends what it receives
//   --ignore-term     ignore SIGTERM
//   --send PROGRAM TEXT   send TEXT as a 10000-byte WM_COPYDATA block to the
//                     window of PROGRAM; the outcome becomes the ready word
//   --crash KIND      install the crash handler, then segv | abort | fpe
//   --exit CODE       exit with CODE at once
//   --ready FILE      written (by rename) once everything is set up: a word
//                     ("ready", or the --guard outcome), a blank, the id
// Without --window the program then waits until it is ended.
#include "platform/message_loop.h"
#include "platform/misc.h"
#include "platform/window_ipc.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string recordFile;
std::weak_ptr<ZELK::Platform::Window> ownWindow;

void appendRecord(const std::string& line) {
    std::ofstream out(recordFile, std::ios::app | std::ios::binary);
    out << line << '\n';
}

void writeAtomically(const std::string& path, const std::string& content) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        out << content;
    }
    std::rename(temp.c_str(), path.c_str());
}

// A real fault for the crash handler. The pointer is volatile so that no
// optimiser can drop the store as undefined; UBSan would stop it before the
// signal is raised, so it does not look here.
__attribute__((no_sanitize("undefined"), noinline)) void storeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ZELK::Platform;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string readyFile;
    std::string readyText = "ready";
    bool window = false;
    bool show = false;
    bool minimize = false;
    bool runLoop = true;
    std::string crash;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (arg == "--out") {
            std::string content = std::to_string(::getpid());
            content += '\0';
            content += std::filesystem::current_path().string();
            content += '\0';
            for (int a = 1; a < argc; ++a) {
                content += argv[a];
                content += '\0';
            }
            writeAtomically(next(), content);
        } else if (arg == "--guard") {
            readyText = Misc::isDuplicateRun() ? "duplicate" : "held";
        } else if (arg == "--guard-ex") {
            readyText = Misc::isDuplicateRunEx() ? "duplicate" : "held";
        } else if (arg == "--window") {
            window = true;
        } else if (arg == "--show") {
            show = true;
        } else if (arg == "--minimize") {
            minimize = true;
        } else if (arg == "--no-loop") {
            runLoop = false;
        } else if (arg == "--record") {
            recordFile = next();
        } else if (arg == "--ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (arg == "--send") {
            const std::string program = next();
            const std::string text = next();
            std::string block(10000, '\0');
            block.replace(0, text.size(), text);
            auto endpoint = WindowIpc::findByProgram(program);
            readyText = endpoint ? WindowIpc::describe(WindowIpc::sendCopyData(*endpoint, 0, block)) : "no-window";
            for (char& c : readyText) c = c == ' ' ? '-' : c;
        } else if (arg == "--crash") {
            crash = next();
        } else if (arg == "--exit") {
            return std::atoi(next().c_str());
        } else if (arg == "--ready") {
            readyFile = next();
        }
    }

    if (!crash.empty()) {
        Misc::setDump();
        if (crash == "segv") {
            storeThroughNull();
        } else if (crash == "abort") {
            std::abort();
        } else if (crash == "fpe") {
            ::raise(SIGFPE);
        }
        return 3;
    }

    std::shared_ptr<Window> mainWindow;
    if (window) {
        mainWindow = Window::create([](const WindowMessage& message) {
            if (message.id != WindowMessageId::kActivate || recordFile.empty()) return;
            auto self = ownWindow.lock();
            appendRecord(std::string("activate minimized=") + (self && self->isMinimized() ? "1" : "0"));
        });
        ownWindow = mainWindow;
        if (show) mainWindow->show();
        if (minimize) mainWindow->minimize();
        Misc::ipcOpen([](std::string text) {
            if (!recordFile.empty()) appendRecord("text:" + text);
        });
    }
    if (!readyFile.empty()) writeAtomically(readyFile, readyText + " " + std::to_string(::getpid()));

    if (window && runLoop) return MessageLoop::current().run();
    for (;;) ::pause();
}
