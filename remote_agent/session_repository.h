#pragma once

#include "remote_agent/session.h"

#include <optional>
#include <vector>

namespace zelk {

// The store of remote-launch sessions. Failures are reported by the store
// itself (standard error) and never thrown; the int results are SQLite
// result codes, which callers may ignore.
class SessionRepository {
public:
    virtual ~SessionRepository() = default;
    virtual void initialize() = 0;
    virtual int insert(const SessionEntity& entity) = 0;
    // Removes every row of the session's appId and playerId.
    virtual int remove(const Session& session) = 0;
    virtual std::vector<SessionEntity> findAll() = 0;
    // Kept for its place in the interface; no caller uses it. Always empty.
    virtual std::vector<SessionEntity> findReserved() = 0;
    virtual std::optional<SessionEntity> find(const Session& session) = 0;
    virtual bool exists(const Session& session) = 0;
    // Removes the session's rows and inserts the entity in one transaction,
    // so the pair never ends up stored twice or not at all.
    virtual int replace(const SessionEntity& entity) = 0;
};

}  // namespace zelk
