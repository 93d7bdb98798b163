/*
 * Tests session ids, session expiry and the SQLite-backed session store. An id is the FNV-1a
 * 64-bit hash of app and player, written as decimal text, so sessions that differ only in device
 * or PC name share an id. The store tests cover creating the file and table, the exact column
 * layout, finding, removing and replacing by app and player, concurrent writers, and how an
 * unusable database file is reported on stderr instead of thrown.
 */
#include "remote_agent/db_session_repository.h"
#include "remote_agent/session.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

namespace {

using zelk::DBSessionRespository;
using zelk::Session;
using zelk::SessionEntity;

// The empty input yields the FNV-1a offset basis, and one-byte inputs check a single
// xor-then-multiply step.
TEST(SessionIdTest, MatchesTheFnv1aVectors) {
    EXPECT_EQ(zelk::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(zelk::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(zelk::fnv1a64("abc"), 0xe71fa2190541574bULL);
    EXPECT_EQ(zelk::makeSessionId("abc", "abc"), "1139326009781235421");
    // Bytes above 0x7f hash as unsigned values.
    EXPECT_EQ(zelk::fnv1a64("\xff"), (0xcbf29ce484222325ULL ^ 0xffULL) * 0x100000001b3ULL);
}

// The id depends only on app and player, and fromId rebuilds a session that carries just the id,
// with appId and the other texts empty.
TEST(SessionIdTest, DependsOnAppAndPlayerOnly) {
    Session a("100", "p1", "dev-1", "pc-1");
    Session b("100", "p1", "dev-2", "pc-2");
    Session c("100", "p2", "dev-1", "pc-1");
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a.id, c.id);
    EXPECT_EQ(Session::fromId(a.id).id, a.id);
    EXPECT_TRUE(Session::fromId(a.id).appId.empty());
}

// startingAt adds 2592000 to the start time. isExpired is strict, so a session is still valid at
// exactly its expiry time.
TEST(SessionEntityTest, ExpiresStrictlyAfterItsTime) {
    const SessionEntity entity = SessionEntity::startingAt(Session("1", "p", "d", "n"), 1000);
    EXPECT_EQ(entity.expiredTime, 1000 + 2592000);
    EXPECT_FALSE(entity.isExpired(entity.expiredTime));
    EXPECT_TRUE(entity.isExpired(entity.expiredTime + 1));
    const std::vector<SessionEntity> list = {SessionEntity(Session("1", "a", "", ""), 10),
                                             SessionEntity(Session("1", "b", "", ""), 20),
                                             SessionEntity(Session("1", "c", "", ""), 5)};
    // At time 20, the entries with expiry 10 and 5 have expired and the one with 20 has not, and
    // the result keeps the list order (a, then c).
    const auto expired = zelk::expiredAt(list, 20);
    ASSERT_EQ(expired.size(), 2u);
    EXPECT_EQ(expired[0].playerId, "a");
    EXPECT_EQ(expired[1].playerId, "c");
}

class SessionStoreTest : public ::testing::Test {
protected:
    ZELK::TestSupport::TempDir dir{"sessions"};
    // The nested folder does not exist yet; the store's constructor creates it along with
    // session.db.
    std::filesystem::path folder = dir / "ZELK_Launcher" / "RemoteLauncher";
};

TEST_F(SessionStoreTest, CreatesTheFileAndKeepsRowsAcrossInstances) {
    // The PC name holds non-ASCII UTF-8 bytes, which checks that the text survives storage
    // unchanged.
    const SessionEntity entity(Session("100", "player", "device", "PC \xed\x95\x9c"), 1234567890123LL);
    {
        DBSessionRespository store(folder);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "session.db"));
        EXPECT_EQ(store.insert(entity), SQLITE_DONE);
    }
    DBSessionRespository reopened(folder);
    const auto all = reopened.findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, entity.id);
    EXPECT_EQ(all[0].appId, "100");
    EXPECT_EQ(all[0].playerId, "player");
    EXPECT_EQ(all[0].deviceId, "device");
    EXPECT_EQ(all[0].pcName, entity.pcName);
    EXPECT_EQ(all[0].expiredTime, 1234567890123LL);
    // exists matches on app and player, so a session with a different device and PC name still
    // finds the row.
    EXPECT_TRUE(reopened.exists(Session("100", "player", "other", "other")));
    EXPECT_TRUE(reopened.findReserved().empty());
}

