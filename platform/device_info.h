#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/system_language.h"
#include "platform/misc.h"

// Device and system facts for status reports, server requests and the choice
// of the UI language.
//
// Stands in for the Windows sources (registry, WMI, version resources, the
// Windows Runtime user profile): /proc (cpuinfo, meminfo, net/tcp, net/tcp6),
// /sys (DMI product name or device-tree model, DRM cards with pci.ids names),
// uname, the passwd entry and the locale variables. There is no advertising id
// (always empty, so ad tracking counts as limited) and no mobile network code.
// The window measures are those of the first visible host window registered
// with the window manager (launcher, then updater), 0 when none is shown.
//
// A fact that cannot be read gives its fall-back ("unknown cpu" when
// /proc/cpuinfo cannot be opened, "en-US" for the language, else an empty
// text, 0 or an empty list); only getAvailableTCPPort throws.
namespace ZELK::Platform {

// Where the facts are read from; tests point them at a fake tree.
struct DeviceFactSources {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    // Tried in order for GPU names; a card without a match is named by its
    // kernel driver, else by its PCI vendor and device ids.
    std::vector<std::filesystem::path> pciIdsFiles = {"/usr/share/misc/pci.ids",
                                                      "/usr/share/hwdata/pci.ids"};
    // Locale variables; the process environment when empty.
    Core::EnvironmentLookup environment;
};

// The facts of one source tree, with the computer-model and GPU-list caches:
// the first non-empty result of each is kept for the object's life.
// Thread-safe: the caches are checked and filled under the object's mutex.
class DeviceFacts {
public:
    explicit DeviceFacts(DeviceFactSources sources = {});
    ~DeviceFacts();
    DeviceFacts(const DeviceFacts&) = delete;
    DeviceFacts& operator=(const DeviceFacts&) = delete;

    // The facts of the running system, shared by the Misc and Info functions.
    static DeviceFacts& system();

    std::string cpuModel() const;
    std::string deviceModel();
    std::vector<std::string> gpuModelList();
    long long physicalMemory() const;
    // BCP 47 tag of the most preferred language, "en-US" when there is none.
    std::string language() const;
    // Region of the most preferred language that names one ("US"), else "".
    std::string country() const;
    // Local ports of every IPv4 and IPv6 TCP socket (any state), in table
    // order. Throws std::runtime_error when neither table can be read.
    std::vector<unsigned short> usedTcpPorts() const;

private:
    const DeviceFactSources sources_;
    std::mutex mutex_;  // guards deviceModel_ and gpuModels_
    std::string deviceModel_;
    std::vector<std::string> gpuModels_;
};

// Pure helpers, public for their own tests.
namespace DeviceText {
// "x64", "x86", "arm", "arm64", "Intel Itanium - based" or "unknown" for a
// uname machine name.
std::string cpuTypeForMachine(const std::string& machine);
// Up to four numbers of a kernel release ("6.1.0-18-amd64" -> "6.1.0.18"),
// missing ones as 0; "" when it starts without a number.
std::string osVersionForRelease(const std::string& release);
// Bytes to GiB in single precision, rounded to two decimals.
double memoryGigabytes(long long bytes);
// "GMT%s%02d:%02d" for an offset east of UTC in seconds; UTC gives "GMT-00:00".
std::string timeZoneOffsetText(long offsetSeconds);
// The lowest port from `start` up that is not in `used`; throws
// std::runtime_error("not found usable port") when none is left.
unsigned short firstFreePort(unsigned short start, const std::vector<unsigned short>& used);
}  // namespace DeviceText

}  // namespace ZELK::Platform

// The Misc functions of each fact are declared in platform/misc.h.

// The facts that the platform snapshot and the command-line manager use.
namespace ZELK::Platform::Info {

std::string getAppVersion();
std::string getCPUModel();
std::string getDeviceModel();
std::vector<std::string> getGPUModelList();
std::string getOsLanguage();
std::string getOsName();
std::string getOsVersion();
long long getPhysicallyInstalledSystemMemory();
// The current UTC time as "%Y-%m-%d %H:%M:%S".
std::string getGMTNowDateTime();
// The local offset from UTC as "GMT+09:00" (UTC itself is "GMT-00:00").
std::string getTimeZoneOffSet();

}  // namespace ZELK::Platform::Info
