/*
 * Implements the agent's session and token flows over shared collaborators: a session store, a
 * token store, the remote-launch connection service and a scheduler. ConnectionUseCase gets a
 * token. It refreshes the token when the app/player pair already has a stored row and generates
 * one otherwise. It then connects with the token, saves it, stores a fresh row and schedules that
 * row's expiry through EventSchedulerHelper. DisconnectionUseCase removes the row, swaps the
 * stored token for a sign-out token, disconnects and cancels the expiry, and
 * ClearInvalidSessionUseCase runs it for each expired row. ReconnectionUseCase reschedules every
 * stored row and reconnects with the stored token.
 */
#include "remote_agent/use_cases.h"

#include "remote_agent/application_launch_service.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/remote_launch_connection_service.h"
#include "remote_agent/session_repository.h"
#include "remote_agent/token_repository.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace zelk {
namespace {

// Throws Error carrying text when the pointer is empty. Every use case runs it before touching a
// collaborator, so a missing one fails with a message instead of a null dereference.
template <typename Error, typename Pointer>
void require(const Pointer& pointer, const char* text) {
    if (!pointer) throw Error(text);
}

// A token request whose transfer fails gives no token: the caller then
// stores nothing and connects nothing, and the agent keeps running.
template <typename Request>
std::string requestToken(const char* operation, Request&& request) {
    // Only std::exception and its subclasses are caught and logged under the operation's name;
    // anything else propagates. The empty string returned here is the "no token" value every
    // caller tests.
    try {
        return request();
    } catch (const std::exception& e) {
        ZELK::Core::Singleton<ZELK::Core::Logger::FileLogger>::getInstance().writeLog(
            ZELK::Core::Logger::ERROR, "[RemoteLauncherAgent] [%s] %s", operation, e.what());
        return {};
    }
}

// Each key is built from the same four fields, so connecting and disconnecting with the same app
// and player look up the same stored row.
Session sessionOf(const ApplicationInfo& application, const PlayerInfo& player) {
    return Session(application.appId, player.playerId, player.deviceId, application.pcName);
}

}  // namespace

ApplcationLaunchEnterUseCase::ApplcationLaunchEnterUseCase(std::shared_ptr<ApplicationLaunchService> launchService)
    : launchService(std::move(launchService)) {}

void ApplcationLaunchEnterUseCase::execute() {
    // Throws std::runtime_error before forwarding when no launch service was given.
    require<std::runtime_error>(launchService, "[ApplicationLaunchUseCase] launchService is null");
    launchService->enter();
}

ApplicationLaunchUseCase::ApplicationLaunchUseCase(std::shared_ptr<ApplicationLaunchService> launchService)
    : launchService(std::move(launchService)) {}

void ApplicationLaunchUseCase::execute(const RemoteLaunchRequest& request) {
    // Throws std::runtime_error before forwarding when no launch service was given.
    require<std::runtime_error>(launchService, "[ApplicationLaunchUseCase] launchService is null");
    launchService->launch(request);
}

EventSchedulerHelper::EventSchedulerHelper(std::shared_ptr<EventScheduler> scheduler,
                                           std::shared_ptr<ConnectionEventPublisher> publisher)
    : scheduler(std::move(scheduler)), publisher(std::move(publisher)) {}

// When the id already has a scheduled event, only its time moves to the new expiredTime.
// Scheduling the same row twice, at start and again on connect, therefore keeps one event. The
// scheduler and publisher are not checked for null here.
void EventSchedulerHelper::schedule(const SessionEntity& entity) {
    if (scheduler->exists(entity.id)) {
        scheduler->reschedule(entity.id, entity.expiredTime);
        return;
    }
    // The lambda holds its own copy of the publisher pointer and the id, so it stays valid after
    // this helper and the entity are gone.
    scheduler->schedule(entity.id, entity.expiredTime, [publisher = publisher, id = entity.id] {
        publisher->publish(ConnectionEventPublisherAdapter::kSessionExpired, id);
    });
}

ConnectionUseCase::ConnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                                     std::shared_ptr<TokenRepository> tokenRepository,
                                     std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                                     std::shared_ptr<RemoteLaunchDateTime> datetime,
                                     std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper)
    : sessionRepository(std::move(sessionRepository)),
      tokenRepository(std::move(tokenRepository)),
      remoteLaunchConnectionService(std::move(remoteLaunchConnectionService)),
      datetime(std::move(datetime)),
      eventSchedulerHelper(std::move(eventSchedulerHelper)) {}

