/*
 * Holds the agent's single WebSocket session with the remote-launch service. connect() and
 * disconnect() run one at a time under connectMutex_ and swap connectionId_ under stateMutex_,
 * while onMessage() and onClose() arrive from the endpoint through weak callbacks registered at
 * connect time. connectionId_ and newestReturnedId_ together let onClose() tell the current
 * connection's close from a replaced one's.
 */
#include "remote_agent/net_remote_launch_gateway.h"

#include <algorithm>

#include "protocol/protocol_request.h"
#include "protocol/url.h"
#include "protocol/zelk_json.h"
#include "protocol/zelk_url_set.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/remote_agent_constants.h"

namespace zelk {

namespace {

using ZELK::Core::Logger::FileLogger;
namespace Level = ZELK::Core::Logger;

// Gives an empty string for a missing key, so a launch with absent fields still builds its
// parameters.
std::string stringAt(ZELK::Core::ZELKJson& object, const char* key) {
    return object.contains(key) ? object[key].getString() : std::string();
}

}  // namespace

RemoteLaunchServiceGateway::RemoteLaunchServiceGateway(std::shared_ptr<RemoteLaunchHandler> handler)
    : RemoteLaunchServiceGateway(std::move(handler), std::make_shared<ZELK::Core::WebSocketEndPoint>()) {}

RemoteLaunchServiceGateway::RemoteLaunchServiceGateway(std::shared_ptr<RemoteLaunchHandler> handler,
                                                       std::shared_ptr<ZELK::Core::WebSocketEndPoint> endpoint)
    : handler_(std::move(handler)), endpoint_(std::move(endpoint)) {}

void RemoteLaunchServiceGateway::setListener(std::shared_ptr<RemoteLaunchServiceGatewayListener> listener) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    listener_ = std::move(listener);
}

std::shared_ptr<RemoteLaunchServiceGatewayListener> RemoteLaunchServiceGateway::listener() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return listener_;
}

void RemoteLaunchServiceGateway::connect(const std::string& token) {
    if (token.empty()) return;
    std::lock_guard<std::mutex> serial(connectMutex_);
    int previous = -1;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Clearing the id before the close makes the old connection's close, which may arrive
        // during this connect, fail onClose's current-connection test.
        previous = connectionId_;
        connectionId_ = -1;  // from here its close is an old connection's
    }
    // One connection at a time: an older one left open would go on
    // delivering launches and closes.
    if (previous != -1 && endpoint_->getMetadata(previous)) endpoint_->close(previous, 1000, "done");

    ZELK::Protocol::ZELKURLSet urls(ZELK::Protocol::ProtocolRequest::getDefaultCommonIdentifierProvider(),
                                    ZELK::Protocol::remoteLaunchWebSocketAddresses());
    const std::string address = urls.getServerURL() + "/" + "?token=" + ZELK::Core::urlEncode(token);
    // The callbacks hold only a weak reference, so frames arriving after the gateway is destroyed
    // are dropped; the gateway must be owned by a shared_ptr for any frame to be handled.
    std::weak_ptr<RemoteLaunchServiceGateway> weak = weak_from_this();
    auto endpointListener = std::make_shared<ZELK::Core::ConnectionMetaDataListener>(
        [weak](const int& id, const std::string& payload) {
            if (auto self = weak.lock()) self->onMessage(id, payload);
        },
        [weak](const int& id, const int& code, const std::string& reason) {
            if (auto self = weak.lock()) self->onClose(id, code, reason);
        });
    const int id = endpoint_->connect(address, endpointListener);
    std::shared_ptr<RemoteLaunchServiceGatewayListener> told;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        connectionId_ = id;
        if (id != -1) {
            // Keeps the highest id ever returned. With newestReturnedId_ at 3, a close for id 4
            // arriving during a later connect counts as current, while a close for id 3 after it
            // was replaced is ignored.
            newestReturnedId_ = std::max(newestReturnedId_, id);
            token_ = token;
            // The listener is copied under the lock and called after the lock is released, so its
            // callbacks can take stateMutex_ without deadlock.
            told = listener_;
        }
    }
    if (id == -1) {
        FileLogger::getInstance().writeLog(Level::ERROR, "%s", "[RemoteLaunchServiceGateway] failed to connect the server");
        return;
    }
    if (told) told->connected();
    FileLogger::getInstance().writeLog(Level::INFO, "%s", "[RemoteLaunchServiceGateway] connected the server");
}

