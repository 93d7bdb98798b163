#pragma once

#include <string>

namespace ZELK::InstallerPlugins {

// The six text fields of one installed-application record, named as the
// record's JSON members; values are the decoded UTF-8 strings.
struct InstalledAppRecord {
    std::string app_complete;
    std::string app_name;
    std::string app_shortcut;
    std::string app_version;
    std::string file_path;
    std::string installed_path;
};

// The record of `appKey` in the JSON text of a record file: an object whose
// member `appKey` holds the record object's JSON text as a string (an object
// in its place is taken as it is). All six members must be strings. Any other
// shape gives the empty record; a missing member, null, {} and [] silently,
// the rest with the reason on standard error.
InstalledAppRecord selectRecord(const std::string& text, const std::string& appKey);

// The record of `appKey` in the content of an encrypted record file (AES-256
// CBC with the records key). Content that does not decrypt gives the empty
// record and a line on standard error. Both functions are stateless and may
// run on any thread.
InstalledAppRecord readRecordFromCipher(const std::string& cipher, const std::string& appKey);

}  // namespace ZELK::InstallerPlugins