// A second, separate SQLite connection reads the CREATE statement from sqlite_master. The compared
// text must match byte for byte, including the missing spaces after some commas.
TEST_F(SessionStoreTest, TableHasTheStoredLayout) {
    DBSessionRespository store(folder);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "session.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'SessionTable'", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                 "CREATE TABLE SessionTable (id INTEGER PRIMARY KEY AUTOINCREMENT, appId TEXT NOT NULL,playerId "
                 "TEXT NOT NULL,deviceId TEXT NOT NULL,pcName TEXT NOT NULL,expiredTime BIGINT NOT NULL)");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(SessionStoreTest, RemoveTakesEveryRowOfThePairAndFindTakesTheFirst) {
    DBSessionRespository store(folder);
    store.insert(SessionEntity(Session("1", "p", "first", ""), 10));
    store.insert(SessionEntity(Session("1", "p", "second", ""), 20));
    store.insert(SessionEntity(Session("1", "q", "", ""), 30));
    // With two rows for the pair, find returns the one inserted first (expiry 10), but it fills
    // deviceId and pcName from the session that was asked for.
    auto found = store.find(Session("1", "p", "asked", "asked"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->expiredTime, 10);
    EXPECT_EQ(found->deviceId, "asked");  // the asked session's texts, the row's time
    // remove deletes every row of the app and player pair; only the q row is left.
    EXPECT_EQ(store.remove(Session("1", "p", "", "")), SQLITE_DONE);
    ASSERT_EQ(store.findAll().size(), 1u);
    // A session known only by its id names no row.
    store.remove(Session::fromId(Session("1", "q", "", "").id));
    EXPECT_EQ(store.findAll().size(), 1u);
}

// replace collapses duplicate rows of the pair into one row that carries the new time and texts.
TEST_F(SessionStoreTest, ReplaceLeavesExactlyOneRowOfThePair) {
    DBSessionRespository store(folder);
    store.insert(SessionEntity(Session("1", "p", "", ""), 10));
    store.insert(SessionEntity(Session("1", "p", "", ""), 11));
    EXPECT_EQ(store.replace(SessionEntity(Session("1", "p", "d", "n"), 99)), SQLITE_DONE);
    const auto all = store.findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].expiredTime, 99);
    EXPECT_EQ(all[0].deviceId, "d");
}

// Four threads each make 25 replace calls through one store, each thread on its own player. Every
// call must return SQLITE_DONE, so contention may delay a write but must never fail it, and four
// rows remain at the end.
TEST_F(SessionStoreTest, ConcurrentWritersWaitForEachOtherInsteadOfFailing) {
    DBSessionRespository store(folder);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const Session session("app", std::string(1, 'p').append(std::to_string(t)), "", "");
                if (store.replace(SessionEntity(session, i)) != SQLITE_DONE) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store.findAll().size(), 4u);
}

// An empty file opens as an empty SQLite database, so opening succeeds and each statement then
// fails at prepare with a "no such table" line on stderr.
TEST_F(SessionStoreTest, AFileWithoutTheTableFailsEachStatementWithALine) {
    std::filesystem::create_directories(folder);
    ZELK::TestSupport::writeFile(folder / "session.db", "");
    DBSessionRespository store(folder);
    testing::internal::CaptureStderr();
    EXPECT_NE(store.insert(SessionEntity(Session("1", "p", "", ""), 1)), SQLITE_DONE);
    EXPECT_TRUE(store.findAll().empty());
    EXPECT_FALSE(store.find(Session("1", "p", "", "")).has_value());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to prepare statement: no such table: SessionTable"), std::string::npos) << err;
}

// A directory in the file's place makes opening fail; inserts return a code other than SQLITE_DONE
// and reads return nothing.
TEST_F(SessionStoreTest, AnUnopenableDatabaseIsReportedNotThrown) {
    std::filesystem::create_directories(folder / "session.db");  // a folder in the file's place
    DBSessionRespository store(folder);
    testing::internal::CaptureStderr();
    EXPECT_NE(store.insert(SessionEntity(Session("1", "p", "", ""), 1)), SQLITE_DONE);
    EXPECT_TRUE(store.findAll().empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't open database: "), std::string::npos) << err;
}

}  // namespace
