/*
 * Resolves a service's base address through a weakly held zone provider, so a destroyed provider
 * falls through to the Live entry.
 */
#include "protocol/zelk_url_set.h"

namespace ZELK::Protocol {

std::string ZELKURLSet::getServerURL() const {
    if (auto provider = provider_.lock()) {
        auto it = urls_.find(provider->getZone());
        if (it != urls_.end()) return it->second;
    }
    auto live = urls_.find(ProtocolZone::Live);
    return live != urls_.end() ? live->second : std::string();
}

}  // namespace ZELK::Protocol
