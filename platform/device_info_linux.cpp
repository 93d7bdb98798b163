// Stands in for the Windows device facts (registry processor name, WMI
// computer model and video controllers, version resources, Windows Runtime
// language, region and advertising id, the IP Helper TCP table): /proc, /sys,
// uname, gethostname, the passwd entry and the locale variables. Not
// emulated: the advertising id (none, so tracking counts as limited) and
// mobile network codes. The main window is the first visible host window of
// the window manager.
#include "platform/device_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/string_util.h"
#include "platform/proc_table_linux.h"
#include "platform/window_manager.h"

#ifndef ZELK_APP_VERSION
#define ZELK_APP_VERSION ""
#endif

namespace ZELK::Platform {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. nullopt means only that it could not be opened, so an empty file
// gives "", which lets cpuModel tell a missing cpuinfo ("unknown cpu") from one without a model
// key ("").
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Leading blanks are cut, and trailing blanks and NULs too; an all-blank text gives "".
std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n\v\f";
    std::size_t begin = text.find_first_not_of(blank);
    if (begin == std::string::npos) return {};
    // Device-tree strings end in NUL.
    std::size_t end = text.find_last_not_of(std::string(blank) + '\0');
    return text.substr(begin, end - begin + 1);
}

// The value after ":" of the first line whose key is `key`.
std::optional<std::string> fieldValue(const std::string& text, const std::string& key) {
    // Keys are compared after trimming, so "model name\t: X" matches "model name"; the first
    // matching line wins and the rest are not read.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == key) {
            return trimmed(line.substr(colon + 1));
        }
    }
    return std::nullopt;
}

// Brings a sysfs id such as "0x10de\n" to the bare four-digit form that pci.ids lines start with.
std::string lowerHex(std::string text) {
    text = trimmed(text);
    if (text.rfind("0x", 0) == 0) text.erase(0, 2);
    Core::StringUtil::changeLetterCase(text, Core::StringUtil::Lower);
    return text;
}

// "<vendor> <device>" from a pci.ids file, or "" when either is not listed.
std::string pciName(const fs::path& idsFile, const std::string& vendor, const std::string& device) {
    // Vendor lines start at column 0 with four hex digits, and device lines start with one tab.
    // Lines with two tabs are passed over by the line[1] check.
    std::ifstream in(idsFile);
    std::string line;
    std::string vendorName;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            // Once the vendor was found, the next unindented line begins another vendor, so the
            // device is not listed and the scan stops.
            if (!vendorName.empty()) return {};  // the vendor's devices ended
            // The size check asks for the id plus a name; the name is what follows the four
            // digits, trimmed.
            if (line.size() > 6 && lowerHex(line.substr(0, 4)) == vendor) vendorName = trimmed(line.substr(4));
        } else if (!vendorName.empty() && line.size() > 6 && line[1] != '\t' &&
                   lowerHex(line.substr(1, 4)) == device) {
            return vendorName + " " + trimmed(line.substr(5));
        }
    }
    return {};
}

// Accepts "card0" or "card12". Connector entries such as "card0-HDMI-A-1" fail the digit test, and
// "renderD128" fails the prefix test.
bool isCardName(const std::string& name) {
    return name.size() > 4 && name.rfind("card", 0) == 0 &&
           std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// uname runs once in the constructor; when it fails, ok is false and value stays zero-filled.
struct Uname {
    bool ok = false;
    utsname value{};
    Uname() { ok = ::uname(&value) == 0; }
};

}  // namespace

DeviceFacts::DeviceFacts(DeviceFactSources sources) : sources_(std::move(sources)) {}

DeviceFacts::~DeviceFacts() = default;

// A function-local static, built with default sources on first use; C++ makes that first
// construction thread-safe.
DeviceFacts& DeviceFacts::system() {
    static DeviceFacts facts;
    return facts;
}

std::string DeviceFacts::cpuModel() const {
    std::optional<std::string> cpuinfo = readText(sources_.procRoot / "cpuinfo");
    if (!cpuinfo) return "unknown cpu";
    // Keys are tried in this order and the first one present wins.
    for (const char* key : {"model name", "Hardware", "Model", "cpu model"}) {
        if (auto value = fieldValue(*cpuinfo, key)) return *value;
    }
    return {};
}

