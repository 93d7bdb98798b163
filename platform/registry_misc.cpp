// Registry operations of the launcher over the file-backed registry store
// (platform/registry_store.h). Failures go to standard error as lines.
#include <iostream>
#include <stdexcept>

#include "core/app_id.h"
#include "platform/misc.h"
#include "platform/registry_store.h"
#include "platform/wide_text.h"

namespace ZELK::Platform::Misc {
namespace {

const std::string kLauncherKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmereLauncher_is1";
const std::string kGameUninstallRoot = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kRuntimeKey = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64";
const std::string kPublisher = "Varnok Platform corporation";
const char* const kVersionValues[] = {"VersionMajor", "VersionMinor", "VersionPatch", "VersionBuild"};

// Windows reads REG_SZ values into 520-byte buffers: 259 UTF-16 units and
// the terminator.
constexpr std::size_t kMaxTextUnits = 259;

void errorLine(const std::string& line) { std::cerr << line << std::endl; }

bool readDword(const RegistryStore& store, const std::string& key, const std::string& name, std::uint32_t& out) {
    RegistryValue value;
    if (store.getValue(key, name, value) || value.type != RegistryValue::Type::DWord) return false;
    out = value.dword;
    return true;
}

}  // namespace

bool getAppRegVersion(int& major, int& minor, int& patch, int& build) {
    const RegistryStore store(RegistryRoot::LocalMachine);
    if (store.openKey(kLauncherKey)) {
        errorLine("Failed to open registry key.");
        return false;
    }
    int* outputs[] = {&major, &minor, &patch, &build};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t number = 0;
        if (!readDword(store, kLauncherKey, kVersionValues[i], number)) {
            errorLine(std::string("Failed to open registry key: ") + kVersionValues[i]);
        }
        *outputs[i] = static_cast<int>(number);
    }
    return true;
}

bool setAppRegVersion(int major, int minor, int patch, int build) {
    RegistryStore store(RegistryRoot::LocalMachine);
    if (std::error_code ec = store.createKey(kLauncherKey)) {
        errorLine("Failed to open or create key. Error: " + std::to_string(ec.value()));
        return false;
    }
    const int numbers[] = {major, minor, patch, build};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = RegistryValue::dwordValue(static_cast<std::uint32_t>(numbers[i]));
        if (store.setValue(kLauncherKey, kVersionValues[i], value, KeyDisposition::OpenExisting)) {
            errorLine(std::string("Failed to write registry key: ") + kVersionValues[i]);
            return false;
        }
    }
    return true;
}

std::wstring readRegistryString(HKEY root, std::wstring subKey, std::wstring valueName) {
    // These lines go to the narrow error stream: mixing wide and narrow
    // output on one C stream would silence whichever came second.
    try {
        const RegistryStore store(root);
        const std::string key = WideText::toUtf8(subKey);
        if (store.openKey(key)) {
            std::cerr << "Failed to open registry key\n" << std::flush;
            return {};
        }
        RegistryValue value;
        std::wstring text;
        bool read = !store.getValue(key, WideText::toUtf8(valueName), value);
        if (read && value.type == RegistryValue::Type::String) {
            text = WideText::fromUtf8(value.text);
            read = WideText::utf16Length(text) <= kMaxTextUnits;
        }
        if (!read) {
            std::cerr << "Failed to read registry value\n" << std::flush;
            return {};
        }
        if (value.type != RegistryValue::Type::String) {
            std::cerr << "Incorrect registry value type\n" << std::flush;
            return {};
        }
        return text;
    } catch (const std::range_error&) {
        std::cerr << "Failed to read registry value\n" << std::flush;
        return {};
    }
}

std::string getInstalledLauncherPath() {
    try {
        return WideText::toUtf8(readRegistryString(HKEY_LOCAL_MACHINE, WideText::fromUtf8(kLauncherKey),
                                                   L"InstallLocation"));
    } catch (const std::range_error&) {
        return {};
    }
}

int isInstalledVCRedistVersionLower(int major, int minor) {
    // No runtime redistributable exists here, so nobody writes its key and a
    // missing key counts as "not lower". Where the key is present, the
    // installed (Major, Minor) is compared with the wanted pair as a whole.
    const RegistryStore store(RegistryRoot::LocalMachine);
    if (store.openKey(kRuntimeKey)) {
        errorLine("Failed to open registry key.");
        return 0;
    }
    std::uint32_t installedMajor = 0;
    std::uint32_t installedMinor = 0;
    if (!readDword(store, kRuntimeKey, "Major", installedMajor)) errorLine("Failed to read Major version.");
    if (!readDword(store, kRuntimeKey, "Minor", installedMinor)) errorLine("Failed to read Minor version.");
    const auto wantedMajor = static_cast<std::uint32_t>(major);
    const auto wantedMinor = static_cast<std::uint32_t>(minor);
    if (installedMajor != wantedMajor) return installedMajor < wantedMajor ? 1 : 0;
    return installedMinor < wantedMinor ? 1 : 0;
}

bool regUninstaller(std::string keyName, std::string keySuffix, std::string displayName, std::string uninstallString,
                    std::string installLocation, std::string displayIcon) {
    // The entry is a key of its own directly below the uninstall list, named
    // by an application id and its environment: an empty name would write
    // into the list's own key, a separator would nest the entry elsewhere.
    if (!Core::isSafeAppId(keyName) || (!keySuffix.empty() && !Core::isSafeAppId(keySuffix))) return false;
    const std::string key = kGameUninstallRoot + keyName + (keySuffix.empty() ? "" : "." + keySuffix);
    RegistryStore store(RegistryRoot::LocalMachine);
    const std::error_code ec = store.setValues(key,
                                               {
                                                   {"Publisher", RegistryValue::string(kPublisher)},
                                                   {"UninstallString", RegistryValue::string(uninstallString)},
                                                   {"DisplayName", RegistryValue::string(displayName)},
                                                   {"DisplayIcon", RegistryValue::string(displayIcon)},
                                                   {"InstallLocation", RegistryValue::string(installLocation)},
                                               },
                                               KeyDisposition::CreateIfMissing);
    return !ec;
}

}  // namespace ZELK::Platform::Misc
