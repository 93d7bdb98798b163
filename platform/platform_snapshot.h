#pragma once

#include <string>
#include <vector>

#include "core/singleton.h"

namespace ZELK::Core {

// The device facts that a launcher service puts into its status reports,
// read once by collectPlatformInfo() and kept. getAppVersion() and
// getGMTNowDateTime() read afresh on every call.
//
// Each service creates and owns its own snapshot (std::make_shared); the
// singleton base exists for the exported interface only.
// Thread-safety: collectPlatformInfo() runs once before the snapshot is
// shared; the getters only read afterwards and take no lock.
class LauncherPlatformManager : public Singleton<LauncherPlatformManager> {
public:
    LauncherPlatformManager();
    ~LauncherPlatformManager() override;

    // Fills every field from the ZELK::Platform::Info functions, in order.
    void collectPlatformInfo();

    std::string getOsVersion() const;
    std::string getOsLanguage() const;
    std::string getOsName() const;
    std::vector<std::string> getGPUModelList() const;
    // The memory in whole GiB, rounded half away from zero, and " GB".
    std::string getMemorySizeText() const;
    std::string getAppVersion() const;
    std::string getGMTNowDateTime() const;

    // The memory text for a byte count ("16 GB" for 17,095,892,992 bytes).
    static std::string memorySizeText(long long bytes);

private:
    std::string osVersion;
    std::string osLanguage;
    std::string osName;
    std::string deviceModel;
    std::string cpuModel;
    std::vector<std::string> gpuModelList;
    long long physicalMemory = 0;
    std::string appVersion;
};

}  // namespace ZELK::Core