std::string DeviceFacts::deviceModel() {
    // The lock is held across the file reads, so concurrent first callers do not read twice. An
    // empty result is not cached, so the files are read again on every call until one gives a
    // model.
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceModel_.empty()) {
        for (const fs::path& file : {sources_.sysRoot / "class/dmi/id/product_name",
                                     sources_.sysRoot / "firmware/devicetree/base/model"}) {
            if (auto text = readText(file); text && !trimmed(*text).empty()) {
                deviceModel_ = trimmed(*text);
                break;
            }
        }
    }
    return deviceModel_;
}

std::vector<std::string> DeviceFacts::gpuModelList() {
    std::lock_guard<std::mutex> lock(mutex_);
    // As with deviceModel, an empty list counts as not cached, and /sys is scanned again on the
    // next call.
    if (!gpuModels_.empty()) return gpuModels_;

    std::vector<std::pair<long, fs::path>> cards;
    std::error_code ec;
    // The error_code form makes a missing class/drm folder end the loop with no cards instead of
    // throwing.
    for (fs::directory_iterator it(sources_.sysRoot / "class/drm", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (isCardName(name)) cards.emplace_back(std::strtol(name.c_str() + 4, nullptr, 10), it->path());
    }
    // Sorting by the parsed card number gives numeric order: card2 comes before card10, which a
    // name sort would reverse.
    std::sort(cards.begin(), cards.end());

    std::vector<std::string> models;
    for (const auto& [number, card] : cards) {
        const fs::path device = card / "device";
        // A missing vendor or device file gives "", and the pci.ids lookup below is skipped.
        const std::string vendorId = lowerHex(readText(device / "vendor").value_or(""));
        const std::string deviceId = lowerHex(readText(device / "device").value_or(""));
        std::string name;
        if (!vendorId.empty() && !deviceId.empty()) {
            for (const auto& ids : sources_.pciIdsFiles) {
                name = pciName(ids, vendorId, deviceId);
                if (!name.empty()) break;
            }
        }
        if (name.empty()) {
            std::istringstream lines(readText(device / "uevent").value_or(""));
            std::string line;
            while (std::getline(lines, line)) {
                // The last DRIVER= line wins.
                if (line.rfind("DRIVER=", 0) == 0) name = trimmed(line.substr(7));
            }
        }
        // For example "PCI 10de:1234". A card with neither ids nor a driver is left out of the
        // list.
        if (name.empty() && !vendorId.empty()) name = "PCI " + vendorId + ":" + deviceId;
        if (!name.empty()) models.push_back(name);
    }
    gpuModels_ = models;
    return gpuModels_;
}

long long DeviceFacts::physicalMemory() const {
    std::optional<std::string> meminfo = readText(sources_.procRoot / "meminfo");
    if (!meminfo) return 0;
    std::optional<std::string> total = fieldValue(*meminfo, "MemTotal");
    if (!total) return 0;
    try {
        // stoll stops at " kB", so 16302528 kB gives 16693788672 bytes; a value without leading
        // digits throws and gives 0.
        return std::stoll(*total) * 1024;  // "16302528 kB"
    } catch (const std::exception&) {
        return 0;
    }
}

std::string DeviceFacts::language() const {
    try {
        // A lookup given in the sources is used; otherwise the process environment. An exception
        // while reading it also ends in "en-US".
        const Core::EnvironmentLookup env = sources_.environment ? sources_.environment : Core::processEnvironment();
        std::string tag = Core::systemLanguage(env).toLanguageTag();
        return tag.empty() ? "en-US" : tag;
    } catch (const std::exception&) {
        return "en-US";
    }
}

std::string DeviceFacts::country() const {
    try {
        const Core::EnvironmentLookup env = sources_.environment ? sources_.environment : Core::processEnvironment();
        // Returns the region of the first preferred language that has one, skipping earlier
        // entries without a region.
        for (const auto& language : Core::preferredLanguages(env)) {
            if (!language.region.empty()) return language.region;
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<unsigned short> DeviceFacts::usedTcpPorts() const {
    std::vector<unsigned short> ports;
    bool anyTable = false;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
        std::optional<std::string> text = readText(sources_.procRoot / table);
        if (!text) continue;
        anyTable = true;
        std::istringstream lines(*text);
        std::string line;
        // Skips the column-title line of each table.
        std::getline(lines, line);  // header
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            // Fields are the slot ("0:") and the local "address:port". Lines with fewer than two
            // fields are skipped.
            if (!(fields >> slot >> local)) continue;
            std::size_t colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            try {
                // The port is hex after the last colon: "...:1F90" gives 8080. Unparsable ports
                // are skipped.
                unsigned long port = std::stoul(local.substr(colon + 1), nullptr, 16);
                // Duplicates are kept in table order; firstFreePort puts them in a set.
                if (port <= 65535) ports.push_back(static_cast<unsigned short>(port));
            } catch (const std::exception&) {
            }
        }
    }
    // Throws only when neither table could be opened; one readable but empty table gives an empty
    // list.
    if (!anyTable) {
        char message[64];
        std::snprintf(message, sizeof message, "\tGetTcpTable failed with %d\n", errno);
        throw std::runtime_error(message);
    }
    return ports;
}

namespace DeviceText {

// The exact arm64 names are checked before the "arm" prefix; otherwise "arm64" would become "arm".
std::string cpuTypeForMachine(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return "x64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" || machine == "x86") {
        return "x86";
    }
    if (machine == "aarch64" || machine == "arm64") return "arm64";
    if (machine.rfind("arm", 0) == 0) return "arm";
    if (machine == "ia64") return "Intel Itanium - based";
    return "unknown";
}

std::string osVersionForRelease(const std::string& release) {
    if (release.empty() || !std::isdigit(static_cast<unsigned char>(release[0]))) return {};
    std::vector<std::string> numbers;
    std::size_t i = 0;
    while (i < release.size() && numbers.size() < 4) {
        if (std::isdigit(static_cast<unsigned char>(release[i]))) {
            std::size_t start = i;
            while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) ++i;
            numbers.push_back(release.substr(start, i - start));
        } else {
            ++i;
        }
    }
    while (numbers.size() < 4) numbers.push_back("0");
    return numbers[0] + "." + numbers[1] + "." + numbers[2] + "." + numbers[3];
}

double memoryGigabytes(long long bytes) {
    // The quotient is printed with two decimals and parsed back, so the result is rounded to 0.01:
    // 16693788672 bytes is 15.547 GiB and becomes 15.55.
    const float gib = static_cast<float>(bytes) * (1.0f / 1073741824.0f);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(gib));
    return std::strtod(text, nullptr);
}

