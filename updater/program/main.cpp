// Zelk_Updater: keeps the launcher's own files current before every start,
// then starts the agents and the launcher.

#include <string>
#include <vector>

#include "updater/updater_entry.h"

int main(int argc, char** argv) {
    return ZELK::Updater::run(std::vector<std::string>(argv + 1, argv + argc));
}
