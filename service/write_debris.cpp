/*
 * Adds up the files that removeEndedWritersParts removes from each folder the launcher writes
 * into, logs the total when it is above zero and returns it. The desktop and start-menu folders
 * are checked only for ".desktop" names. The registry store, the records root, each direct
 * subfolder of that root and every caller folder are checked without a name filter.
 */
#include "service/write_debris.h"

#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/locations.h"
#include "platform/registry_store.h"
#include "platform/shortcut.h"

namespace ZELK::Service {

namespace fs = std::filesystem;

std::size_t removeWriteDebris(const std::vector<fs::path>& ownFolders) {
    using Core::FileUtil::removeEndedWritersParts;
    // The user's own files share the desktop and the start menu: only
    // shortcut names are looked at there.
    std::size_t removed = removeEndedWritersParts(Platform::Shortcut::desktopDirectory(), ".desktop") +
                          removeEndedWritersParts(Platform::Shortcut::startMenuDirectory(), ".desktop") +
                          removeEndedWritersParts(Platform::RegistryStore::defaultFolder());
    // An empty name gives the records root; only it and its direct subfolders are cleared, not any
    // deeper level.
    const fs::path records = Core::Locations::records("");
    removed += removeEndedWritersParts(records);
    std::error_code ec;
    // An iteration error ends the loop without a log, and symlinked folders are passed over.
    for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) removed += removeEndedWritersParts(it->path());
    }
    for (const fs::path& folder : ownFolders) removed += removeEndedWritersParts(folder);
    if (removed > 0) {
        Core::LauncherLogger::getInstance().print(0, "%zu temporary files of ended writers removed", removed);
    }
    return removed;
}

}  // namespace ZELK::Service
