#pragma once

// Stands in for the Windows registry: one JSON file per root key under
// "$XDG_CONFIG_HOME/ZELK_Launcher/registry/" ("HKEY_LOCAL_MACHINE.json", ...).
// Key paths ("A\B\C") and value names compare without regard to ASCII letter
// case and keep the spelling of their first writer. Values are typed: REG_SZ
// (UTF-8 text) or REG_DWORD. Each change is one read-modify-write under an
// exclusive flock on "<root file>.lock", written to a temporary file and
// renamed over the old one, so readers (who take no lock) see the old or the
// new store whole and concurrent writers of several processes lose nothing.
// Writing the default value of CLASSES_ROOT "zelklauncher\shell\open\command"
// also registers the "zelklauncher:" scheme handler with the desktop (see
// scheme_handler_registration.h); deleting that value or key removes it.
// Not emulated: registry views (WOW6432Node is an ordinary key name here),
// security descriptors, volatile keys, value types other than the two,
// change notifications, and the 64 KiB-per-value or depth limits.
//
// Stateless apart from the root and folder it was made for; every member may
// run on any thread and in any process at the same time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/registry_root.h"

namespace ZELK::Platform {

enum class RegistryErrc {
    KeyNotFound = 1,
    ValueNotFound,
    InvalidName,  // empty path component or control character in a key or value name
    InvalidText,  // a REG_SZ text that is not UTF-8
    StoreCorrupt, // the root's file is not a store
};
const std::error_category& registryCategory();
std::error_code make_error_code(RegistryErrc e);

struct RegistryValue {
    enum class Type { String, DWord };
    Type type = Type::String;
    std::string text;         // Type::String
    std::uint32_t dword = 0;  // Type::DWord

    static RegistryValue string(std::string text);
    static RegistryValue dwordValue(std::uint32_t value);
    bool operator==(const RegistryValue&) const = default;
};

enum class KeyDisposition {
    OpenExisting,     // fail with KeyNotFound when the key is missing
    CreateIfMissing,  // create the key and its missing ancestors
};

class RegistryStore {
public:
    // The root's store in defaultFolder().
    explicit RegistryStore(RegistryRoot root);
    RegistryStore(RegistryRoot root, std::filesystem::path folder);

    // "$XDG_CONFIG_HOME/ZELK_Launcher/registry".
    static std::filesystem::path defaultFolder();
    // "HKEY_LOCAL_MACHINE" etc.; the file is that name and ".json".
    static std::string rootName(RegistryRoot root);
    // The root for its name (also "HKLM", "HKCU", "HKCR", "HKU"), any case.
    static std::optional<RegistryRoot> rootFromName(std::string_view name);

    RegistryRoot root() const { return root_; }
    const std::filesystem::path& file() const { return file_; }

    // Success when the key exists; the root key ("") always does.
    std::error_code openKey(const std::string& key) const;
    std::error_code getValue(const std::string& key, const std::string& name, RegistryValue& out) const;
    // Value names in their stored spelling, in case-folded order.
    std::error_code listValueNames(const std::string& key, std::vector<std::string>& names) const;

    // Writes all values in one change: either all are stored or none.
    std::error_code setValues(const std::string& key,
                              const std::vector<std::pair<std::string, RegistryValue>>& values,
                              KeyDisposition disposition);
    std::error_code setValue(const std::string& key, const std::string& name, const RegistryValue& value,
                             KeyDisposition disposition);
    std::error_code createKey(const std::string& key);
    // ValueNotFound / KeyNotFound when there was nothing to delete.
    std::error_code deleteValue(const std::string& key, const std::string& name);
    // Deletes the key with everything below it.
    std::error_code deleteKey(const std::string& key);

private:
    RegistryRoot root_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

}  // namespace ZELK::Platform

template <>
struct std::is_error_code_enum<ZELK::Platform::RegistryErrc> : std::true_type {};