void ConnectionUseCase::execute(const ApplicationInfo& application, const PlayerInfo& player) {
    require<std::runtime_error>(remoteLaunchConnectionService,
                                "[ConnectionUseCase] remoteLaunchConnectionService is null.");
    // Apps without the feature return before the other collaborators are checked, so a missing
    // collaborator throws only for apps that use it.
    if (!remoteLaunchConnectionService->isUseRemoteLaunchFeature(application.appId)) return;
    require<std::runtime_error>(eventSchedulerHelper, "[ConnectionUseCase] eventSchedulerHelper is null.");
    require<std::runtime_error>(datetime, "[ConnectionUseCase] datetime is null.");
    // A missing session store throws std::invalid_argument here, while the other missing
    // collaborators throw std::runtime_error.
    require<std::invalid_argument>(sessionRepository, "[ConnectionUseCase] sessionRepository is null.");
    require<std::runtime_error>(tokenRepository, "[ConnectionUseCase] tokenRepository is null.");

    auto& service = *remoteLaunchConnectionService;
    // Any live connection is dropped first, so if the token request below fails the agent is left
    // disconnected.
    if (service.isConnected()) service.disconnect();
    // Per the token store's contract, this is "" when nothing is stored or the token cannot be
    // read.
    const std::string previousToken = tokenRepository->load();
    const Session session = sessionOf(application, player);
    std::string token;
    // A pair with a stored row loses that row before the refresh. For example, a second sign-in of
    // the same player on the same PC removes the old row and refreshes, while a first sign-in
    // generates a token bound to the new session.
    if (sessionRepository->exists(session)) {
        sessionRepository->remove(session);
        token = requestToken("RefreshAccessToken", [&] {
            return service.refreshAccessTokenForSignIn(player.playerToken, previousToken);
        });
    } else {
        token = requestToken("GenerateAccessToken", [&] {
            return service.generateAccessToken(player.playerToken, previousToken, session);
        });
    }
    // On an empty token nothing is connected, saved or scheduled; a row removed above stays
    // removed.
    if (token.empty()) return;

    // Checked again so connect never runs over a live connection.
    if (service.isConnected()) service.disconnect();
    service.connect(token);
    tokenRepository->save(token);
    const SessionEntity entity = SessionEntity::startingAt(session, datetime->now());
    // The row's start time is the current time from the datetime collaborator.
    sessionRepository->replace(entity);  // never two rows of one pair
    // The helper reschedules if this id already has an event.
    eventSchedulerHelper->schedule(entity);
}

DisconnectionUseCase::DisconnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                                           std::shared_ptr<TokenRepository> tokenRepository,
                                           std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                                           std::shared_ptr<EventScheduler> schedulerService)
    : sessionRepository(std::move(sessionRepository)),
      tokenRepository(std::move(tokenRepository)),
      remoteLaunchConnectionService(std::move(remoteLaunchConnectionService)),
      schedulerService(std::move(schedulerService)) {}

// Each missing collaborator throws std::runtime_error.
void DisconnectionUseCase::checkCollaborators() const {
    require<std::runtime_error>(sessionRepository, "[DisconnectUseCase] sessionRepository is null.");
    require<std::runtime_error>(tokenRepository, "[DisconnectUseCase] tokenRepository is null.");
    require<std::runtime_error>(remoteLaunchConnectionService,
                                "[DisconnectUseCase] remoteLaunchConnectionService is null.");
    require<std::runtime_error>(schedulerService, "[DisconnectUseCase] schedulerService is null.");
}

void DisconnectionUseCase::execute(const ApplicationInfo& application, const PlayerInfo& player) {
    execute(sessionOf(application, player));
}

void DisconnectionUseCase::execute(const Session& session) {
    checkCollaborators();
    // A missing row is only reported on stderr. The steps below still run, so the token,
    // connection and expiry are brought to the signed-out state anyway.
    if (!sessionRepository->exists(session)) {
        std::cerr << "[DisconnectUseCase] the sessionId is not exist." << std::endl;
    }
    sessionRepository->remove(session);
    const std::string previousToken = tokenRepository->load();
    const std::string token = requestToken("RefreshAccessToken", [&] {
        return remoteLaunchConnectionService->refreshAccessTokenForSignOut(previousToken, session);
    });
    // An empty result, whether from failure or from a request that gave nothing, clears the stored
    // token, so a later load returns "".
    if (!token.empty()) {
        tokenRepository->save(token);
    } else {
        tokenRepository->remove();
    }
    if (remoteLaunchConnectionService->isConnected()) remoteLaunchConnectionService->disconnect();
    // Cancels the expiry by the session's id, matching the id the helper scheduled it under.
    schedulerService->cancel(session.id);
}

