// The local stand-in of the publisher's services, for tests and the demo.
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "devserver/devserver_app.h"

int main(int argc, char** argv) {
    using namespace ZELK::DevServer;
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    try {
        options = ServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "devserver: " << e.what() << "\n" << ServerOptions::usage();
        return 2;
    }
    try {
        DevServerApp app(options);
        std::cout << app.info() << std::endl;
        if (options.parentPid > 0) {
            // A test that dies without stopping its server must not leave it
            // running: once the parent is gone the server stops as on SIGTERM.
            std::thread([parent = static_cast<pid_t>(options.parentPid)] {
                while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ::kill(getpid(), SIGTERM);
            }).detach();
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        app.stop();
        std::cout << "devserver: stopped by signal " << received << std::endl;
        // Connection threads may still block in reads; they end with the process.
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "devserver: cannot start: " << e.what() << std::endl;
        return 1;
    }
}
