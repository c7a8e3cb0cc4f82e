#include <gtest/gtest.h>

#include <stdexcept>

#include "DbTestSupport.h"
#include "db/Database.h"
#include "db/SQLite3Error.h"
#include "db/TransactionGuard.h"

TEST(TransactionGuard, commitsOnlyAScopeThatCompletes) {
    TempDir dir;
    std::string path = dir.file("t.db");
    Database db(path, "CREATE TABLE t(a INT);");
    auto count = [&] { return rawValue(path, "SELECT COUNT(*) FROM t"); };

    {  // commit, then a second commit refused
        TransactionGuard guard(db);
        db.exec("INSERT INTO t VALUES(1)");
        guard.commit();
        EXPECT_THROW(guard.commit(), SQLite3Error);
    }
    EXPECT_EQ(count(), "1");

    {  // scope left without a commit
        TransactionGuard guard(db);
        db.exec("INSERT INTO t VALUES(2)");
    }
    EXPECT_EQ(count(), "1");

    // an exception after two inserts leaves neither
    EXPECT_THROW(
        {
            TransactionGuard guard(db);
            db.exec("INSERT INTO t VALUES(3)");
            db.exec("INSERT INTO t VALUES(4)");
            throw std::runtime_error("halfway");
        },
        std::runtime_error);
    EXPECT_EQ(count(), "1");

    {  // manual rollback, then the end of the scope
        TransactionGuard guard(db);
        db.exec("INSERT INTO t VALUES(5)");
        db.rollback();
    }
    EXPECT_EQ(count(), "1");

    // a second guard on the same connection is refused and leaves the first one's work alone
    {
        TransactionGuard outer(db);
        db.exec("INSERT INTO t VALUES(6)");
        try {
            TransactionGuard inner(db);
            FAIL() << "nested BEGIN accepted";
        } catch (const SQLite3Error& error) {
            EXPECT_STREQ(error.what(), "cannot start a transaction within a transaction");
        }
        outer.commit();
    }
    EXPECT_EQ(count(), "2");
}
