#pragma once

#include <memory>
#include <string>

namespace zelk {

class DIContainer;
struct RemoteLaunchRequest;

struct ApplicationInfo {
    std::string appId;
    std::string pcName;
};

struct PlayerInfo {
    std::string deviceId;
    std::string playerId;
    std::string playerToken;  // the player's platform token, for the token requests
    std::string zoneType;     // travels along; read by no use case
};

class ConnectionEventDelegate {
public:
    virtual ~ConnectionEventDelegate() = default;
    virtual void start() = 0;
    virtual void signIn(const ApplicationInfo& application, const PlayerInfo& player) = 0;
    virtual void signOut(const ApplicationInfo& application, const PlayerInfo& player) = 0;
    virtual void disconnect(std::string sessionId) = 0;
    virtual void launch(const RemoteLaunchRequest& request) = 0;
};

// The one entry to the use cases: each call resolves a fresh use case from
// the container and runs it on the calling thread (start, sign-in, sign-out:
// the agent's loop; launch: the WebSocket thread; disconnect: the scheduler's
// worker). Takes no lock of its own.
class ApplicationDelegate : public ConnectionEventDelegate {
public:
    explicit ApplicationDelegate(std::shared_ptr<DIContainer> container);

    void start() override;
    void signIn(const ApplicationInfo& application, const PlayerInfo& player) override;
    void signOut(const ApplicationInfo& application, const PlayerInfo& player) override;
    void disconnect(std::string sessionId) override;
    void launch(const RemoteLaunchRequest& request) override;

private:
    template <typename T>
    std::shared_ptr<T> useCase(const char* name);

    const std::shared_ptr<DIContainer> container_;
};

}  // namespace zelk
