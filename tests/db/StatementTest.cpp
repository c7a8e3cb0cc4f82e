/*
 * Exercises Statement and ResultSet against a real SQLite file, then the date helpers on their
 * own. A Statement is prepared from SQL, takes its arguments in the constructor or through bind,
 * and is run by execute or query; query hands back a ResultSet that is read by column name.
 * Reusing a statement follows the cycle bind, execute, reset. Failures are checked by their exact
 * message.
 */
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "db/Database.h"
#include "db/SQLite3Error.h"
#include "db/Statement.h"
#include "db/DateText.h"

namespace {

class StatementTest : public ::testing::Test {
protected:
    // Declared before db because members are destroyed in reverse order: the database closes
    // before its directory object goes.
    TempDir dir;
    // Column x has no declared type, so SQLite stores a value with the type it was bound with.
    // That is what lets typeof(x) show how the binding was done.
    Database db{dir.file("s.db"), "CREATE TABLE v(k INT, x);"};

    // Stores `value` under key k and returns typeof(x) and quote(x) as stored.
    template <typename T>
    std::string stored(int k, const T& value) {
        Statement(db, "INSERT INTO v VALUES(?,?)", k, value).execute();
        // The temporary Statement is destroyed at the end of this line, so the ResultSet must be
        // readable without it.
        ResultSet r = Statement(db, "SELECT typeof(x) || ':' || quote(x) AS q FROM v WHERE k = ?", k).query();
        return r.get<std::string>("q");
    }
};

}  // namespace

TEST_F(StatementTest, bindsEachTypeAsItsSqlValue) {
    // A null pointer becomes SQL NULL, while the empty string further down stays a text value of
    // length zero.
    const char* none = nullptr;
    const char* text = "abc";
    char escSeq[5] = {'3', 'N', 'N', 'P', 'X'};  // not terminated: stops at its size
    EXPECT_EQ(stored(1, none), "null:NULL");
    EXPECT_EQ(stored(2, text), "text:'abc'");
    EXPECT_EQ(stored(3, ""), "text:''");
    // A char is bound as one-letter text, not as its character code.
    EXPECT_EQ(stored(4, 'b'), "text:'b'");
    EXPECT_EQ(stored(5, true), "integer:1");
    EXPECT_EQ(stored(6, static_cast<short>(-5)), "integer:-5");
    EXPECT_EQ(stored(7, static_cast<unsigned short>(65535)), "integer:65535");
    EXPECT_EQ(stored(8, int64_t{1} << 40), "integer:1099511627776");
    // The float is widened to double, and that double differs from 0.1, hence the long digits.
    EXPECT_EQ(stored(9, 0.1f), "real:1.00000001490116119384e-01");
    EXPECT_EQ(stored(10, 0.1), "real:0.1");
    EXPECT_EQ(stored(11, escSeq), "text:'3NNPX'");
    EXPECT_EQ(stored(12, SqlValue{std::string("v")}), "text:'v'");
    EXPECT_EQ(stored(13, SqlValue{}), "null:NULL");
    // Above the int limit of 2147483647; passed through a 32-bit int it would turn into
    // -294967296.
    EXPECT_EQ(stored(14, 4000000000u), "integer:4000000000");
}

TEST_F(StatementTest, copiesTextSoATemporaryMayGo) {
    Statement insert(db, "INSERT INTO v VALUES(1,?)");
    // At 109 characters the text is too long for the usual in-object string buffer, so it lives on
    // the heap and a kept pointer would dangle.
    insert.bind(std::string(100, 'a') + "temporary");  // gone before the step
    std::string other(200, 'z');                       // may take the freed memory
    insert.execute();
    EXPECT_EQ(rawValue(dir.file("s.db"), "SELECT x FROM v"), std::string(100, 'a') + "temporary");
}

TEST_F(StatementTest, refusesAnArgumentCountThatDiffersFromTheQuestionMarks) {
    const std::string expected = "Count of arguments does not equal count of questionmarks";
    Statement three(db, "INSERT INTO v VALUES(?,?+?)");
    EXPECT_EQ(three.parameterCount(), 3);
    // Too few and too many arguments are both refused, and bindAll follows the same rule as bind.
    EXPECT_EQ(sqlErrorOf([&] { three.bind(1, 2); }), expected);
    EXPECT_EQ(sqlErrorOf([&] { three.bind(1, 2, 3, 4); }), expected);
    EXPECT_EQ(sqlErrorOf([&] { three.bindAll({SqlValue{int64_t{1}}}); }), expected);
    // A '?' inside a literal counts too.
    Statement literal(db, "SELECT '?' AS q, ? AS p");
    EXPECT_EQ(literal.parameterCount(), 2);
    EXPECT_EQ(sqlErrorOf([&] { literal.bind(1); }), expected);
}

