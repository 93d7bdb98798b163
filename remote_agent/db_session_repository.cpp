/*
 * Stores sessions in a SQLite file. Each public call opens a Database, prepares one Statement,
 * runs it, and lets both close when they leave scope, so every return path releases the connection
 * and the statement. initialize makes the folder, and makes the table only when the file is
 * missing. insert, remove and replace return SQLite result codes, with SQLITE_DONE meaning
 * success. The find calls read rows back into SessionEntity values.
 */
#include "remote_agent/db_session_repository.h"

#include <sqlite3.h>

#include <iostream>
#include <system_error>
#include <utility>

namespace zelk {
namespace {

// Stored files rely on this table and these statements exactly.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS SessionTable (id INTEGER PRIMARY KEY AUTOINCREMENT, appId TEXT NOT "
    "NULL,playerId TEXT NOT NULL,deviceId TEXT NOT NULL,pcName TEXT NOT NULL,expiredTime BIGINT NOT NULL);";
// The five placeholders are bound by index 1 to 5 in runInsert, and id comes from AUTOINCREMENT.
constexpr const char* kInsert =
    "INSERT INTO SessionTable (appId, playerId, deviceId, pcName, expiredTime) VALUES (?, ?, ?, ?, ?);";
// Deletes every row of the app and player pair, not just one.
constexpr const char* kRemove = "DELETE FROM SessionTable WHERE appId = ? AND playerId = ?;";
constexpr const char* kFind =
    "SELECT appId, playerId, deviceId, pcName, expiredTime FROM SessionTable WHERE appId = ? AND playerId = ?;";
// Reads every row; the query fixes no order.
constexpr const char* kFindAll = "SELECT appId, playerId, deviceId, pcName, expiredTime FROM SessionTable";

void reportError(const char* prefix, sqlite3* db) {
    // sqlite3_open can leave the handle null when it cannot allocate one, hence the fixed text.
    std::cerr << prefix << (db != nullptr ? sqlite3_errmsg(db) : "out of memory") << std::endl;
}

// One connection, closed on every path.
class Database {
public:
    explicit Database(const std::filesystem::path& path) {
        // With default flags the file is created when missing. Even after a failed open, db_ may
        // hold a handle, which the destructor closes.
        code_ = sqlite3_open(path.string().c_str(), &db_);
        if (code_ != SQLITE_OK) {
            reportError("Can't open database: ", db_);
        } else {
            // Another connection's lock makes calls wait up to kBusyTimeoutMs rather than fail at
            // once with SQLITE_BUSY.
            sqlite3_busy_timeout(db_, DBSessionRespository::kBusyTimeoutMs);
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return code_ == SQLITE_OK; }
    int openCode() const { return code_; }
    sqlite3* get() const { return db_; }

    // Runs statement text without results; false after the "SQL error: " line.
    bool exec(const char* sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            std::cerr << "SQL error: " << (message != nullptr ? message : sqlite3_errmsg(db_)) << std::endl;
        }
        // SQLite allocates the message, and it must be released with sqlite3_free, which accepts
        // null.
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

private:
    sqlite3* db_ = nullptr;
    int code_ = SQLITE_OK;
};

// One prepared statement, finalized on every path.
class Statement {
public:
    Statement(Database& db, const char* sql) : db_(db) {
        code_ = sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr);
        if (code_ != SQLITE_OK) reportError("Failed to prepare statement: ", db.get());
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isReady() const { return code_ == SQLITE_OK; }
    int prepareCode() const { return code_; }

    // The strings must outlive the statement: they are bound without a copy.
    void bindText(int index, const std::string& text) {
        // SQLITE_STATIC binds without copying, and the entity and session strings live in the
        // caller for the whole call.
        sqlite3_bind_text(stmt_, index, text.c_str(), -1, SQLITE_STATIC);
    }
    void bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int step() { return sqlite3_step(stmt_); }

    // Steps once; any result but SQLITE_DONE writes "Execution failed: ".
    int execute() {
        int rc = step();
        // A write that finishes gives SQLITE_DONE. Anything else, such as SQLITE_BUSY after the
        // time-out, is reported and passed up.
        if (rc != SQLITE_DONE) reportError("Execution failed: ", db_.get());
        return rc;
    }

