/*
 * Routes each connection event to its use case, resolving that use case from the DI container at
 * call time. A null result throws std::runtime_error naming the type. start runs launch
 * preparation, then session cleanup, then reconnection, in that order. Sign-out disconnects before
 * asking for reconnection.
 */
#include "remote_agent/application_delegate.h"

#include "remote_agent/di_container.h"
#include "remote_agent/use_cases.h"

#include <stdexcept>
#include <utility>

namespace zelk {

ApplicationDelegate::ApplicationDelegate(std::shared_ptr<DIContainer> container) : container_(std::move(container)) {}

template <typename T>
std::shared_ptr<T> ApplicationDelegate::useCase(const char* name) {
    std::shared_ptr<T> result = container_->resolve<T>();
    // A throw here stops the sequence: in start, a null ClearInvalidSessionUseCase means
    // reconnection never runs.
    if (!result) throw std::runtime_error(std::string("[ApplicationDelegate] ") + name + " is null");
    return result;
}

void ApplicationDelegate::start() {
    useCase<ApplcationLaunchEnterUseCase>("ApplcationLaunchEnterUseCase")->execute();
    useCase<ClearInvalidSessionUseCase>("ClearInvalidSessionUseCase")->execute();
    useCase<ReconnectionUseCase>("ReconnectionUseCase")->execute();
}

void ApplicationDelegate::signIn(const ApplicationInfo& application, const PlayerInfo& player) {
    useCase<ConnectionUseCase>("ConnectionUseCase")->execute(application, player);
}

void ApplicationDelegate::signOut(const ApplicationInfo& application, const PlayerInfo& player) {
    useCase<DisconnectionUseCase>("DisconnectionUseCase")->execute(application, player);
    useCase<ReconnectionUseCase>("ReconnectionUseCase")->reconnectAfterSignOut();
}

void ApplicationDelegate::disconnect(std::string sessionId) {
    useCase<DisconnectionUseCase>("DisconnectionUseCase")->executeById(std::move(sessionId));
}

void ApplicationDelegate::launch(const RemoteLaunchRequest& request) {
    useCase<ApplicationLaunchUseCase>("ApplicationLaunchUseCase")->execute(request);
}

}  // namespace zelk
