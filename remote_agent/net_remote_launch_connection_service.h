#pragma once

#include <memory>
#include <string>

#include "remote_agent/remote_launch_connection_service.h"

namespace zelk {

// The remote-launch service over REST and the gateway: each REST operation
// sends one request on the calling thread and judges the answer (HTTP
// status 200..399, then the service's "code"), writing the error line of a
// failed code to the agent's log. It stores no token itself.
//
// The two pointers are set once during start-up, before any other call, and
// only read afterwards; the adapter holds no other state.
class RemoteLaunchConnectionServiceAdapter : public RemoteLaunchConnectionService {
public:
    RemoteLaunchConnectionServiceAdapter() = default;
    virtual ~RemoteLaunchConnectionServiceAdapter() = default;

    void setGateway(const std::shared_ptr<RemoteLaunchServiceGateway>& gateway) override;
    void setTokenRepository(const std::shared_ptr<TokenRepository>& tokenRepository) override;
    // False on any failure, an exception of the transfer included (logged).
    bool isUseRemoteLaunchFeature(const std::string& applicationId) override;
    // "" on a failed answer; transfer and parse exceptions reach the caller.
    std::string generateAccessToken(const std::string& playerToken, const std::string& previousToken,
                                    const Session& session) override;
    std::string refreshAccessTokenForSignOut(const std::string& previousToken, const Session& session) override;
    std::string refreshAccessTokenForSignIn(const std::string& playerToken, const std::string& previousToken) override;
    bool isConnected() override;
    bool isSessionConnected(const Session& session) override;
    void connect(const std::string& token) override;
    void connectWithStoredToken() override;
    void reservedOperation() override;
    void disconnect() override;
    void disconnectSession(const Session& session) override;
    bool needsReconnection() override;

private:
    std::shared_ptr<TokenRepository> tokenRepository_;
    std::shared_ptr<RemoteLaunchServiceGateway> gateway_;
};

}  // namespace zelk