void DisconnectionUseCase::executeById(std::string id) {
    // The empty check comes before the collaborator check, so an empty id throws
    // std::invalid_argument even when collaborators are missing.
    if (id.empty()) throw std::invalid_argument("[DisconnectUseCase] id is empty");
    checkCollaborators();
    const Session byId = Session::fromId(id);
    // Only the connection of this one session is dropped, and only if it is connected.
    if (remoteLaunchConnectionService->isSessionConnected(byId)) remoteLaunchConnectionService->disconnectSession(byId);
    // The id is a one-way hash of the row's key: find the rows it stands for.
    for (const SessionEntity& entity : sessionRepository->findAll()) {
        // Every row carrying the id is removed, duplicates included.
        if (entity.id == id) sessionRepository->remove(entity);
    }
    // Neither the token store nor the main connection is touched.
    schedulerService->cancel(id);
}

ClearInvalidSessionUseCase::ClearInvalidSessionUseCase(std::shared_ptr<DisconnectionUseCase> disconnectionUseCase,
                                                       std::shared_ptr<RemoteLaunchDateTime> datetime,
                                                       std::shared_ptr<SessionRepository> sessionRepository)
    : disconnectionUseCase(std::move(disconnectionUseCase)),
      datetime(std::move(datetime)),
      sessionRepository(std::move(sessionRepository)) {}

void ClearInvalidSessionUseCase::execute() {
    // All three missing-collaborator cases throw std::invalid_argument.
    require<std::invalid_argument>(disconnectionUseCase, "[ClearInvalidSessionUseCase] disconnectionUseCase is null.");
    require<std::invalid_argument>(sessionRepository, "[ClearInvalidSessionUseCase] sessionRepository is null.");
    require<std::invalid_argument>(datetime, "[ClearInvalidSessionUseCase] datetime is null.");
    // Rows are read once, before any removal, and expiredAt picks the ones expired at the current
    // time.
    const std::vector<SessionEntity> all = sessionRepository->findAll();
    for (const SessionEntity& entity : expiredAt(all, datetime->now())) {
        // Each expired row goes through the full disconnection, so each makes its own sign-out
        // token request and disconnect.
        disconnectionUseCase->execute(entity.session());
    }
}

ReconnectionUseCase::ReconnectionUseCase(std::shared_ptr<SessionRepository> sessionRepository,
                                         std::shared_ptr<TokenRepository> tokenRepository,
                                         std::shared_ptr<RemoteLaunchConnectionService> remoteLaunchConnectionService,
                                         std::shared_ptr<EventSchedulerHelper> eventSchedulerHelper)
    : sessionRepository(std::move(sessionRepository)),
      tokenRepository(std::move(tokenRepository)),
      remoteLaunchConnectionService(std::move(remoteLaunchConnectionService)),
      eventSchedulerHelper(std::move(eventSchedulerHelper)) {}

// With needsTokens false, the token store check is skipped. The messages carry the
// "[ConnectionUseCase]" prefix.
void ReconnectionUseCase::checkCollaborators(bool needsTokens) const {
    require<std::runtime_error>(sessionRepository, "[ConnectionUseCase] sessionRepository is null.");
    if (needsTokens) require<std::runtime_error>(tokenRepository, "[ConnectionUseCase] tokenRepository is null.");
    require<std::runtime_error>(remoteLaunchConnectionService,
                                "[ConnectionUseCase] remoteLaunchConnectionService is null.");
    require<std::runtime_error>(eventSchedulerHelper, "[ConnectionUseCase] eventSchedulerHelper is null.");
}

void ReconnectionUseCase::execute() {
    checkCollaborators(true);
    // Because the helper only moves an existing event, repeated calls do not schedule a row twice.
    for (const SessionEntity& entity : sessionRepository->findAll()) eventSchedulerHelper->schedule(entity);
    const std::string token = tokenRepository->load();
    // Connects with the stored token only when not already connected.
    if (!remoteLaunchConnectionService->isConnected()) remoteLaunchConnectionService->connect(token);
}

void ReconnectionUseCase::reconnectAfterSignOut() {
    checkCollaborators(false);
    // Checked here because checkCollaborators(false) skipped it.
    require<std::runtime_error>(tokenRepository, "[ConnectionUseCase] tokenRepository is null.");
    // Unlike execute, this schedules nothing and connects without first checking isConnected.
    remoteLaunchConnectionService->connect(tokenRepository->load());
}

}  // namespace zelk
