// Loads the installer plug-ins with dlopen and calls their exports the way
// the installer script does, one command after another in one process, so
// the libraries' stored texts carry from one call to the next.
//
//   zelk_plugin_driver [--lib-dir DIR] COMMAND [ARGS] [COMMAND [ARGS] ...]
//
// The libraries are taken from DIR, by default the driver's own folder.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer_plugins/clip_text_reader.h"
#include "installer_plugins/jqv_uninstaller.h"
#include "installer_plugins/tools/plugin_loader.h"

namespace {

namespace fs = std::filesystem;
using ZELK::InstallerPlugins::PluginLibrary;

// Printed to standard error, with exit code 2, for an empty command line, a --lib-dir without its
// folder, an unknown command or a missing argument.
const char* const kUsage =
    "usage: zelk_plugin_driver [--lib-dir DIR] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
    "  record INFO_FILE APP_ID   LoadInstallAppInfoFromFile, then the five record getters\n"
    "  getters                   the five record getters\n"
    "  meta META_JSON            LoadUninstallerResourcesRawDataFromMetaJsonFile, then GetUnInstallResourcesRawData\n"
    "  running EXE_NAME          IsRunningProcess\n"
    "  bitmap PATH               IsBitmapImageFile\n"
    "  clipboard                 ClipTextReader into a zero-filled buffer\n";

// The folder of the running executable, read from the /proc/self/exe link. If the link can't be
// read, the current working directory is used instead.
fs::path ownFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Runs commands against the two plug-in libraries. Each library is opened on first use and kept
// open until the driver is destroyed, so texts that one command leaves stored in a library are
// seen by later commands.
class Driver {
public:
    explicit Driver(fs::path libDir) : libDir_(std::move(libDir)) {}

    // Runs one command from args[at]; returns the index of the next one, or
    // throws std::invalid_argument for an unknown command or missing argument.
    std::size_t run(const std::vector<std::string>& args, std::size_t at) {
        const std::string& command = args[at];
        // Yields the n-th argument after the command; e.g. "meta" as the last word has at + 1 ==
        // args.size() and throws.
        auto argument = [&](std::size_t n) -> const std::string& {
            if (at + n >= args.size()) throw std::invalid_argument(command + ": missing argument");
            return args[at + n];
        };
        if (command == "record") {
            const bool loaded = uninstaller().get<decltype(LoadInstallAppInfoFromFile)>("LoadInstallAppInfoFromFile")(
                argument(1).c_str(), argument(2).c_str());
            std::cout << "LoadInstallAppInfoFromFile: " << flag(loaded) << "\n";
            printGetters();
            return at + 3;
        }
        if (command == "getters") {
            printGetters();
            return at + 1;
        }
        if (command == "meta") {
            const bool loaded = uninstaller().get<decltype(LoadUninstallerResourcesRawDataFromMetaJsonFile)>(
                "LoadUninstallerResourcesRawDataFromMetaJsonFile")(argument(1).c_str());
            // Read even when the load failed, so the output then shows the text kept from an
            // earlier load.
            const std::string text =
                uninstaller().get<decltype(GetUnInstallResourcesRawData)>("GetUnInstallResourcesRawData")();
            std::cout << "LoadUninstallerResourcesRawDataFromMetaJsonFile: " << flag(loaded) << "\n";
            std::cout << "GetUnInstallResourcesRawData: " << text << "\n";
            return at + 2;
        }
        if (command == "running") {
            const bool running = uninstaller().get<decltype(IsRunningProcess)>("IsRunningProcess")(argument(1).c_str());
            std::cout << "IsRunningProcess: " << flag(running) << "\n";
            return at + 2;
        }
        if (command == "bitmap") {
            const bool bitmap = uninstaller().get<decltype(IsBitmapImageFile)>("IsBitmapImageFile")(argument(1).c_str());
            std::cout << "IsBitmapImageFile: " << flag(bitmap) << "\n";
            return at + 2;
        }
        if (command == "clipboard") {
            // The buffer size comes from the reader's header; zero-filling means the printed text
            // is empty if the reader writes nothing.
            std::vector<char> buffer(ZELK::InstallerPlugins::kClipTextBufferSize, '\0');
            clipboard().get<decltype(ClipTextReader)>("ClipTextReader")(buffer.data());
            std::cout << "ClipTextReader: " << buffer.data() << "\n";
            return at + 1;
        }
        throw std::invalid_argument("unknown command: " + command);
    }

private:
    PluginLibrary& uninstaller() { return load(uninstaller_, "libJQVUninstaller.so"); }
    PluginLibrary& clipboard() { return load(clipboard_, "libClipTextReader.so"); }

    // Opens the library below libDir_ the first time it is asked for. A dlopen failure throws
    // std::runtime_error, which main reports with exit code 1.
    PluginLibrary& load(std::unique_ptr<PluginLibrary>& plugin, const char* name) {
        if (!plugin) plugin = std::make_unique<PluginLibrary>(libDir_ / name);
        return *plugin;
    }

    // Each getter is called as a function that takes nothing and returns a C string, in the fixed
    // order of the list.
    void printGetters() {
        for (const char* name : {"GetAppInstallCompleteFlag", "GetAppShortCutName", "GetAppVersion", "GetAppInfoPath",
                                 "GetAppInstalledPath"}) {
            std::cout << name << ": " << uninstaller().get<const char*()>(name)() << "\n";
        }
    }

    fs::path libDir_;
    std::unique_ptr<PluginLibrary> uninstaller_;
    std::unique_ptr<PluginLibrary> clipboard_;
};

}  // namespace

int main(int argc, char** argv) {
    // --lib-dir is recognized only as the very first argument; anywhere else it is taken as a
    // command and rejected as unknown.
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path libDir = ownFolder();
    std::size_t at = 0;
    if (at < args.size() && args[at] == "--lib-dir") {
        if (at + 1 >= args.size()) {
            std::cerr << kUsage;
            return 2;
        }
        libDir = args[at + 1];
        at += 2;
    }
    if (at >= args.size()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        Driver driver(libDir);
        while (at < args.size()) {
            at = driver.run(args, at);
            // Flushed after each command so its lines are out before the next command runs, even
            // if that one fails.
            std::cout.flush();
        }
    } catch (const std::invalid_argument& e) {
        // Commands before the bad one have already run and printed; the usage follows the error
        // text.
        std::cerr << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        // Runtime errors, such as a library or export that can't be found, end with exit code 1
        // and without the usage.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
