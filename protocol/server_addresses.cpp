/*
 * Resolves the base addresses of the launcher web server and of the log and analytics collectors.
 * Each collector address is read from settings for each of the four environments, falling back to
 * a built-in default. A replacement set stored under a mutex takes precedence. Otherwise the
 * settings-derived set is built once and cached for the life of the process, so settings changed
 * after the first current() are not seen. reset drops the replacement and returns to that cached
 * set.
 */
#include "protocol/server_addresses.h"

#include <memory>
#include <mutex>
#include <optional>

#include "core/settings.h"
#include "platform/launcher_commandline_manager.h"

namespace ZELK::Protocol {

namespace {

// The environments for which collector settings are read; pick maps any other name to "live".
const char* const kEnvironments[] = {"dev", "test", "sandbox", "live"};

std::string defaultLogCollector(const std::string& env) {
    // Live uses the plain "log" host; any other environment prefixes it, so "test" gives a
    // "test-log" host.
    return env == "live" ? "https://log.zelkgames.com" : "https://" + env + "-log.zelkgames.com";
}

std::string defaultAnalyticsCollector(const std::string& env) {
    return env == "live" ? "https://analytics.zelkgames.com" : "https://" + env + "-analytics.zelkgames.com";
}

struct Current {
    std::mutex mutex;  // guards replaced
    std::optional<ServerAddresses> replaced;
};

Current& current() {
    static Current instance;
    return instance;
}

std::string pick(const std::map<std::string, std::string>& table, const std::string& envi) {
    // An unknown or empty environment reads the "live" entry; for example, "prod" does. A table
    // without that entry gives an empty string.
    std::string env = (envi == "dev" || envi == "test" || envi == "sandbox") ? envi : "live";
    auto it = table.find(env);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace

ServerAddresses ServerAddresses::fromSettings(const Core::Settings& settings) {
    ServerAddresses a;
    a.webBaseOverride = settings.getString("protocol.webBaseUrl", "");
    for (const char* env : kEnvironments) {
        a.logCollectors[env] = settings.getString(std::string("protocol.logCollector.") + env, defaultLogCollector(env));
        a.analyticsCollectors[env] =
            settings.getString(std::string("protocol.analyticsCollector.") + env, defaultAnalyticsCollector(env));
    }
    return a;
}

ServerAddresses ServerAddresses::current() {
    Current& c = ::ZELK::Protocol::current();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // A copy is returned under the lock. The lock is released before the static below is
        // initialised, so settings are never read while the mutex is held.
        if (c.replaced) return *c.replaced;
    }
    // A function-local static, so settings are read only on the first call that finds no
    // replacement.
    static const ServerAddresses fromFile = fromSettings(Core::Settings::instance());
    return fromFile;
}

void ServerAddresses::replace(ServerAddresses addresses) {
    Current& c = ::ZELK::Protocol::current();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.replaced = std::move(addresses);
}

void ServerAddresses::reset() {
    Current& c = ::ZELK::Protocol::current();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.replaced.reset();
}

std::string ServerAddresses::webBaseUrl() const {
    // An empty setting defers to the command-line manager on every call.
    if (!webBaseOverride.empty()) return webBaseOverride;
    return Core::LauncherCommandlineManager::getInstance().getWebBaseUrl();
}

std::string ServerAddresses::logCollectorBase(const std::string& envi) const { return pick(logCollectors, envi); }
std::string ServerAddresses::analyticsCollectorBase(const std::string& envi) const {
    return pick(analyticsCollectors, envi);
}

}  // namespace ZELK::Protocol
