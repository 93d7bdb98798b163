#pragma once

#include <memory>
#include <string>

namespace zelk {

class RemoteLaunchServiceGateway;
class TokenRepository;
struct Session;

// The agent's one port to the remote-launch service, as the use cases and the
// agent's window use it: the REST feature test and token requests, and the
// WebSocket connection through the gateway. The token operations give "" when
// the service gives no token; a transfer failure may throw.
class RemoteLaunchConnectionService {
public:
    virtual void setGateway(const std::shared_ptr<RemoteLaunchServiceGateway>& gateway) = 0;
    virtual void setTokenRepository(const std::shared_ptr<TokenRepository>& tokenRepository) = 0;
    virtual bool isUseRemoteLaunchFeature(const std::string& applicationId) = 0;
    virtual std::string generateAccessToken(const std::string& playerToken, const std::string& previousToken,
                                            const Session& session) = 0;
    // The log-out token request of type 1.
    virtual std::string refreshAccessTokenForSignOut(const std::string& previousToken, const Session& session) = 0;
    // The log-out token request of type 2.
    virtual std::string refreshAccessTokenForSignIn(const std::string& playerToken,
                                                    const std::string& previousToken) = 0;
    virtual bool isConnected() = 0;
    virtual bool isSessionConnected(const Session& session) = 0;
    // An empty token makes no connection.
    virtual void connect(const std::string& token) = 0;
    virtual void connectWithStoredToken() = 0;
    virtual void reservedOperation() = 0;
    virtual void disconnect() = 0;
    virtual void disconnectSession(const Session& session) = 0;
    virtual bool needsReconnection() = 0;

protected:
    // Owned through the implementation's shared_ptr; never deleted through this interface.
    ~RemoteLaunchConnectionService() = default;
};

}  // namespace zelk
