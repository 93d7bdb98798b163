#pragma once

#include <map>
#include <string>

namespace ZELK::Core {
class Settings;
}

namespace ZELK::Protocol {

// The base addresses of the launcher web server and the log and analytics
// collectors per environment ("https://host", no trailing "/"). Each is a
// setting whose default is the built-in address, so the system can be
// pointed at a local stand-in. Thread-safe.
struct ServerAddresses {
    // "protocol.webBaseUrl"; empty means the command-line manager's address.
    std::string webBaseOverride;
    // By environment "dev", "test", "sandbox" and "live":
    // "protocol.logCollector.<env>" and "protocol.analyticsCollector.<env>".
    std::map<std::string, std::string> logCollectors;
    std::map<std::string, std::string> analyticsCollectors;

    static ServerAddresses fromSettings(const Core::Settings& settings);

    // The addresses in force: the settings', unless replaced.
    static ServerAddresses current();
    // Replaces the addresses in force (tools, tests).
    static void replace(ServerAddresses addresses);
    // Returns to the settings' addresses.
    static void reset();

    std::string webBaseUrl() const;
    // Any environment other than "dev", "test" and "sandbox" is live.
    std::string logCollectorBase(const std::string& envi) const;
    std::string analyticsCollectorBase(const std::string& envi) const;
};

}  // namespace ZELK::Protocol
