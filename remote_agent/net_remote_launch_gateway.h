#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "remote_agent/net_websocket_endpoint.h"

namespace zelk {

// What the service asks to start: the application id and the further query
// text ("envi=<envi>&web_idp_token=<token>").
struct RemoteLaunchRequest {
    std::string appId;
    std::string parameters;
};

// Receives each remote launch, on the WebSocket endpoint's I/O thread.
class RemoteLaunchHandler {
public:
    virtual void onLaunch(const RemoteLaunchRequest& request) = 0;
    virtual ~RemoteLaunchHandler() = default;
};

// What the gateway tells the program. Empty callbacks are skipped.
class RemoteLaunchServiceGatewayListener {
public:
    RemoteLaunchServiceGatewayListener(std::function<void()> connected, std::function<void()> closed,
                                       std::function<void()> disconnected)
        : connected_(std::move(connected)), closed_(std::move(closed)), disconnected_(std::move(disconnected)) {}

    void connected() const { call(connected_); }
    void closed() const { call(closed_); }
    // The service closed the connection with 1006 or 4000: time to reconnect.
    void disconnected() const { call(disconnected_); }

private:
    static void call(const std::function<void()>& f) {
        if (f) f();
    }
    std::function<void()> connected_;
    std::function<void()> closed_;
    std::function<void()> disconnected_;
};

// The agent's one session with the remote-launch WebSocket service: opens
// "<base>/?token=<percent-encoded token>" for the zone of the default
// provider, answers {"msg":"ping"} with "pong", turns {"msg":"success",
// "data":{"appid","envi","web_idp_token"}} into a launch request, and reports
// a close by the service (1006, 4000) so the program reconnects.
//
// A new connect closes the previous connection first; closes of a
// connection other than the current one only write their log line. Frames
// that are not JSON are dropped with an error line. Payloads and tokens are
// never logged.
//
// connect(), disconnect(), isConnected() and shutdown() may be called from
// any thread but the endpoint's (connect() waits for the opening, shutdown()
// for the endpoint's thread); onMessage() and onClose() run on the
// endpoint's thread. State is guarded by stateMutex_; connectMutex_ makes
// connects and disconnects one at a time.
class RemoteLaunchServiceGateway : public std::enable_shared_from_this<RemoteLaunchServiceGateway> {
public:
    explicit RemoteLaunchServiceGateway(std::shared_ptr<RemoteLaunchHandler> handler);
    // For tests: a gateway over a given endpoint.
    RemoteLaunchServiceGateway(std::shared_ptr<RemoteLaunchHandler> handler,
                               std::shared_ptr<ZELK::Core::WebSocketEndPoint> endpoint);

    void setListener(std::shared_ptr<RemoteLaunchServiceGatewayListener> listener);
    // Nothing for an empty token.
    void connect(const std::string& token);
    void disconnect();
    bool isConnected();
    // Ends the session for good, before the program lets go of what the
    // handler uses: a message being handled (a launch) finishes, the open
    // connection closes "going away" (1001), and the endpoint's thread ends.
    // Idempotent; a later connect fails and is logged as such.
    void shutdown();

    void onMessage(int id, const std::string& payload);
    void onClose(int id, int code, const std::string& reason);

private:
    std::shared_ptr<RemoteLaunchServiceGatewayListener> listener() const;

    const std::shared_ptr<RemoteLaunchHandler> handler_;
    const std::shared_ptr<ZELK::Core::WebSocketEndPoint> endpoint_;
    std::mutex connectMutex_;
    mutable std::mutex stateMutex_;
    std::shared_ptr<RemoteLaunchServiceGatewayListener> listener_;  // guarded by stateMutex_
    int connectionId_ = -1;                                         // guarded by stateMutex_
    int newestReturnedId_ = -1;                                     // guarded by stateMutex_
    std::string token_;                                             // guarded by stateMutex_
};

}  // namespace zelk
