#pragma once

#include "remote_agent/token_repository.h"

#include <memory>

namespace ZELK::Platform {
class CredentialManager;
}

namespace zelk {

// The token as the credential "RemoteLauncher-RLT". Thread-safe as the
// credential manager is.
class CredentialTokenRepository : public TokenRepository {
public:
    static constexpr const char* kServiceName = "RemoteLauncher";
    static constexpr const char* kAccountName = "RLT";

    CredentialTokenRepository();
    explicit CredentialTokenRepository(std::shared_ptr<ZELK::Platform::CredentialManager> manager);

    void save(const std::string& token) override;
    void remove() override;
    std::string load() override;

private:
    std::shared_ptr<ZELK::Platform::CredentialManager> manager_;
};

}  // namespace zelk
