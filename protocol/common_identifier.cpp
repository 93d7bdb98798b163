/*
 * Defines the body keys and writes a provider's identifiers in three shapes: a std::any map, a
 * ZELKJson object or a JsonContainer. anyToZELKJson and containerToZELKJson call each other to
 * convert nested maps and vectors. The map form leaves out language_tag and interface_version.
 * Both append overloads write all twelve keys, and language_tag takes the same value as language.
 * The timezone is the provider container's root, converted member by member for ZELKJson.
 */
#include "protocol/common_identifier.h"

#include <vector>

namespace ZELK::Protocol {

const char* const CommonIdentifierKeys::ageGateU13 = "age_gate_u13";
const char* const CommonIdentifierKeys::analyticsId = "analytics_id";
const char* const CommonIdentifierKeys::appVersion = "app_version";
const char* const CommonIdentifierKeys::deviceCountry = "device_country";
const char* const CommonIdentifierKeys::gameLanguage = "game_language";
const char* const CommonIdentifierKeys::zelkCountry = "zelk_country";
const char* const CommonIdentifierKeys::interfaceVersion = "interface_version";
const char* const CommonIdentifierKeys::language = "language";
const char* const CommonIdentifierKeys::languageTag = "language_tag";
const char* const CommonIdentifierKeys::sdkVersion = "sdk_version";
const char* const CommonIdentifierKeys::serverId = "server_id";
const char* const CommonIdentifierKeys::timezone = "timezone";

namespace {

// Tries the held types in this order, and each cast matches only that exact type, so a held
// unsigned int, float or std::string_view becomes Null.
Core::ZELKJson anyToZELKJson(const std::any& value) {
    using Core::ZELKJson;
    if (const auto* s = std::any_cast<std::string>(&value)) return ZELKJson(*s);
    // A held pointer is read as a C string, not as a char array.
    if (const auto* c = std::any_cast<const char*>(&value)) return ZELKJson(*c);
    if (const auto* b = std::any_cast<bool>(&value)) return ZELKJson(*b);
    if (const auto* i = std::any_cast<int>(&value)) return ZELKJson::makeInteger(*i);
    if (const auto* l = std::any_cast<long>(&value)) return ZELKJson::makeInteger(*l);
    if (const auto* ll = std::any_cast<long long>(&value)) return ZELKJson::makeInteger(*ll);
    if (const auto* d = std::any_cast<double>(&value)) return ZELKJson::makeDouble(*d);
    if (const auto* a = std::any_cast<std::vector<std::any>>(&value)) {
        ZELKJson array = ZELKJson::makeArray();
        for (size_t i = 0; i < a->size(); ++i) array[i] = anyToZELKJson((*a)[i]);
        return array;
    }
    // A nested map recurses through containerToZELKJson, so maps and vectors may nest to any
    // depth.
    if (const auto* m = std::any_cast<std::map<std::string, std::any>>(&value)) return containerToZELKJson(*m);
    return ZELKJson();
}

}  // namespace

Core::ZELKJson containerToZELKJson(const std::map<std::string, std::any>& members) {
    Core::ZELKJson object = Core::ZELKJson::makeObject();
    // std::map visits members in key order, and each key occurs only once.
    for (const auto& [key, value] : members) object[key] = anyToZELKJson(value);
    return object;
}

std::map<std::string, std::any> ICommonIdentifierProviderToMap(const ICommonIdentifierProvider& p) {
    using K = CommonIdentifierKeys;
    // Built from an initializer list of ten pairs with distinct keys, so no entry overwrites
    // another. The timezone is stored as the root map, which containerToZELKJson can convert
    // later.
    return {
        {K::ageGateU13, p.getAgeGateU13()},
        {K::analyticsId, p.getAnalyticsId()},
        {K::deviceCountry, p.getDeviceCountry()},
        {K::gameLanguage, p.getGameLanguage()},
        {K::zelkCountry, p.getZelkCountry()},
        {K::language, p.getLanguage()},
        {K::sdkVersion, p.getSdkVersion()},
        {K::appVersion, p.getAppVersion()},
        {K::serverId, p.getServerId()},
        {K::timezone, p.getTimezone().root()},
    };
}

void appendCommonIdentifier(Core::ZELKJson& json, const ICommonIdentifierProvider& p) {
    using K = CommonIdentifierKeys;
    // Each assignment replaces any member already under that key, so calling this twice leaves one
    // copy of each identifier.
    json[K::ageGateU13] = Core::ZELKJson(p.getAgeGateU13());
    json[K::analyticsId] = Core::ZELKJson(p.getAnalyticsId());
    json[K::deviceCountry] = Core::ZELKJson(p.getDeviceCountry());
    json[K::gameLanguage] = Core::ZELKJson(p.getGameLanguage());
    json[K::zelkCountry] = Core::ZELKJson(p.getZelkCountry());
    json[K::language] = Core::ZELKJson(p.getLanguage());
    json[K::sdkVersion] = Core::ZELKJson(p.getSdkVersion());
    json[K::appVersion] = Core::ZELKJson(p.getAppVersion());
    json[K::serverId] = Core::ZELKJson(p.getServerId());
    // The timezone becomes a nested object, not a string.
    json[K::timezone] = containerToZELKJson(p.getTimezone().root());
    json[K::languageTag] = Core::ZELKJson(p.getLanguage());
    json[K::interfaceVersion] = Core::ZELKJson(p.getInterfaceVersion());
}

void appendCommonIdentifier(Core::JsonContainer& c, ICommonIdentifierProvider& p) {
    using K = CommonIdentifierKeys;
    // Same twelve keys and values as the ZELKJson overload, stored as container members.
    c.set(K::ageGateU13, p.getAgeGateU13());
    c.set(K::analyticsId, p.getAnalyticsId());
    c.set(K::deviceCountry, p.getDeviceCountry());
    c.set(K::gameLanguage, p.getGameLanguage());
    c.set(K::zelkCountry, p.getZelkCountry());
    c.set(K::language, p.getLanguage());
    c.set(K::sdkVersion, p.getSdkVersion());
    c.set(K::appVersion, p.getAppVersion());
    c.set(K::serverId, p.getServerId());
    // The timezone is stored as its root map, nested under one key.
    c.set(K::timezone, p.getTimezone().root());
    c.set(K::languageTag, p.getLanguage());
    c.set(K::interfaceVersion, p.getInterfaceVersion());
}

void appendURLparameters(Core::JsonContainer& container, const std::map<std::string, std::string>& parameters) {
    // Keys come in std::map order and are unique, so each pair sets exactly one member.
    for (const auto& [key, value] : parameters) container.set(key, value);
}

}  // namespace ZELK::Protocol
