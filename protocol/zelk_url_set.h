#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "protocol/common_identifier.h"

namespace ZELK::Protocol {

// The base addresses of one service by server zone. A short-lived value.
class ZELKURLSet {
public:
    using Table = std::unordered_map<ProtocolZone, std::string>;

    ZELKURLSet() = default;
    ZELKURLSet(std::weak_ptr<ICommonIdentifierProvider> provider, Table urls)
        : provider_(std::move(provider)), urls_(std::move(urls)) {}
    ZELKURLSet(const ZELKURLSet&) = default;
    ZELKURLSet& operator=(const ZELKURLSet&) = default;
    ZELKURLSet(ZELKURLSet&& other) noexcept
        : provider_(std::move(other.provider_)), urls_(std::move(other.urls_)) {
        other.urls_.clear();
    }
    ZELKURLSet& operator=(ZELKURLSet&& other) noexcept {
        if (this != &other) {
            provider_ = std::move(other.provider_);
            urls_ = std::move(other.urls_);
            other.urls_.clear();
        }
        return *this;
    }
    ~ZELKURLSet() = default;

    // The entry of the provider's zone, else of the live zone, else "".
    std::string getServerURL() const;
    const Table& urls() const { return urls_; }
    std::weak_ptr<ICommonIdentifierProvider> provider() const { return provider_; }

private:
    std::weak_ptr<ICommonIdentifierProvider> provider_;
    Table urls_;
};

}  // namespace ZELK::Protocol
