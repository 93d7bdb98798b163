#pragma once

#include <string>

#include "protocol/common_identifier.h"

namespace ZELK {

// The remote launch agent's common-identifier provider. Its one real content
// is the server zone from the configured zone text: "SANDBOX" 1, "TEST" 2,
// "DEV" 3, any other text (case and length counted) 0. The identifiers are
// empty, the age gate true. Immutable, so any thread may read it.
class RemoteLaunchCommonIdentifier : public Protocol::ICommonIdentifierProvider {
public:
    explicit RemoteLaunchCommonIdentifier(std::string zoneText);

    bool getAgeGateU13() const override { return true; }
    std::string getAnalyticsId() const override { return {}; }
    std::string getDeviceCountry() const override { return {}; }
    std::string getGameLanguage() const override { return {}; }
    std::string getZelkCountry() const override { return {}; }
    std::string getLanguage() const override { return {}; }
    std::string getSdkVersion() const override { return {}; }
    std::string getServerId() const override { return {}; }
    std::string getAppVersion() const override { return {}; }
    std::string getInterfaceVersion() const override { return {}; }
    Core::JsonContainer getTimezone() const override { return {}; }
    Protocol::ProtocolZone getZone() const override { return zone_; }

private:
    Protocol::ProtocolZone zone_;
};

}  // namespace ZELK
