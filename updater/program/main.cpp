// Zelk_Updater: keeps the launcher's own files current before every start,
// then starts the agents and the launcher.

#include <string>
#include <vector>

#include "platform/launcher_commandline_manager.h"
#include "updater/updater_entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ZELK::Core::LauncherCommandlineManager::hideTokenInArguments(argc, argv);
    return ZELK::Updater::run(arguments);
}
