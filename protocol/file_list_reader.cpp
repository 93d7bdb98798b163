#include "protocol/file_list_reader.h"

#include "core/launcher_logger.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

void readFileItems(const Core::JsonContainer& contents, const char* emptyListLine, bool downloadUrlRequired,
                   std::vector<LauncherFileItem>& out) {
    const std::any* files = contents.find("files");
    if (!files) return;
    // Read in place: the list may hold 100,000 entries. Another kind reads
    // as an empty list.
    const auto* elements = std::any_cast<Read::Array>(files);
    if (!elements || elements->empty()) {
        Core::LauncherLogger::getInstance().print(1, "%s", emptyListLine);
        return;
    }
    out.reserve(out.size() + elements->size());
    for (const std::any& element : *elements) {
        const auto* object = std::any_cast<Read::Object>(&element);
        if (!object) continue;
        LauncherFileItem item;
        item.path = Read::strictText(Read::at(*object, "path"));
        item.fileHash = Read::strictText(Read::at(*object, "fileHash"));
        item.fileSize = getUnsignedValue(Read::at(*object, "fileSize"));
        if (downloadUrlRequired || object->count("downloadUrl")) {
            item.downloadUrl = Read::strictText(Read::at(*object, "downloadUrl"));
        }
        out.push_back(std::move(item));
    }
}

}  // namespace ZELK::Protocol
