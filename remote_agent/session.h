#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelk {

// How long a remote-launch session lives after its sign-in: 30 days.
inline constexpr std::int64_t kSessionLifetimeSeconds = 2592000;

// The session id of an application and player: FNV-1a (64-bit) of each text,
// combined as h1 ^ (0x9e3779b9 + (h1 << 6) + (h1 >> 2) + h2), in decimal.
// One-way: the pair cannot be recovered from it.
std::string makeSessionId(const std::string& appId, const std::string& playerId);

// 64-bit FNV-1a of the text's bytes.
std::uint64_t fnv1a64(const std::string& text);

// The identity of one sign-in. Value type.
struct Session {
    std::string id;  // derived from appId and playerId; never stored
    std::string appId;
    std::string playerId;
    std::string deviceId;
    std::string pcName;

    Session() = default;
    Session(std::string appId, std::string playerId, std::string deviceId, std::string pcName);
    // A session known by its id alone; the other members stay empty.
    static Session fromId(std::string id);
};

// A stored session with its expiry, in whole seconds since 1970 (UTC).
struct SessionEntity : Session {
    std::int64_t expiredTime = 0;

    SessionEntity() = default;
    SessionEntity(const Session& session, std::int64_t expiredTime);
    SessionEntity(std::string appId, std::string playerId, std::string deviceId, std::string pcName,
                  std::int64_t expiredTime);
    // Expires kSessionLifetimeSeconds after `now`.
    static SessionEntity startingAt(const Session& session, std::int64_t now);

    const Session& session() const { return *this; }
    // Expired once its time is strictly before `now`.
    bool isExpired(std::int64_t now) const { return expiredTime < now; }
};

// The entities expired at `now`, in the list's order.
std::vector<SessionEntity> expiredAt(const std::vector<SessionEntity>& entities, std::int64_t now);

}  // namespace zelk
