#pragma once

#include "remote_agent/session_repository.h"

#include <filesystem>

namespace zelk {

// Sessions in the SQLite file "session.db" (table SessionTable). Each call
// opens its own connection, runs its statement and closes it again, so the
// store can be used from any thread; concurrent writers wait up to
// kBusyTimeoutMs for SQLite's file lock before a call fails as busy.
// Failures write one line to standard error: "Can't open database: ",
// "SQL error: ", "Failed to prepare statement: " or "Execution failed: "
// followed by SQLite's message.
class DBSessionRespository : public SessionRepository {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    // The store in "session.db" of `folder`; the constructor runs initialize().
    explicit DBSessionRespository(std::filesystem::path folder);

    void initialize() override;
    int insert(const SessionEntity& entity) override;
    int remove(const Session& session) override;
    std::vector<SessionEntity> findAll() override;
    std::vector<SessionEntity> findReserved() override;
    std::optional<SessionEntity> find(const Session& session) override;
    bool exists(const Session& session) override;
    int replace(const SessionEntity& entity) override;

    const std::filesystem::path& databasePath() const { return path_; }

private:
    const std::filesystem::path folder_;
    const std::filesystem::path path_;
};

}  // namespace zelk
