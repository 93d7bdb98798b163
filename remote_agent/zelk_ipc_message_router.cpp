/*
 * Turns a notice's text into a sign-in or sign-out call. The text is parsed as JSON, and its named
 * string members are copied into a ZelkIPCMessage that goes to the handler.
 * ZelkIPCMessageHandlerImpl repacks that message into the application and player records the
 * delegate takes. RemoteLaunchHandlerImpl passes launch requests on to the same kind of delegate.
 */
#include "remote_agent/zelk_ipc_message_router.h"

#include "protocol/zelk_json.h"
#include "remote_agent/application_delegate.h"
#include "remote_agent/net_file_logger.h"

#include <utility>

namespace zelk {
namespace {

// Returns "" when the root is not an object, the key is missing or its value is not a string. For
// example, {"appid": 5} reads appId as "".
std::string stringMember(const ZELK::Core::ZELKJson& json, const std::string& key) {
    const ZELK::Core::ZELKJson::Object* object = json.object();
    if (object == nullptr) return {};
    auto it = object->find(key);
    if (it == object->end() || it->second.getType() != ZELK::Core::ZELKJson::Type::String) return {};
    return it->second.getString();
}

}  // namespace

ZelkIPCMessageRouter::ZelkIPCMessageRouter(std::shared_ptr<ZelkIPCMessageHandler> handler)
    : handler_(std::move(handler)) {}

void ZelkIPCMessageRouter::route(std::string text) {
    ZELK::Core::ZELKJson json;
    try {
        // Only ZELKJsonException is caught; other exceptions from parsing propagate to the caller.
        json = ZELK::Core::ZELKJson::parse(text);
    } catch (const ZELK::Core::ZELKJsonException& e) {
        // Not a notice at all: neither a sign-in nor a sign-out.
        ZELK::Core::Singleton<ZELK::Core::Logger::FileLogger>::getInstance().writeLog(
            ZELK::Core::Logger::ERROR, "[ZelkIPCMessageRouter] %s", e.what());
        return;
    }
    ZelkIPCMessage message;
    const std::string type = stringMember(json, "type");
    message.appId = stringMember(json, "appid");
    message.pcName = stringMember(json, "pcName");
    message.playerId = stringMember(json, "playerId");
    message.deviceId = stringMember(json, "did");
    message.playerToken = stringMember(json, "playerToken");
    message.zoneType = stringMember(json, "zoneType");
    // The match is exact and case-sensitive. "signin", an empty type or a missing one all go to
    // signOut, with whatever members were read.
    if (type == "SignIn") {
        handler_->signIn(message);
    } else {
        handler_->signOut(message);
    }
}

}  // namespace zelk

namespace {

// Brace initialisation is positional, so these values follow the declared member order of
// ApplicationInfo and PlayerInfo. Reordering those members would silently swap them.
zelk::ApplicationInfo applicationOf(const zelk::ZelkIPCMessage& message) { return {message.appId, message.pcName}; }

zelk::PlayerInfo playerOf(const zelk::ZelkIPCMessage& message) {
    return {message.deviceId, message.playerId, message.playerToken, message.zoneType};
}

}  // namespace

ZelkIPCMessageHandlerImpl::ZelkIPCMessageHandlerImpl(std::shared_ptr<zelk::ApplicationDelegate> delegate)
    : delegate_(std::move(delegate)) {}

void ZelkIPCMessageHandlerImpl::signIn(const zelk::ZelkIPCMessage& message) {
    delegate_->signIn(applicationOf(message), playerOf(message));
}

void ZelkIPCMessageHandlerImpl::signOut(const zelk::ZelkIPCMessage& message) {
    delegate_->signOut(applicationOf(message), playerOf(message));
}

RemoteLaunchHandlerImpl::RemoteLaunchHandlerImpl(std::shared_ptr<zelk::ApplicationDelegate> delegate)
    : delegate_(std::move(delegate)) {}

void RemoteLaunchHandlerImpl::onLaunch(const zelk::RemoteLaunchRequest& request) {
    // Builds a fresh request from appId and parameters only.
    delegate_->launch(zelk::RemoteLaunchRequest{request.appId, request.parameters});
}
