/*
 * Builds the remote-launch REST and WebSocket address tables from settings, with built-in
 * fallbacks, and holds the tables in force for the process. fromSettings reads every zone's key
 * through readTable. current() returns the replacement set by replace() if there is one; otherwise
 * it returns the settings' tables, read on the first such call and kept from then on. replace()
 * and reset() change only the replacement, under the same mutex that current() takes to read it.
 */
#include "remote_agent/remote_agent_constants.h"

#include <mutex>
#include <optional>

#include "core/settings.h"

namespace ZELK::Protocol {

namespace {

struct ZoneName {
    ProtocolZone zone;
    const char* name;
};
// Test comes before Development in this list, so when readTable reaches Development the Test entry
// is already in the table.
constexpr ZoneName kZones[] = {{ProtocolZone::Live, "live"},
                               {ProtocolZone::Sandbox, "sandbox"},
                               {ProtocolZone::Test, "test"},
                               {ProtocolZone::Development, "dev"}};

const char* defaultRest(ProtocolZone zone) {
    switch (zone) {
        case ProtocolZone::Live: return "https://remote-launch.zelkgames.com";
        case ProtocolZone::Sandbox: return "https://sandbox-remote-launch.zelkgames.com";
        default: return "https://test-remote-launch.zelkgames.com";
    }
}

const char* defaultSocket(ProtocolZone zone) {
    switch (zone) {
        case ProtocolZone::Live: return "wss://remote-launch-socket.zelkgames.com";
        case ProtocolZone::Sandbox: return "wss://sandbox-remote-launch-socket.zelkgames.com";
        default: return "wss://test-remote-launch-socket.zelkgames.com";
    }
}

// Development shares the test service unless a setting names its own.
ZoneAddressTable readTable(const Core::Settings& settings, const std::string& group, const char* (*fallback)(ProtocolZone)) {
    ZoneAddressTable table;
    for (const ZoneName& z : kZones) {
        const std::string key = "remoteLaunch." + group + "." + z.name;
        std::string byDefault = fallback(z.zone);
        // Development's default is the Test entry as already read, setting included: with
        // remoteLaunch.rest.test set to X and remoteLaunch.rest.dev unset, dev also gets X. If
        // Test were not yet in the table, at() would throw std::out_of_range.
        if (z.zone == ProtocolZone::Development) byDefault = table.at(ProtocolZone::Test);
        table[z.zone] = settings.getString(key, byDefault);
    }
    return table;
}

struct Current {
    std::mutex mutex;  // guards replaced
    std::optional<RemoteLaunchAddresses> replaced;
};

Current& current() {
    static Current instance;
    return instance;
}

}  // namespace

RemoteLaunchAddresses RemoteLaunchAddresses::fromSettings(const Core::Settings& settings) {
    return RemoteLaunchAddresses{readTable(settings, "rest", &defaultRest), readTable(settings, "socket", &defaultSocket)};
}

RemoteLaunchAddresses RemoteLaunchAddresses::current() {
    Current& c = ::ZELK::Protocol::current();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.replaced) return *c.replaced;
    }
    // As a function-local static, the settings are read once, on the first call that finds no
    // replacement, with the language's thread-safe initialisation. The read happens outside the
    // lock, and later changes to the settings are never seen here.
    static const RemoteLaunchAddresses fromFile = fromSettings(Core::Settings::instance());
    return fromFile;
}

void RemoteLaunchAddresses::replace(RemoteLaunchAddresses addresses) {
    Current& c = ::ZELK::Protocol::current();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.replaced = std::move(addresses);
}

void RemoteLaunchAddresses::reset() {
    Current& c = ::ZELK::Protocol::current();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.replaced.reset();
}

}  // namespace ZELK::Protocol
