/*
 * Runs the SQLite wrapper against real database files, each test in a temporary folder of its own.
 * It covers opening with a start script, error texts, result sets, transactions, moving and file
 * names. Failures are caught as the text of the thrown error, while results are read through the
 * same object or, where the file itself matters, through a separate raw query.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "DbTestSupport.h"
#include "db/Database.h"
#include "db/SQLite3Error.h"
#include "db/Statement.h"

TEST(Database, opensCreatesAndRunsItsScript) {
    TempDir dir;
    std::string path = dir.file("new.db");
    {
        // The inner block closes the database before the file is looked at from outside.
        Database db(path, "CREATE TABLE t(a INT);INSERT INTO t VALUES(1);INSERT INTO t VALUES(2);");
        EXPECT_EQ(db.lastInsertId(), 2);
        EXPECT_EQ(db.lastResult(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(rawValue(path, "SELECT COUNT(*) FROM t"), "2");
}

TEST(Database, refusesToOpenWithTheCodeAndMessage) {
    TempDir dir;
    std::string missing = sqlErrorOf([&] { Database db(dir.file("no/such/folder/x.db")); });
    // rfind with position 0 is a "starts with" test: it pins the wrapper's text and code 14,
    // SQLITE_CANTOPEN, and leaves the rest of SQLite's message open.
    EXPECT_EQ(missing.rfind("Database can't be initialized: \nResult: 14\t", 0), 0u) << missing;

    std::string script = sqlErrorOf([&] { Database db(dir.file("s.db"), "CREATE TABLE t(a);SELEC 1;"); });
    EXPECT_EQ(script, "Database can't be initialized: \nResult: 1\tnear \"SELEC\": syntax error");

    std::string empty = sqlErrorOf([] { Database db(""); });
    EXPECT_EQ(empty.rfind("Database can't be initialized: \nResult: 14\t", 0), 0u) << empty;
}

TEST(Database, execAndQueryReportSqlitesMessage) {
    TempDir dir;
    Database db(dir.file("a.db"), "CREATE TABLE t(a INT, b TEXT);");
    EXPECT_EQ(sqlErrorOf([&] { db.exec(static_cast<const char*>(nullptr)); }), "No sql parameter");
    EXPECT_EQ(sqlErrorOf([&] { db.query(static_cast<const char*>(nullptr)); }), "No sql parameter");
    // Each failure carries its own message, and none leaks (the earlier one is released).
    EXPECT_EQ(sqlErrorOf([&] { db.exec("SELECT * FROM missing"); }), "no such table: missing");
    EXPECT_EQ(sqlErrorOf([&] { db.exec("INSERT INTO t VALUES(1,2,3)"); }), "table t has 2 columns but 3 values were supplied");
    // The first statement succeeds, but the failure of the second makes the whole call throw, so
    // its row isn't returned.
    EXPECT_EQ(sqlErrorOf([&] { db.query("SELECT 1 AS x; SELECT * FROM missing"); }), "no such table: missing");
    EXPECT_NE(db.lastResult(), 0);
    db.exec("INSERT INTO t VALUES(1,'x')");
    // The code describes the latest call, so a success clears the earlier failure.
    EXPECT_EQ(db.lastResult(), 0);
}

TEST(Database, queryCollectsTheRowsOfEveryStatement) {
    TempDir dir;
    Database db(dir.file("a.db"), "CREATE TABLE t(a INT, b TEXT);INSERT INTO t VALUES(1,'one');INSERT INTO t VALUES(2,NULL);");
    // Rows of both statements follow one another in one set, 2 + 1 = 3. It starts on its first
    // row, so a value can be read before any call to next.
    ResultSet rows = db.query("SELECT a, b FROM t ORDER BY a; SELECT 7 AS a, 'seven' AS b");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.get<int>("a"), 1);
    EXPECT_EQ(rows.get<std::string>("b"), "one");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.get<std::string>("b"), "");  // NULL
    EXPECT_EQ(rows.get<int>("b"), 0);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.get<int>("a"), 7);
    EXPECT_FALSE(rows.next());
    // Stepping past the end again is harmless and keeps returning false.
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(rows.isValid());

    // two columns of one name: the first one's value, on both roads
    EXPECT_EQ(db.query("SELECT 1 AS a, 2 AS a").get<int>("a"), 1);
    EXPECT_EQ(Statement(db, "SELECT 1 AS a, 2 AS a").query().get<int>("a"), 1);
}

TEST(Database, transactionsAndMove) {
    TempDir dir;
    Database db(dir.file("a.db"), "CREATE TABLE t(a INT);");
    db.beginTransaction();
    // The refused second begin leaves the first transaction open, so the insert and the commit
    // below still work.
    EXPECT_EQ(sqlErrorOf([&] { db.beginTransaction(); }), "cannot start a transaction within a transaction");
    db.exec("INSERT INTO t VALUES(5)");
    db.endTransaction();
    EXPECT_EQ(sqlErrorOf([&] { db.endTransaction(); }), "cannot commit - no transaction is active");
    EXPECT_EQ(db.lastInsertId(), 1);

    Database moved(std::move(db));
    EXPECT_EQ(moved.lastInsertId(), 1);
    EXPECT_EQ(db.handle(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from holds null
    // With no handle left, the id is reported as -1 and statements throw instead of passing null
    // to SQLite.
    EXPECT_EQ(db.lastInsertId(), -1);
    EXPECT_THROW(db.exec("SELECT 1"), SQLite3Error);
}

TEST(Database, aWindows1250PathIsOpenedUnderItsUtf8Name) {
    TempDir dir;
    Database db(dir.path() + "/Tržby.db", "CREATE TABLE t(a);");
    // The letter ž is the single byte 0x9E in Windows-1250 but the two bytes C5 BE in UTF-8, so
    // the two spellings of the path differ.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + reinterpret_cast<const char*>(u8"/Tržby.db")));
}

// A named pipe that appears beside an open database at the journal's names fails the statement
// at once: SQLite's look for a leftover journal would wait at it for a writer for good. Once
// the pipe is gone the database works again.
TEST(Database, aPipeAtTheJournalsNameFailsTheStatementInsteadOfWaiting) {
    TempDir dir;
    const std::string path = dir.file("p.db");
    Database db(path, "CREATE TABLE t(a INT);INSERT INTO t VALUES(1);");
    for (const char* suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        const std::string pipe = path + suffix;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Runs on another thread so that a statement stuck at the pipe shows up as a timeout after
        // 3 seconds instead of hanging the test.
        auto done = std::async(std::launch::async, [&] { return db.tryExec("INSERT INTO t VALUES(2)"); });
        const bool ended = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        if (!ended) {
            // the statement waits at the pipe: a writer lets it go on, so the test can end
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            // O_NONBLOCK makes the open fail when nobody is reading the pipe, so there may be no
            // descriptor to close.
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(ended);
        EXPECT_NE(done.get(), SQLITE_OK);
        ASSERT_EQ(::unlink(pipe.c_str()), 0);
        EXPECT_EQ(db.tryExec("INSERT INTO t VALUES(3)"), SQLITE_OK);
    }
    // The value 3 goes in once for each of the two suffixes, after the pipe is removed.
    EXPECT_EQ(rawValue(path, "SELECT COUNT(*) FROM t WHERE a = 3"), "2");
}
