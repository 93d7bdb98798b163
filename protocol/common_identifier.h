#pragma once

#include <any>
#include <map>
#include <string>

#include "core/json_container.h"
#include "protocol/zelk_json.h"

namespace ZELK::Protocol {

// The server zone: 0 live, 1 sandbox, 2 test, 3 development.
enum class ProtocolZone : int { Live = 0, Sandbox = 1, Test = 2, Development = 3 };

// The body keys of the common client identifiers.
class CommonIdentifierKeys {
public:
    static const char* const ageGateU13;
    static const char* const analyticsId;
    static const char* const appVersion;
    static const char* const deviceCountry;
    static const char* const gameLanguage;
    static const char* const zelkCountry;
    static const char* const interfaceVersion;
    static const char* const language;
    static const char* const languageTag;
    static const char* const sdkVersion;
    static const char* const serverId;
    static const char* const timezone;
};

// Supplies the common identifiers. Getters must be callable from any thread
// that sends requests.
class ICommonIdentifierProvider {
public:
    ICommonIdentifierProvider() = default;
    ICommonIdentifierProvider(const ICommonIdentifierProvider&) = default;
    ICommonIdentifierProvider(ICommonIdentifierProvider&&) = default;
    ICommonIdentifierProvider& operator=(const ICommonIdentifierProvider&) = default;
    ICommonIdentifierProvider& operator=(ICommonIdentifierProvider&&) = default;

    virtual bool getAgeGateU13() const = 0;
    virtual std::string getAnalyticsId() const = 0;
    virtual std::string getDeviceCountry() const = 0;
    virtual std::string getGameLanguage() const = 0;
    virtual std::string getZelkCountry() const = 0;
    virtual std::string getLanguage() const = 0;
    virtual std::string getSdkVersion() const = 0;
    virtual std::string getServerId() const = 0;
    virtual std::string getAppVersion() const = 0;
    virtual std::string getInterfaceVersion() const = 0;
    virtual Core::JsonContainer getTimezone() const = 0;
    virtual ProtocolZone getZone() const = 0;
    virtual ~ICommonIdentifierProvider() = default;
};

// Ten entries: every identifier except "language_tag" and "interface_version".
std::map<std::string, std::any> ICommonIdentifierProviderToMap(const ICommonIdentifierProvider& provider);
// Write the twelve identifiers, replacing members of the same keys.
void appendCommonIdentifier(Core::ZELKJson& json, const ICommonIdentifierProvider& provider);
void appendCommonIdentifier(Core::JsonContainer& container, ICommonIdentifierProvider& provider);
// Stores every pair as a std::string member, replacing members of the same key.
void appendURLparameters(Core::JsonContainer& container, const std::map<std::string, std::string>& parameters);
// Container content as a ZELKJson Object; unknown held types become Null.
Core::ZELKJson containerToZELKJson(const std::map<std::string, std::any>& members);

}  // namespace ZELK::Protocol
