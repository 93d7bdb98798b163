/*
 * Builds the agent's object graph in a DI container: service interfaces are bound to their
 * adapters, the gateway and token repository are handed to the connection service, the use cases
 * are registered on resolved dependencies, the scheduler is started, session-expiry and
 * dropped-connection callbacks are attached, and the IPC channel is opened to route each notice.
 * Each resolve needs its dependency registered earlier, so the order of the steps matters.
 */
#include "remote_agent/remote_agent_bootstrap.h"

#include "platform/misc.h"
#include "remote_agent/application_delegate.h"
#include "remote_agent/application_launch_service_adapter.h"
#include "remote_agent/credential_token_repository.h"
#include "remote_agent/db_session_repository.h"
#include "remote_agent/di_container.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/net_remote_launch_connection_service.h"
#include "remote_agent/net_remote_launch_gateway.h"
#include "remote_agent/use_cases.h"
#include "remote_agent/zelk_ipc_message_router.h"

#include <exception>
#include <utility>

namespace zelk {

void registerUseCases(DIContainer& c) {
    // Must run after buildAgent's registrations, since every argument here is resolved from them.
    c.registerType<ApplcationLaunchEnterUseCase>(c.resolve<ApplicationLaunchService>());
    c.registerType<ApplicationLaunchUseCase>(c.resolve<ApplicationLaunchService>());
    c.registerType<DisconnectionUseCase>(c.resolve<SessionRepository>(), c.resolve<TokenRepository>(),
                                         c.resolve<RemoteLaunchConnectionService>(), c.resolve<EventScheduler>());
    // DisconnectionUseCase is registered first because this line resolves it; EventSchedulerHelper
    // likewise precedes the two use cases that take it.
    c.registerType<ClearInvalidSessionUseCase>(c.resolve<DisconnectionUseCase>(), c.resolve<RemoteLaunchDateTime>(),
                                               c.resolve<SessionRepository>());
    c.registerType<EventSchedulerHelper>(c.resolve<EventScheduler>(), c.resolve<ConnectionEventPublisher>());
    c.registerType<ConnectionUseCase>(c.resolve<SessionRepository>(), c.resolve<TokenRepository>(),
                                      c.resolve<RemoteLaunchConnectionService>(), c.resolve<RemoteLaunchDateTime>(),
                                      c.resolve<EventSchedulerHelper>());
    c.registerType<ReconnectionUseCase>(c.resolve<SessionRepository>(), c.resolve<TokenRepository>(),
                                        c.resolve<RemoteLaunchConnectionService>(), c.resolve<EventSchedulerHelper>());
}

AgentComponents buildAgent(std::function<void()> onDropped) {
    AgentComponents agent;
    agent.container = std::make_shared<DIContainer>();
    agent.delegate = std::make_shared<ApplicationDelegate>(agent.container);
    DIContainer& c = *agent.container;

    // Both handlers receive the delegate, which the container itself is handed to.
    c.registerInstance<ZelkIPCMessageHandler, ZelkIPCMessageHandlerImpl>(agent.delegate);
    c.registerInstance<RemoteLaunchHandler, RemoteLaunchHandlerImpl>(agent.delegate);

    c.registerInstance<ApplicationLaunchService, ApplicationLaunchServiceAdapter>();
    c.registerInstanceWithImplementation<ConnectionEventPublisher, ConnectionEventPublisherAdapter>();
    c.registerInstanceWithImplementation<EventScheduler, EventSchedulerAdapter>();
    c.registerInstance<RemoteLaunchConnectionService, RemoteLaunchConnectionServiceAdapter>();
    c.registerInstance<RemoteLaunchDateTime, RemoteLaunchDateTimeAdapter>();
    c.registerInstance<SessionRepository, DBSessionRespository>(agentDataFolder());
    c.registerInstance<TokenRepository, CredentialTokenRepository>();
    c.registerInstance<ZelkIPCMessageRouter, ZelkIPCMessageRouter>(c.resolve<ZelkIPCMessageHandler>());
    c.registerInstance<RemoteLaunchServiceGateway, RemoteLaunchServiceGateway>(c.resolve<RemoteLaunchHandler>());
    // The gateway was registered on the line above, so this resolve finds it.
    c.resolve<RemoteLaunchConnectionService>()->setGateway(c.resolve<RemoteLaunchServiceGateway>());
    c.resolve<RemoteLaunchConnectionService>()->setTokenRepository(c.resolve<TokenRepository>());

    registerUseCases(c);

    c.resolve<EventSchedulerAdapter>()->start();
    // A weak reference, so the listener stored by the publisher does not own the delegate; once
    // the delegate is gone an expiry is ignored.
    std::weak_ptr<ApplicationDelegate> delegate = agent.delegate;
    c.resolve<ConnectionEventPublisherAdapter>()->addListener(
        ConnectionEventPublisherAdapter::kSessionExpired, [delegate](const std::string& sessionId) {
            if (auto strong = delegate.lock()) strong->disconnect(sessionId);
        });
    c.resolve<RemoteLaunchServiceGateway>()->setListener(
        std::make_shared<RemoteLaunchServiceGatewayListener>([] {}, [] {}, std::move(onDropped)));

    // A raw pointer, so the container must outlive the IPC channel that calls it.
    ZelkIPCMessageRouter* router = c.resolve<ZelkIPCMessageRouter>().get();  // kept alive by the container
    ZELK::Platform::Misc::ipcOpen([router](std::string text) {
        // A notice that fails in the middle ends that notice, not the agent.
        try {
            router->route(std::move(text));
        } catch (const std::exception& e) {
            ZELK::Core::Singleton<ZELK::Core::Logger::FileLogger>::getInstance().writeLog(
                ZELK::Core::Logger::ERROR, "[ZelkIPCMessageRouter] notice failed: %s", e.what());
        }
    });
    return agent;
}

}  // namespace zelk
