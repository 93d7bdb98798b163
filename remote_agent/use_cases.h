#pragma once

#include "remote_agent/application_delegate.h"
#include "remote_agent/session.h"

#include <memory>
#include <string>

namespace zelk {

class ApplicationLaunchService;
class EventScheduler;
class ConnectionEventPublisher;
class RemoteLaunchConnectionService;
class RemoteLaunchDateTime;
class SessionRepository;
class TokenRepository;

// The use cases of the agent. Each holds its collaborators, checks them
// before it works (throwing when one is missing) and runs on its caller's
// thread. A token request that fails in transfer counts as one that gave no
// token: it is logged, and the stores stay consistent.

class ApplcationLaunchEnterUseCase {
public:
    explicit ApplcationLaunchEnterUseCase(std::shared_ptr<ApplicationLaunchService> launchService);
    void execute();

private:
    std::shared_ptr<ApplicationLaunchService> launchService;
};

class ApplicationLaunchUseCase {
public:
    explicit ApplicationLaunchUseCase(std::shared_ptr<ApplicationLaunchService> launchService);
    void execute(const RemoteLaunchRequest& request);

private:
    std::shared_ptr<ApplicationLaunchService> launchService;
};

// Schedules a session's expiry, which publishes connection event 0 with the
// session id.
class EventSchedulerHelper {
public:
    EventSchedulerHelper(std::shared_ptr<EventScheduler> scheduler, std::shared_ptr<ConnectionEventPublisher> publisher);
    void schedule(const SessionEntity& entity);

private:
    std::shared_ptr<EventScheduler> scheduler;
    std::shared_ptr<ConnectionEventPublisher> publisher;
};

class ConnectionUseCase {
public:
    ConnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                      std::shared_ptr<TokenRepository> tokenRepository,
                      std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                      std::shared_ptr<RemoteLaunchDateTime> datetime,
                      std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper);
    void execute(const ApplicationInfo& application, const PlayerInfo& player);

private:
    std::shared_ptr<SessionRepository> sessionRepository;
    std::shared_ptr<TokenRepository> tokenRepository;
    std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService;
    std::shared_ptr<RemoteLaunchDateTime> datetime;
    std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper;
};

class DisconnectionUseCase {
public:
    DisconnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                         std::shared_ptr<TokenRepository> tokenRepository,
                         std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                         std::shared_ptr<EventScheduler> schedulerService);
    void execute(const ApplicationInfo& application, const PlayerInfo& player);
    void execute(const Session& session);
    // The expiry of a stored session: removes the rows whose computed id is
    // `id` and cancels the expiry; the token and connection stay. Throws
    // std::invalid_argument for an empty id.
    void executeById(std::string id);

private:
    void checkCollaborators() const;

    std::shared_ptr<SessionRepository> sessionRepository;
    std::shared_ptr<TokenRepository> tokenRepository;
    std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService;
    std::shared_ptr<EventScheduler> schedulerService;
};

class ClearInvalidSessionUseCase {
public:
    ClearInvalidSessionUseCase(std::shared_ptr<DisconnectionUseCase> disconnectionUseCase,
                               std::shared_ptr<RemoteLaunchDateTime> datetime,
                               std::shared_ptr<SessionRepository> sessionRepository);
    void execute();

private:
    std::shared_ptr<DisconnectionUseCase> disconnectionUseCase;
    std::shared_ptr<RemoteLaunchDateTime> datetime;
    std::shared_ptr<SessionRepository> sessionRepository;
};

class ReconnectionUseCase {
public:
    ReconnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                        std::shared_ptr<TokenRepository> tokenRepository,
                        std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                        std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper);
    // At start: schedules every stored session, then connects with the stored
    // token unless connected.
    void execute();
    // Connects with whatever token remains.
    void reconnectAfterSignOut();

private:
    void checkCollaborators(bool needsTokens) const;

    std::shared_ptr<SessionRepository> sessionRepository;
    std::shared_ptr<TokenRepository> tokenRepository;
    std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService;
    std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper;
};

}  // namespace zelk
