#pragma once

#include "remote_agent/net_remote_launch_gateway.h"

#include <memory>
#include <string>

namespace zelk {

class ApplicationDelegate;

// A sign-in or sign-out notice as the router reads it.
struct ZelkIPCMessage {
    std::string playerId;
    std::string deviceId;
    std::string playerToken;
    std::string zoneType;
    std::string appId;
    std::string pcName;
};

class ZelkIPCMessageHandler {
public:
    virtual ~ZelkIPCMessageHandler() = default;
    virtual void signIn(const ZelkIPCMessage& message) = 0;
    virtual void signOut(const ZelkIPCMessage& message) = 0;
};

// Reads one notice, a JSON object of strings ("type", "appid", "pcName",
// "playerId", "did", "playerToken", "zoneType"), and hands it to the handler:
// "type" "SignIn" is a sign-in, anything else a sign-out. A member that is
// missing or not a string reads as "". A text that is not JSON is logged and
// dropped. Runs on the thread that receives the notices.
class ZelkIPCMessageRouter {
public:
    explicit ZelkIPCMessageRouter(std::shared_ptr<ZelkIPCMessageHandler> handler);
    void route(std::string text);

private:
    const std::shared_ptr<ZelkIPCMessageHandler> handler_;
};

}  // namespace zelk

// Turns a notice into the delegate's records and calls it.
class ZelkIPCMessageHandlerImpl : public zelk::ZelkIPCMessageHandler {
public:
    explicit ZelkIPCMessageHandlerImpl(std::shared_ptr<zelk::ApplicationDelegate> delegate);
    void signIn(const zelk::ZelkIPCMessage& message) override;
    void signOut(const zelk::ZelkIPCMessage& message) override;

private:
    const std::shared_ptr<zelk::ApplicationDelegate> delegate_;
};

// Hands the gateway's launch requests to the delegate, on the endpoint's thread.
class RemoteLaunchHandlerImpl : public zelk::RemoteLaunchHandler {
public:
    explicit RemoteLaunchHandlerImpl(std::shared_ptr<zelk::ApplicationDelegate> delegate);
    void onLaunch(const zelk::RemoteLaunchRequest& request) override;

private:
    const std::shared_ptr<zelk::ApplicationDelegate> delegate_;
};
