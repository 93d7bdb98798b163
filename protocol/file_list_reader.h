#pragma once

#include <vector>

#include "core/json_container.h"
#include "protocol/launcher_records.h"

namespace ZELK::Protocol {

// Appends the objects of the body's "files" array to `out`, in order; other
// elements are skipped, and an empty array logs `emptyListLine`. Each file
// needs "path", "fileHash" (texts) and "fileSize"; "downloadUrl" is needed
// when `downloadUrlRequired`, else it reads "" when absent. A missing member
// throws std::out_of_range with the files before it already appended; a
// member of the wrong kind throws std::bad_any_cast.
void readFileItems(const Core::JsonContainer& contents, const char* emptyListLine, bool downloadUrlRequired,
                   std::vector<LauncherFileItem>& out);

}  // namespace ZELK::Protocol
