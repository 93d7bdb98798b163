/*
 * Fills a snapshot of device facts from the Platform::Info functions and hands them back.
 * collectPlatformInfo copies each fact into a field once, and the getters return copies of those
 * fields; getAppVersion and getGMTNowDateTime call through to Info instead. Memory is kept in
 * bytes and turned into text only when asked.
 */
#include "platform/platform_snapshot.h"

#include <cmath>

#include "platform/device_info.h"

namespace ZELK::Core {

LauncherPlatformManager::LauncherPlatformManager() = default;

LauncherPlatformManager::~LauncherPlatformManager() = default;

void LauncherPlatformManager::collectPlatformInfo() {
    osVersion = Platform::Info::getOsVersion();
    osLanguage = Platform::Info::getOsLanguage();
    osName = Platform::Info::getOsName();
    deviceModel = Platform::Info::getDeviceModel();
    cpuModel = Platform::Info::getCPUModel();
    gpuModelList = Platform::Info::getGPUModelList();
    physicalMemory = Platform::Info::getPhysicallyInstalledSystemMemory();
    appVersion = Platform::Info::getAppVersion();
}

std::string LauncherPlatformManager::getOsVersion() const { return osVersion; }

std::string LauncherPlatformManager::getOsLanguage() const { return osLanguage; }

std::string LauncherPlatformManager::getOsName() const { return osName; }

std::vector<std::string> LauncherPlatformManager::getGPUModelList() const { return gpuModelList; }

std::string LauncherPlatformManager::getMemorySizeText() const { return memorySizeText(physicalMemory); }

std::string LauncherPlatformManager::getAppVersion() const { return Platform::Info::getAppVersion(); }

std::string LauncherPlatformManager::getGMTNowDateTime() const { return Platform::Info::getGMTNowDateTime(); }

std::string LauncherPlatformManager::memorySizeText(long long bytes) {
    // Bytes are scaled to GiB in float, then rounded by lround. Example: 1,610,612,736 bytes gives
    // 1.5, which rounds to 2, so the text is "2 GB".
    const float gib = static_cast<float>(bytes) * (1.0f / 1073741824.0f);
    return std::to_string(static_cast<int>(std::lround(gib))) + " GB";
}

}  // namespace ZELK::Core
