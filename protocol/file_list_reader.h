#pragma once

#include <string>
#include <vector>

#include "protocol/launcher_records.h"

namespace ZELK::Protocol {

// Readers of the file lists, patch lists and image lists in server bodies,
// read straight into their records as the text is parsed (no document tree:
// a list may hold 100,000 entries). They read what the generic container readers read:
// an empty body has no list; malformed text, a number beyond a double's
// range and nesting deeper than 512 levels throw nlohmann::json::parse_error
// and append nothing; of a repeated key the last value stands.
//
// An unreadable entry ends the reading of its list, and its error is thrown
// once the whole text has been parsed, with the entries before it appended:
// a missing member throws std::out_of_range("invalid map<K, T> key"), a
// member of the wrong kind std::bad_any_cast, a size over 4294967295 the
// overflow of getUnsignedValue.

// Appends the objects of the body's "files" array to `out`, in order; other
// elements are skipped, and an empty array, or a "files" of another kind,
// logs `emptyListLine`. Each file needs "path", "fileHash" (texts) and
// "fileSize"; "downloadUrl" is needed when `downloadUrlRequired`, else it
// reads "" when absent.
void readFileList(const std::string& body, const char* emptyListLine, bool downloadUrlRequired,
                  std::vector<LauncherFileItem>& out);

// The lists of a patch answer.
struct PatchListItems {
    std::vector<LauncherPatchItem> modifyFiles;
    std::vector<LauncherFileItem> addFiles;
    std::vector<std::string> removeFiles;
    std::vector<std::string> excludePaths;
};

// Appends the texts of "excludePath" and the entries of "files" by their
// "change" ("modify", "add", "remove"; others are skipped). Every object of
// "files" needs "change" and "path"; a "modify" needs "origin" and "patch"
// objects with "fileHash" and "fileSize" (and "downloadUrl" in "patch"), an
// "add" needs "fileHash", "downloadUrl" and "fileSize". Texts of another kind
// read as "", objects of another kind as empty. An empty or non-array
// "files" logs "setGamePatchInfoList error - vectorFiles size 0".
void readPatchList(const std::string& body, PatchListItems& out);

// One image of a promotion answer.
struct ImageListItem {
    std::string link;
    std::string imageSrc;
};

// Appends the objects of the body's "imagelist" array in order; other
// elements are skipped. Each needs an "image_src" text; "link" reads "" when
// absent or of another kind.
void readImageList(const std::string& body, std::vector<ImageListItem>& out);

}  // namespace ZELK::Protocol