void RemoteLaunchServiceGateway::disconnect() {
    std::lock_guard<std::mutex> serial(connectMutex_);
    int id = -1;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        id = connectionId_;
        if (id == -1) return;
        token_.clear();
    }
    // connectionId_ is left unchanged here; onClose clears it when that connection's close reports
    // 1000.
    endpoint_->close(id, 1000, "done");
}

void RemoteLaunchServiceGateway::shutdown() { endpoint_->shutdown(); }

bool RemoteLaunchServiceGateway::isConnected() {
    int id = -1;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        id = connectionId_;
    }
    if (id == -1) return false;
    std::shared_ptr<ZELK::Core::ConnectionMetaData> record = endpoint_->getMetadata(id);
    // Any status other than Open counts as not connected.
    return record && record->getStatus() == ZELK::Core::ConnectionMetaData::Open;
}

void RemoteLaunchServiceGateway::onMessage(int id, const std::string& payload) {
    ZELK::Core::ZELKJson message;
    try {
        message = ZELK::Core::ZELKJson::parse(payload);
    } catch (const ZELK::Core::ZELKJsonException&) {
        FileLogger::getInstance().writeLog(Level::ERROR,
                                           "[RemoteLaunchServiceGateway] dropped a message that is not JSON (%zu bytes)",
                                           payload.size());
        return;
    }
    const std::string msg = stringAt(message, "msg");
    if (msg == "ping") {
        endpoint_->send(id, "pong");
        return;
    }
    // Other messages, and a success without data, are ignored without a log line.
    if (msg != "success" || !message.contains("data")) return;
    ZELK::Core::ZELKJson data = message["data"];
    RemoteLaunchRequest request;
    // Example: data {"appid":"a","envi":"x","web_idp_token":"t"} gives appId "a" and parameters
    // "envi=x&web_idp_token=t". The values are inserted without encoding.
    if (data.getType() == ZELK::Core::ZELKJson::Type::Object) {
        request.appId = stringAt(data, "appid");
        request.parameters = "envi=" + stringAt(data, "envi") + "&web_idp_token=" + stringAt(data, "web_idp_token");
    } else {
        // A data value that is not an object still triggers a launch, with an empty appId and
        // empty values.
        request.parameters = "envi=&web_idp_token=";
    }
    if (handler_) handler_->onLaunch(request);
}

void RemoteLaunchServiceGateway::onClose(int id, int code, const std::string& reason) {
    FileLogger::getInstance().writeLog(code == 1000 ? Level::INFO : Level::ERROR,
                                       "[RemoteLaunchServiceGateway] disconnected - %s", reason.c_str());
    std::shared_ptr<RemoteLaunchServiceGatewayListener> told;
    int toClose = -1;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A connection that was replaced or given up is no longer ours.
        // Ids only grow, so one above every id handed back belongs to a
        // connect still in progress: that one is the current one.
        if (id != connectionId_ && id <= newestReturnedId_) return;
        told = listener_;
        // On 1000 the connection is forgotten. On 1006 or 4000 the id is kept, the token is
        // dropped, that connection is closed and disconnected is reported. Any other code only
        // reports closed.
        if (code == 1000) {
            connectionId_ = -1;
        } else if (code == 1006 || code == 4000) {
            toClose = connectionId_;
            token_.clear();
        }
    }
    // closed() fires for every close of the current connection, before disconnected() for 1006 and
    // 4000.
    if (told) told->closed();
    if (code != 1006 && code != 4000) return;
    if (toClose != -1) endpoint_->close(toClose, 1000, "done");
    if (told) told->disconnected();
}

}  // namespace zelk
