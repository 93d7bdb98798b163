/*
 * Keeps each registry root in one JSON file: its "keys" object maps a case-folded key path to an
 * entry holding the path's spelling and a "values" object, which is itself keyed by case-folded
 * value name. The root key's own values live in an optional top-level "root" entry. Readers load
 * and validate the whole file on every call and share no state between calls. Writers go through
 * mutateStore, which creates the folder, takes the flock on the side lock file, reloads the store,
 * applies one change and writes the file back only when something changed. Once a change to
 * CLASSES_ROOT's scheme command key has been stored, the desktop scheme handler is registered or
 * removed to match.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/base_dirs.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/unique_fd.h"
#include "platform/scheme_handler_registration.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ZELK::Platform {
namespace {

// Must stay lower case because it is compared with KeyPath::canonical(), which is folded; a caller
// writing "ZelkLauncher\Shell\Open\Command" still matches.
constexpr std::string_view kSchemeCommandKey = "zelklauncher\\shell\\open\\command";

struct RootInfo {
    RegistryRoot root;
    const char* name;
    const char* shortName;
};
// rootName falls back to kRoots[2], so LocalMachine must stay at index 2.
constexpr std::array<RootInfo, 4> kRoots{{
    {RegistryRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegistryRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegistryRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegistryRoot::Users, "HKEY_USERS", "HKU"},
}};

class RegistryCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "registry"; }
    // A value outside the enumerators, such as 0, falls through the switch to the generic text
    // below.
    std::string message(int value) const override {
        switch (static_cast<RegistryErrc>(value)) {
            case RegistryErrc::KeyNotFound: return "registry key not found";
            case RegistryErrc::ValueNotFound: return "registry value not found";
            case RegistryErrc::InvalidName: return "invalid registry key or value name";
            case RegistryErrc::InvalidText: return "registry text is not UTF-8";
            case RegistryErrc::StoreCorrupt: return "registry store file is corrupt";
        }
        return "registry error";
    }
};

// Folds only ASCII A to Z. Bytes of multibyte UTF-8 characters are left as they are, so "Ä" and
// "ä" remain different names.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Rejects bytes 0x00 to 0x1F and 0x7F. Bytes of 0x80 and above pass, so UTF-8 names are accepted.
bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// A key path as stored: its spelling and its folded form. Leading and
// trailing separators are dropped; an empty component inside is an error.
struct KeyPath {
    std::vector<std::string> components;
    // Joins the components with single backslashes: {"Software","Zelk"} gives "Software\Zelk", and
    // no components gives "", the root key.
    std::string spelled() const {
        std::string out;
        for (const auto& c : components) out += (out.empty() ? "" : "\\") + c;
        return out;
    }
    std::string canonical() const { return folded(spelled()); }
};

// Appends to `out` without clearing it, so callers pass a fresh KeyPath. Example: "\\A\\B\\" trims
// to "A\\B" and yields {"A","B"}. "A\\\\B" hits an empty component and fails with InvalidName. ""
// or "\\\\" is the root key.
std::error_code parseKey(const std::string& key, KeyPath& out) {
    if (hasControlCharacter(key)) return RegistryErrc::InvalidName;
    std::size_t first = key.find_first_not_of('\\');
    std::size_t last = key.find_last_not_of('\\');
    if (first == std::string::npos) return {};  // the root key
    std::string trimmed = key.substr(first, last - first + 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = trimmed.find('\\', start);
        std::string component = trimmed.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty()) return RegistryErrc::InvalidName;
        out.components.push_back(std::move(component));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Used when the file does not exist yet, so a read before the first write finds no keys instead of
// failing.
json emptyStore() { return json{{"keys", json::object()}}; }

// Every access below relies on this shape, so a damaged file is reported as
// a whole instead of failing (or throwing) at some later lookup.
bool isWellFormedKey(const json& entry) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("values") ||
        !entry["values"].is_object()) {
        return false;
    }
    // Only the presence of "data" is checked here; toValue checks its type per value and reports
    // StoreCorrupt for that one value.
    for (const auto& value : entry["values"]) {
        if (!value.is_object() || !value.contains("name") || !value["name"].is_string() || !value.contains("type") ||
            !value["type"].is_string() || !value.contains("data")) {
            return false;
        }
    }
    return true;
}

bool isWellFormed(const json& store) {
    if (store.is_discarded() || !store.is_object() || !store.contains("keys") || !store["keys"].is_object()) return false;
    for (const auto& entry : store["keys"]) {
        if (!isWellFormedKey(entry)) return false;
    }
    return !store.contains("root") || isWellFormedKey(store["root"]);
}

std::error_code loadStore(const fs::path& file, json& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) {
            out = emptyStore();
            return {};
        }
        return {errno, std::generic_category()};
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Parsing without exceptions turns malformed JSON into a discarded value, which isWellFormed
    // then reports as StoreCorrupt.
    out = json::parse(buffer.str(), nullptr, false);
    return isWellFormed(out) ? std::error_code() : make_error_code(RegistryErrc::StoreCorrupt);
}

// Relies on loadStore having validated that "keys" exists. The lookup uses the folded path, so the
// caller's spelling does not matter.
const json* findKey(const json& store, const KeyPath& key) {
    const auto& keys = store["keys"];
    auto it = keys.find(key.canonical());
    return it == keys.end() ? nullptr : &*it;
}

// Loads the store and finds the key's values. `values` stays null for the
// root key while it holds none.
std::error_code loadValues(const fs::path& file, const std::string& key, json& store, const json*& values) {
    KeyPath path;
    if (auto ec = parseKey(key, path)) return ec;
    if (auto ec = loadStore(file, store)) return ec;
    const json* entry = nullptr;
    // The root key always exists, so an empty path succeeds even when the file has no "root"
    // entry.
    if (path.components.empty()) {
        if (!store.contains("root")) return {};
        entry = &store["root"];
    } else if ((entry = findKey(store, path)) == nullptr) {
        return RegistryErrc::KeyNotFound;
    }
    values = &(*entry)["values"];
    return {};
}

// A REG_DWORD whose data is negative or not an integer, or any type other than the two, counts as
// corrupt.
std::error_code toValue(const json& entry, RegistryValue& out) {
    const std::string type = entry.value("type", "");
    if (type == "REG_SZ" && entry.contains("data") && entry["data"].is_string()) {
        out = RegistryValue::string(entry["data"].get<std::string>());
        return {};
    }
    if (type == "REG_DWORD" && entry.contains("data") && entry["data"].is_number_unsigned()) {
        out = RegistryValue::dwordValue(static_cast<std::uint32_t>(entry["data"].get<std::uint64_t>()));
        return {};
    }
    return RegistryErrc::StoreCorrupt;
}

json toJson(const std::string& name, const RegistryValue& value) {
    if (value.type == RegistryValue::Type::DWord) return json{{"name", name}, {"type", "REG_DWORD"}, {"data", value.dword}};
    return json{{"name", name}, {"type", "REG_SZ"}, {"data", value.text}};
}

// Creates the key entry and its ancestors' entries, as creating a key does.
json& ensureKey(json& store, const KeyPath& key) {
    json& keys = store["keys"];
    KeyPath prefix;
    json* entry = nullptr;
    // For "A\B\C" the loop creates or keeps "a", "a\b" and "a\b\c". An entry already present keeps
    // its stored name, so the first writer's spelling wins.
    for (const auto& component : key.components) {
        prefix.components.push_back(component);
        json& slot = keys[prefix.canonical()];
        if (!slot.is_object()) slot = json{{"name", prefix.spelled()}, {"values", json::object()}};
        entry = &slot;
    }
    // entry stays null only for an empty path, which stands for the root key's entry.
    if (entry != nullptr) return *entry;
    json& root = store["root"];
    if (!root.is_object()) root = json{{"name", ""}, {"values", json::object()}};
    return root;
}

// Holds the root's writer lock for its lifetime.
class WriterLock {
public:
    // O_CLOEXEC keeps spawned children from inheriting the descriptor; an inherited copy would
    // keep the flock held after this object closes its own.
    explicit WriterLock(const fs::path& lockFile) : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_.valid()) {
            error_.assign(errno, std::generic_category());
            return;
        }
        // flock blocks until the other writers are done. An interrupting signal causes a retry;
        // any other failure is kept in error_, and the lock is then not held.
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_.assign(errno, std::generic_category());
                return;
            }
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    std::error_code error() const { return error_; }

private:
    Core::UniqueFd fd_;  // closing it releases the lock
    std::error_code error_;
};

// Writes the store beside `file` and renames it into place; on failure the
// old file stays whole.
std::error_code replaceStore(const fs::path& file, const json& store) {
    std::string bytes;
    try {
        // The strict dump throws on strings that are not valid UTF-8. That surfaces as
        // InvalidText, so such text never reaches the file.
        bytes = store.dump(2) + "\n";
    } catch (const json::exception&) {
        return RegistryErrc::InvalidText;
    }
    std::error_code ec;
    Core::FileUtil::writeFile(file, bytes.data(), bytes.size(), Core::FileUtil::CreateOrTruncate, ec);
    return ec;
}

void logFailure(const char* what, const fs::path& file, const std::error_code& ec) {
    Core::Singleton<Core::LauncherLogger>::getInstance().print(1, "[Registry] %s %s: %s", what, file.c_str(),
                                                                ec.message().c_str());
}

// One locked read-modify-write of the store. `change` returns an error to
// abandon the change, or sets `changed` when there is something to write.
template <typename Change>
std::error_code mutateStore(const fs::path& folder, const fs::path& file, Change change) {
    std::error_code ec;
    // The folder must exist before the lock file can be created inside it.
    fs::create_directories(folder, ec);
    if (ec) return ec;
    ::chmod(folder.c_str(), 0700);
    // The lock lives in its own file rather than in the store, so writers serialise on it whatever
    // happens to the store file.
    WriterLock lock(fs::path(file.string() + ".lock"));
    if (lock.error()) {
        logFailure("lock", file, lock.error());
        return lock.error();
    }
    // Loading only after the lock is held means the change applies to the latest store, so a
    // writer in another process cannot have its change overwritten.
    json store;
    if ((ec = loadStore(file, store))) {
        logFailure("read", file, ec);
        return ec;
    }
    bool changed = false;
    // A change that fails, or that leaves `changed` false, leaves the file untouched.
    if ((ec = change(store, changed)) || !changed) return ec;
    if ((ec = replaceStore(file, store))) logFailure("write", file, ec);
    return ec;
}

}  // namespace

const std::error_category& registryCategory() {
    // A single static instance is needed because error_code compares categories by address; every
    // registry code must point to this object.
    static const RegistryCategory category;
    return category;
}

// Together with is_error_code_enum, this lets functions returning std::error_code return a
// RegistryErrc directly, as this file does throughout.
std::error_code make_error_code(RegistryErrc e) { return {static_cast<int>(e), registryCategory()}; }

RegistryValue RegistryValue::string(std::string text) {
    RegistryValue v;
    v.type = Type::String;
    v.text = std::move(text);
    return v;
}

RegistryValue RegistryValue::dwordValue(std::uint32_t value) {
    RegistryValue v;
    v.type = Type::DWord;
    v.dword = value;
    return v;
}

RegistryStore::RegistryStore(RegistryRoot root) : RegistryStore(root, defaultFolder()) {}

// file_ is built from folder_, which works only because folder_ is declared before file_.
RegistryStore::RegistryStore(RegistryRoot root, fs::path folder)
    : root_(root), folder_(std::move(folder)), file_(folder_ / (rootName(root) + ".json")) {}

fs::path RegistryStore::defaultFolder() { return Core::BaseDirs::configHome() / "ZELK_Launcher" / "registry"; }

std::string RegistryStore::rootName(RegistryRoot root) {
    for (const auto& info : kRoots) {
        if (info.root == root) return info.name;
    }
    return kRoots[2].name;  // unreachable for the enumerators above
}

std::optional<RegistryRoot> RegistryStore::rootFromName(std::string_view name) {
    // Example: "hklm" and "Hkey_Local_Machine" both give LocalMachine.
    const std::string wanted = folded(name);
    for (const auto& info : kRoots) {
        if (wanted == folded(info.name) || wanted == folded(info.shortName)) return info.root;
    }
    return std::nullopt;
}

std::error_code RegistryStore::openKey(const std::string& key) const {
    json store;
    const json* values = nullptr;
    // Loads and validates the whole file only to report whether the key exists.
    return loadValues(file_, key, store, values);
}

std::error_code RegistryStore::getValue(const std::string& key, const std::string& name, RegistryValue& out) const {
    json store;
    const json* values = nullptr;
    if (auto ec = loadValues(file_, key, store, values)) return ec;
    // A root key with no "root" entry holds no values.
    if (values == nullptr) return RegistryErrc::ValueNotFound;
    auto it = values->find(folded(name));
    if (it == values->end()) return RegistryErrc::ValueNotFound;
    return toValue(*it, out);
}

std::error_code RegistryStore::listValueNames(const std::string& key, std::vector<std::string>& names) const {
    names.clear();
    json store;
    const json* values = nullptr;
    if (auto ec = loadValues(file_, key, store, values)) return ec;
    if (values == nullptr) return {};
    // nlohmann::json objects are ordered by key, and the keys here are folded names, which gives
    // the case-folded order. The folded key itself serves as a fallback when an entry has no name.
    for (const auto& item : values->items()) names.push_back(item.value().value("name", item.key()));
    return {};
}

std::error_code RegistryStore::setValues(const std::string& key,
                                         const std::vector<std::pair<std::string, RegistryValue>>& values,
                                         KeyDisposition disposition) {
    KeyPath path;
    if (auto ec = parseKey(key, path)) return ec;
    // These checks run before the lock, so bad input fails without touching the file. A NUL inside
    // text is refused.
    for (const auto& [name, value] : values) {
        if (hasControlCharacter(name)) return RegistryErrc::InvalidName;
        if (value.type == RegistryValue::Type::String && value.text.find('\0') != std::string::npos) {
            return RegistryErrc::InvalidText;
        }
    }
    std::error_code ec = mutateStore(folder_, file_, [&](json& store, bool& changed) -> std::error_code {
        // The root key always exists, so OpenExisting never fails for it.
        if (!path.components.empty() && disposition == KeyDisposition::OpenExisting && findKey(store, path) == nullptr) {
            return RegistryErrc::KeyNotFound;
        }
        json& stored = ensureKey(store, path)["values"];
        for (const auto& [name, value] : values) {
            // A value keeps the spelling of its first writer, as key names do.
            auto it = stored.find(folded(name));
            const std::string spelled = it != stored.end() ? it->value("name", name) : name;
            stored[folded(name)] = toJson(spelled, value);
        }
        // Set even when `values` is empty, so createKey writes the key entries that ensureKey has
        // just added.
        changed = true;
        return {};
    });
    if (ec) return ec;

    // Runs only after the store write succeeded; the empty value name is the default value. A
    // registration failure is returned even though the store already holds the value.
    if (root_ == RegistryRoot::ClassesRoot && path.canonical() == kSchemeCommandKey) {
        for (const auto& [name, value] : values) {
            if (name.empty() && value.type == RegistryValue::Type::String) {
                ec = SchemeHandlerRegistration::registerCommand(value.text);
            }
        }
    }
    return ec;
}

std::error_code RegistryStore::setValue(const std::string& key, const std::string& name, const RegistryValue& value,
                                        KeyDisposition disposition) {
    return setValues(key, {{name, value}}, disposition);
}

std::error_code RegistryStore::createKey(const std::string& key) {
    return setValues(key, {}, KeyDisposition::CreateIfMissing);
}

std::error_code RegistryStore::deleteValue(const std::string& key, const std::string& name) {
    KeyPath path;
    if (auto ec = parseKey(key, path)) return ec;
    std::error_code ec = mutateStore(folder_, file_, [&](json& store, bool& changed) -> std::error_code {
        json* entry = nullptr;
        if (path.components.empty()) {
            if (store.contains("root")) entry = &store["root"];
        } else {
            auto& keys = store["keys"];
            auto it = keys.find(path.canonical());
            if (it == keys.end()) return RegistryErrc::KeyNotFound;
            entry = &*it;
        }
        // An empty path with no "root" entry has nothing to delete and reports ValueNotFound.
        if (entry == nullptr || !entry->contains("values") || (*entry)["values"].erase(folded(name)) == 0) {
            return RegistryErrc::ValueNotFound;
        }
        changed = true;
        return {};
    });
    if (!ec && root_ == RegistryRoot::ClassesRoot && path.canonical() == kSchemeCommandKey && name.empty()) {
        ec = SchemeHandlerRegistration::unregister();
    }
    return ec;
}

std::error_code RegistryStore::deleteKey(const std::string& key) {
    KeyPath path;
    if (auto ec = parseKey(key, path)) return ec;
    if (path.components.empty()) return RegistryErrc::InvalidName;  // the root key cannot go
    const std::string canonical = path.canonical();
    std::error_code ec = mutateStore(folder_, file_, [&](json& store, bool& changed) -> std::error_code {
        auto& keys = store["keys"];
        if (!keys.contains(canonical)) return RegistryErrc::KeyNotFound;
        for (auto it = keys.begin(); it != keys.end();) {
            const std::string& name = it.key();
            // The trailing "\\" limits the match to descendants: deleting "a\b" removes "a\b" and
            // "a\b\c" but keeps "a\bc".
            if (name == canonical || name.rfind(canonical + "\\", 0) == 0) {
                it = keys.erase(it);
            } else {
                ++it;
            }
        }
        changed = true;
        return {};
    });
    const std::string schemeCommand(kSchemeCommandKey);
    // Deleting the command key or any of its ancestors, such as "zelklauncher\shell", also removes
    // the scheme handler.
    if (!ec && root_ == RegistryRoot::ClassesRoot &&
        (schemeCommand == canonical || schemeCommand.rfind(canonical + "\\", 0) == 0)) {
        ec = SchemeHandlerRegistration::unregister();
    }
    return ec;
}

}  // namespace ZELK::Platform
