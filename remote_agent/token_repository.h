#pragma once

#include <string>

namespace zelk {

// The one access token of the remote-launch service. Failures are reported by
// the store and never thrown.
class TokenRepository {
public:
    virtual ~TokenRepository() = default;
    virtual void save(const std::string& token) = 0;
    virtual void remove() = 0;
    // The stored token, or "" when none is stored or it can't be read.
    virtual std::string load() = 0;
};

}  // namespace zelk