TEST_F(StatementTest, reportsPrepareAndStepFailures) {
    // No execute is needed here: a bad statement already fails while it is being constructed. The
    // constraint below fails when the row is inserted.
    EXPECT_EQ(sqlErrorOf([&] { Statement(db, "SELECT * FROM missing"); }), "no such table: missing");
    db.exec("CREATE TABLE n(a NOT NULL)");
    EXPECT_EQ(sqlErrorOf([&] { Statement(db, "INSERT INTO n VALUES(?)", static_cast<const char*>(nullptr)).execute(); }),
              "NOT NULL constraint failed: n.a");
}

TEST_F(StatementTest, queryRaisesAStepThatFailsPartWay) {
    // Row 1 gives 5, then abs of the smallest 64-bit integer overflows because its positive value
    // does not fit. If query did not throw, the caller would take a single row for the full
    // result.
    db.exec("INSERT INTO v VALUES(1, 5); INSERT INTO v VALUES(2, -9223372036854775808)");
    Statement overflow(db, "SELECT abs(x) AS a FROM v ORDER BY k");
    EXPECT_EQ(sqlErrorOf([&] { overflow.query(); }), "integer overflow");
}

TEST_F(StatementTest, queryReadsTheFirstStatementOnly) {
    // The second SELECT is ignored without an error, so the result holds the one row with 1.
    ResultSet rows = Statement(db, "SELECT 1 AS a; SELECT 2 AS a").query();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.get<int>("a"), 1);
}

TEST_F(StatementTest, bindExecuteResetCycleAndMove) {
    Statement insert(db, "INSERT INTO v VALUES(?,?)");
    for (int k = 1; k <= 3; ++k)
        insert.bind(k, std::to_string(k * 10)).execute().reset();
    Statement other(db, "SELECT COUNT(*) AS n FROM v");
    other = std::move(insert);  // finalises the target's own statement first
    other.bind(4, "40").execute();
    EXPECT_EQ(rawValue(dir.file("s.db"), "SELECT group_concat(x) FROM v"), "10,20,30,40");
}

TEST_F(StatementTest, resultSetReadsByNameWithStreamRules) {
    db.exec("INSERT INTO v VALUES(1, 'first line\nsecond'); INSERT INTO v VALUES(2, ' 2024-03-05 07:08:09');"
            "INSERT INTO v VALUES(3, '12.5x'); INSERT INTO v VALUES(4, '  Q')");
    // A new result set already stands on its first row, so values are read before next is called.
    // Column x appears twice under one name and can still be read.
    ResultSet r = Statement(db, "SELECT k, x, x AS x FROM v ORDER BY k").query();
    // Text is read up to the line break, and a number read from text without leading digits gives
    // 0.
    EXPECT_EQ(r.get<std::string>("x"), "first line");
    EXPECT_EQ(r.get<int>("x"), 0);
    ASSERT_TRUE(r.next());
    std::tm date = r.get<std::tm>("x");
    // std::tm counts years from 1900 and months from 0, so 2024 is 124 and March is 2. The leading
    // space in the stored text is skipped.
    EXPECT_EQ(date.tm_year, 124);
    EXPECT_EQ(date.tm_mon, 2);
    EXPECT_EQ(date.tm_mday, 5);
    EXPECT_EQ(date.tm_hour, 7);
    EXPECT_EQ(date.tm_min, 8);
    EXPECT_EQ(date.tm_sec, 9);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.get<double>("x"), 12.5);
    // Reading an int stops at the decimal point, and reading a double stops at the 'x'.
    EXPECT_EQ(r.get<int>("x"), 12);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.get<char>("x"), 'Q');
    try {
        r.get<int>("missing");
        FAIL() << "no ColumnNotFound";
    } catch (const ColumnNotFound& error) {
        EXPECT_STREQ(error.what(), "There is no column by name: 'missing' in current resultset");
    }
    EXPECT_FALSE(r.next());
    // Once next has returned false there is no current row, and even an existing column raises
    // ColumnNotFound.
    EXPECT_THROW(r.get<int>("k"), ColumnNotFound);

    ResultSet none = Statement(db, "SELECT k FROM v WHERE k > 100").query();
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.next());
}

TEST(DateText, partialDatesKeepTheFieldsRead) {
    // Parsing stops at the first field it cannot read. The year and month stay, but the hour
    // remains 0 although "10" follows later in the text.
    std::tm t = parseDateTime("2024-03-xx 10:00:00");
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 0);
    EXPECT_EQ(t.tm_hour, 0);
    std::tm empty = parseDateTime("");
    EXPECT_EQ(empty.tm_year, 0);
    EXPECT_EQ(empty.tm_mday, 0);
    EXPECT_EQ(formatDate(parseDateTime("2021-03-07 23:59:59")), "2021-03-07");
    EXPECT_EQ(formatMonth(parseDateTime("2021-03-07 23:59:59")), "2021-03");
    EXPECT_EQ(formatDateTime(parseDateTime("2021-03-07 23:59:59")), "2021-03-07 23:59:59");
}