std::string timeZoneOffsetText(long offsetSeconds) {
    const long magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[256];
    // "+" is used only for positive offsets: 19800 gives "GMT+05:30", and -18000 gives
    // "GMT-05:00".
    std::snprintf(text, sizeof text, "GMT%s%02d:%02d", offsetSeconds > 0 ? "+" : "-",
                  static_cast<int>((magnitude / 3600) % 24), static_cast<int>((magnitude / 60) % 60));
    return text;
}

unsigned short firstFreePort(unsigned short start, const std::vector<unsigned short>& used) {
    const std::set<unsigned short> taken(used.begin(), used.end());
    // An unsigned int counter, so the loop can test 65535 and then end; an unsigned short would
    // wrap to 0 and never end.
    for (unsigned int port = start; port <= 65535; ++port) {
        if (!taken.count(static_cast<unsigned short>(port))) return static_cast<unsigned short>(port);
    }
    throw std::runtime_error("not found usable port");
}

}  // namespace DeviceText

}  // namespace ZELK::Platform

namespace ZELK::Platform::Misc {

namespace {

// The process's main window: the first visible host window registered with
// the window manager (the launcher's, then the updater's); an empty rectangle
// when none is shown.
WindowRect mainWindowRect() {
    // The launcher window is tried before the updater's. A pointer any_cast gives null when the
    // stored value is empty or of another type, and that window is then skipped.
    for (LauncherWindowType type : {LauncherWindowType::Launcher, LauncherWindowType::Updater}) {
        const std::any handle = getLauncherWindowManager()->getHandleAny(type);
        const WindowHandle* window = std::any_cast<WindowHandle>(&handle);
        if (auto shown = window ? window->lock() : nullptr; shown && shown->isVisible()) return shown->rect();
    }
    return {};
}

}  // namespace

std::string getAdvertisingId() { return {}; }

// Always true, since getAdvertisingId always returns "".
bool getIsLimitAdTracking() { return getAdvertisingId().empty(); }

std::string getAppVersion() {
    unsigned int parts[4] = {0, 0, 0, 0};
    const std::string version = ZELK_APP_VERSION;
    if (version.empty()) return {};
    std::sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return text;
}

std::string getAvailableTCPPort(unsigned short start) {
    // May throw std::runtime_error, from usedTcpPorts when no table can be read or from
    // firstFreePort when no port is left.
    const std::vector<unsigned short> used = DeviceFacts::system().usedTcpPorts();
    std::printf("\tNumber of entries: %d\n", static_cast<int>(used.size()));
    std::fflush(stdout);
    return std::to_string(DeviceText::firstFreePort(start, used));
}

std::string getCPUModel() { return DeviceFacts::system().cpuModel(); }

std::string getCountry() { return DeviceFacts::system().country(); }

std::string getCpuType() {
    Uname uts;
    return uts.ok ? DeviceText::cpuTypeForMachine(uts.value.machine) : "unknown";
}

std::string getDeviceModel() { return DeviceFacts::system().deviceModel(); }

std::string getDeviceName() {
    char name[1024] = {};
    // The zeroed buffer and size - 1 keep the name NUL-terminated even when gethostname cuts it
    // short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::vector<std::string> getGPUModelList() { return DeviceFacts::system().gpuModelList(); }

bool getIsLandscapeWindow() {
    const WindowRect rect = mainWindowRect();
    // False when no window is shown, since both sides are then 0.
    return rect.width > rect.height;
}

std::string getLanguage() { return DeviceFacts::system().language(); }

std::string getMcc() { return {}; }

std::string getMnc() { return getMcc(); }

std::string getOsVersion() {
    Uname uts;
    return uts.ok ? DeviceText::osVersionForRelease(uts.value.release) : std::string();
}

long long getPhysicallyInstalledSystemMemory() { return DeviceFacts::system().physicalMemory(); }

double getPhysicallyInstalledSystemMemoryGB() {
    return DeviceText::memoryGigabytes(getPhysicallyInstalledSystemMemory());
}

std::string getPlatform() { return "W"; }

long getProcessorID(const std::string& name) {
    try {
        for (const auto& entry : ProcTable::listOwnProcesses()) {
            // The first own process whose image file name matches, ignoring letter case, wins; 0
            // when none matches or listing throws.
            if (Core::StringUtil::isEqualCaseInSensitive(ProcTable::imageFileName(entry.exePath), name)) {
                return static_cast<long>(entry.pid);
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}

std::string getUserName() {
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    // Uses the effective uid. An entry that does not fit the 16 KiB buffer, or a missing entry,
    // gives "".
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return {};
    return result->pw_name;
}

// 0 when no launcher or updater window is shown.
unsigned int getWindowHeight() { return static_cast<unsigned int>(mainWindowRect().height); }

unsigned int getWindowWidth() { return static_cast<unsigned int>(mainWindowRect().width); }

}  // namespace ZELK::Platform::Misc

namespace ZELK::Platform::Info {

std::string getAppVersion() { return Misc::getAppVersion(); }
std::string getCPUModel() { return Misc::getCPUModel(); }
std::string getDeviceModel() { return Misc::getDeviceModel(); }
std::vector<std::string> getGPUModelList() { return Misc::getGPUModelList(); }
std::string getOsLanguage() { return Misc::getLanguage(); }
std::string getOsName() { return Misc::getPlatform(); }
std::string getOsVersion() { return Misc::getOsVersion(); }
long long getPhysicallyInstalledSystemMemory() { return Misc::getPhysicallyInstalledSystemMemory(); }

std::string getGMTNowDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's tm, so concurrent callers do not share one static buffer.
    gmtime_r(&now, &utc);
    char text[256];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

std::string getTimeZoneOffSet() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the seconds east of UTC at this moment, including any summer-time shift.
    return DeviceText::timeZoneOffsetText(local.tm_gmtoff);
}

}  // namespace ZELK::Platform::Info