    std::string text(int column) const {
        const unsigned char* value = sqlite3_column_text(stmt_, column);
        return value != nullptr ? reinterpret_cast<const char*>(value) : std::string();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

int runInsert(Database& db, const SessionEntity& entity) {
    Statement statement(db, kInsert);
    // A failed prepare returns its own code, so callers get a value other than SQLITE_DONE either
    // way.
    if (!statement.isReady()) return statement.prepareCode();
    statement.bindText(1, entity.appId);
    statement.bindText(2, entity.playerId);
    statement.bindText(3, entity.deviceId);
    statement.bindText(4, entity.pcName);
    statement.bindInt64(5, entity.expiredTime);
    return statement.execute();
}

int runRemove(Database& db, const Session& session) {
    Statement statement(db, kRemove);
    if (!statement.isReady()) return statement.prepareCode();
    statement.bindText(1, session.appId);
    statement.bindText(2, session.playerId);
    return statement.execute();
}

}  // namespace

DBSessionRespository::DBSessionRespository(std::filesystem::path folder)
    : folder_(std::move(folder)), path_(folder_ / "session.db") {
    initialize();
}

void DBSessionRespository::initialize() {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) {
        std::filesystem::create_directories(folder_, ec);  // a failure shows at the open below
    }
    // An existing file is not checked for the table. Without it, later prepares fail with "Failed
    // to prepare statement: ".
    if (std::filesystem::is_regular_file(path_, ec)) return;  // used as it is
    Database db(path_);
    if (!db.isOpen()) return;
    db.exec(kCreateTable);
}

int DBSessionRespository::insert(const SessionEntity& entity) {
    Database db(path_);
    if (!db.isOpen()) return db.openCode();
    return runInsert(db, entity);
}

int DBSessionRespository::remove(const Session& session) {
    Database db(path_);
    if (!db.isOpen()) return db.openCode();
    return runRemove(db, session);
}

int DBSessionRespository::replace(const SessionEntity& entity) {
    Database db(path_);
    if (!db.isOpen()) return db.openCode();
    // IMMEDIATE takes the write lock up front, so the busy time-out covers
    // the whole exchange rather than failing half-way through it.
    if (!db.exec("BEGIN IMMEDIATE;")) return sqlite3_errcode(db.get());
    // Remove then insert in one transaction. Removing nothing still gives SQLITE_DONE, so replace
    // also adds a new pair.
    int rc = runRemove(db, entity);
    if (rc == SQLITE_DONE) rc = runInsert(db, entity);
    if (rc != SQLITE_DONE) {
        // The rollback undoes the delete, so the old row survives a failed insert.
        db.exec("ROLLBACK;");
        return rc;
    }
    // COMMIT itself can fail, for example while busy, so its code is taken before the rollback.
    if (!db.exec("COMMIT;")) {
        int code = sqlite3_errcode(db.get());
        db.exec("ROLLBACK;");
        return code;
    }
    return SQLITE_DONE;
}

std::vector<SessionEntity> DBSessionRespository::findAll() {
    std::vector<SessionEntity> result;
    Database db(path_);
    if (!db.isOpen()) return result;
    Statement statement(db, kFindAll);
    if (!statement.isReady()) return result;
    // Stops at SQLITE_DONE or at any error, returning the rows read so far.
    while (statement.step() == SQLITE_ROW) {
        result.emplace_back(statement.text(0), statement.text(1), statement.text(2), statement.text(3),
                            statement.int64(4));
    }
    return result;
}

// Always empty.
std::vector<SessionEntity> DBSessionRespository::findReserved() { return {}; }

std::optional<SessionEntity> DBSessionRespository::find(const Session& session) {
    Database db(path_);
    if (!db.isOpen()) return std::nullopt;
    Statement statement(db, kFind);
    if (!statement.isReady()) return std::nullopt;
    statement.bindText(1, session.appId);
    statement.bindText(2, session.playerId);
    if (statement.step() != SQLITE_ROW) return std::nullopt;
    // Built from the given session and the stored expiredTime (column 4). The WHERE clause ensures
    // the row's app and player ids match the argument.
    return SessionEntity(session, statement.int64(4));
}

// Runs a full find: one connection and one query per call.
bool DBSessionRespository::exists(const Session& session) { return find(session).has_value(); }

}  // namespace zelk
