/*
 * Derives a session id from an application id and a player id, builds sessions and stored entities
 * that carry an expiry, and picks out the expired entities of a list. The Session constructor
 * computes the id from its own arguments. SessionEntity adds expiredTime, startingAt sets it one
 * fixed lifetime ahead, and expiredAt applies isExpired to each entity.
 */
#include "remote_agent/session.h"

#include <utility>

namespace zelk {

std::uint64_t fnv1a64(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    // Bytes are read as unsigned char so that values above 127 are not sign-extended. The multiply
    // wraps modulo 2^64, and an empty text returns the start value unchanged.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string makeSessionId(const std::string& appId, const std::string& playerId) {
    const std::uint64_t h1 = fnv1a64(appId);
    const std::uint64_t h2 = fnv1a64(playerId);
    const std::uint64_t combined = h1 ^ (0x9e3779b9ULL + (h1 << 6) + (h1 >> 2) + h2);
    return std::to_string(combined);
}

// id is declared first, so it is computed from the parameters before they are moved into the
// members they shadow.
Session::Session(std::string appId, std::string playerId, std::string deviceId, std::string pcName)
    : id(makeSessionId(appId, playerId)),
      appId(std::move(appId)),
      playerId(std::move(playerId)),
      deviceId(std::move(deviceId)),
      pcName(std::move(pcName)) {}

Session Session::fromId(std::string id) {
    Session session;
    session.id = std::move(id);
    return session;
}

SessionEntity::SessionEntity(const Session& session, std::int64_t expiredTime)
    : Session(session), expiredTime(expiredTime) {}

SessionEntity::SessionEntity(std::string appId, std::string playerId, std::string deviceId, std::string pcName,
                             std::int64_t expiredTime)
    : Session(std::move(appId), std::move(playerId), std::move(deviceId), std::move(pcName)),
      expiredTime(expiredTime) {}

SessionEntity SessionEntity::startingAt(const Session& session, std::int64_t now) {
    // Example: now = 1000 gives expiredTime 2593000, which isExpired reports as expired only from
    // now = 2593001.
    return SessionEntity(session, now + kSessionLifetimeSeconds);
}

std::vector<SessionEntity> expiredAt(const std::vector<SessionEntity>& entities, std::int64_t now) {
    std::vector<SessionEntity> result;
    for (const SessionEntity& entity : entities) {
        if (entity.isExpired(now)) result.push_back(entity);
    }
    return result;
}

}  // namespace zelk
