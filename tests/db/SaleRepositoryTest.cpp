/*
 * Exercises the sale repository against real SQLite files: opening new and older files, then
 * inserting, updating, marking and deleting sales. Most tests act through a SaleRepository and
 * check the outcome through a separate raw connection, so they see what was really committed.
 * Files of older layouts are prepared with raw SQL before the repository opens them. Failure tests
 * check both the error text and that the rows are as they were before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "DbTestSupport.h"
#include "db/SQLite3Error.h"
#include "db/SaleRepository.h"
#include "platform/Clock.h"

namespace {

// Tables of a file made before any of the added columns existed.
const char* const oldSchema =
    "CREATE TABLE DailySummary(id INTEGER PRIMARY KEY NOT NULL,date DATE NOT NULL DEFAULT (datetime('now','localtime')));"
    "CREATE TABLE Receipt(id INTEGER PRIMARY KEY NOT NULL,summaryId INTEGER NOT NULL DEFAULT 0,date DATE NOT NULL "
    "DEFAULT (datetime('now','localtime')),number INT,amount REAL NOT NULL DEFAULT 0,type CHAR,isParagon BOOL);"
    "CREATE TABLE Tender(receiptId INT NOT NULL,tag BYTE NOT NULL,value REAL NOT NULL);"
    "CREATE TABLE Item(id INTEGER PRIMARY KEY NOT NULL,receiptId INTEGER NOT NULL DEFAULT 0,negativeTypeId INT,"
    "specialRegId INT,amount REAL NOT NULL,vat SHORT NOT NULL,escSeq CHAR(4));"
    "INSERT INTO Receipt(date,number,amount,type,isParagon) VALUES('2020-05-01 10:00:00',12,5.5,'b',0);"
    "INSERT INTO Item(receiptId,amount,vat,escSeq) VALUES(1,5.5,20,'1NNN');";

// A file of a middle version: it has the first six added columns and lacks the last four.
const char* const intermediateSchema =
    "CREATE TABLE Receipt(id INTEGER PRIMARY KEY NOT NULL,summaryId INTEGER NOT NULL DEFAULT 0,date DATE NOT NULL "
    "DEFAULT (datetime('now','localtime')),number INT,amount REAL NOT NULL DEFAULT 0,type CHAR,isParagon BOOL,"
    "rnd REAL DEFAULT 0,transactionId TEXT,okp TEXT);"
    "CREATE TABLE Item(id INTEGER PRIMARY KEY NOT NULL,receiptId INTEGER NOT NULL DEFAULT 0,negativeTypeId INT,"
    "specialRegId INT,amount REAL NOT NULL,vat SHORT NOT NULL,escSeq CHAR(4),name TEXT,quantity REAL,mj TEXT);"
    "INSERT INTO Receipt(date,number,amount,type,isParagon,transactionId) VALUES('2021-06-01 10:00:00',3,7,'b',0,'T-1');";

// Names come in table order, each followed by a comma, so the expected texts end in a comma and
// also fix the order in which columns were added. A table that does not exist gives an empty text,
// not an error.
std::string columnsOf(const std::string& path, const std::string& table) {
    std::string names;
    for (const auto& row : rawRows(path, "SELECT name FROM pragma_table_info('" + table + "')"))
        names += row[0] + ",";
    return names;
}

// The amount has a third decimal, so what is stored (12.35) shows the rounding. It is independent
// of the items and tenders passed in, which need not add up to it.
SaleRecord saleWith(std::vector<SaleItem> items, std::vector<SaleTender> tenders = {}) {
    SaleRecord record;
    record.type = 'b';
    record.amount = 12.345;
    record.items = std::move(items);
    record.tenders = std::move(tenders);
    return record;
}

}  // namespace

using SaleRepositoryTest = SalesDbTest;

TEST_F(SaleRepositoryTest, newFileGetsTablesAndSeedsAndReopeningChangesNothing) {
    { SaleRepository repository(dbPath); }
    // The inner query sorts the names first, because group_concat by itself promises no order.
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)"),
              "DailySummary,Item,NegativeType,Receipt,SpecialReg,Tender");
    auto negatives = rawRows(dbPath, "SELECT id,name FROM NegativeType ORDER BY id");
    ASSERT_EQ(negatives.size(), 5u);
    EXPECT_EQ(negatives[1][1], "Zľava");  // stored as the program's Windows-1250 bytes
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the 'a' of "ava" would join \xBE. Together with the line above, this also pins the encoding
    // in which this source file is compiled.
    EXPECT_EQ(negatives[1][1], "Z\xBE" "ava");
    EXPECT_EQ(negatives[4][1], "Vratné obaly");
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(name) FROM (SELECT name FROM SpecialReg ORDER BY id)"),
              "OOD,PDP,CK,PT,UD,ZP");
    const std::string receiptColumns = columnsOf(dbPath, "Receipt");
    EXPECT_EQ(receiptColumns, "id,chduId,summaryId,date,number,uniqueNumber,uid,okp,transactionId,amount,rnd,type,"
                              "isParagon,errCode,");

    // The stored SQL of tables and indexes changes if a column is added or an index is made anew,
    // so equal texts show that the second opening left the schema alone. The two counts below show
    // that the seeds were not inserted twice.
    const std::string before = rawValue(dbPath, "SELECT group_concat(sql) FROM sqlite_master");
    { SaleRepository again(dbPath); }
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(sql) FROM sqlite_master"), before);
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM NegativeType"), "5");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM SpecialReg"), "6");
}

// The columns the file lacked are expected after its own ones, in the order they are added. The
// old receipt has no errCode of its own and must read as 1, the value of a confirmed sale, with
// the filler unique number. The new sale gets id 2 because the old file already holds receipt 1.
TEST_F(SaleRepositoryTest, oldFileGainsEveryColumnAndItsSalesReadConfirmed) {
    rawExec(dbPath, oldSchema);
    SaleRepository repository(dbPath);
    EXPECT_EQ(columnsOf(dbPath, "Receipt"), "id,summaryId,date,number,amount,type,isParagon,rnd,transactionId,okp,uid,"
                                            "errCode,uniqueNumber,chduId,");
    EXPECT_EQ(columnsOf(dbPath, "Item"), "id,receiptId,negativeTypeId,specialRegId,amount,vat,escSeq,name,quantity,mj,");
    auto old = rawRows(dbPath, "SELECT errCode,uniqueNumber,rnd,uid,okp,chduId FROM Receipt WHERE id = 1");
    EXPECT_EQ(old[0], (std::vector<std::string>{"1", "20210100000", "0.0", "NULL", "NULL", "NULL"}));
    // and new sales go in
    EXPECT_EQ(repository.insertSale("CHDU", saleWith({makeItem("1NNN", 1, 20)})), 2);
}

TEST_F(SaleRepositoryTest, intermediateFileGainsTheLaterColumnsToo) {
    rawExec(dbPath, intermediateSchema);
    SaleRepository repository(dbPath);
    EXPECT_EQ(columnsOf(dbPath, "Receipt"), "id,summaryId,date,number,amount,type,isParagon,rnd,transactionId,okp,uid,"
                                            "errCode,uniqueNumber,chduId,");
    // has a transaction id, so the data fix leaves its unique number empty
    EXPECT_EQ(rawRows(dbPath, "SELECT errCode,uniqueNumber FROM Receipt WHERE id = 1")[0],
              (std::vector<std::string>{"1", ""}));
    // The uid and unique number go into columns this file did not have, so this also shows that
    // inserts and updates work on the migrated table.
    int id = repository.insertSale(nullptr, saleWith({makeItem("3NNP", 2, 20)}));
    SaleUpdate update;
    update.id = id;
    update.uid = "O-1234567890";
    update.uniqueNumber = "20240300042";
    update.errCode = 1;
    repository.updateSale(update);
    // The receipt number is read from the unique number after its first six characters:
    // "20240300042" leaves "00042", which is 42.
    EXPECT_EQ(rawValue(dbPath, "SELECT number FROM Receipt WHERE id = " + std::to_string(id)), "42");
}

// A table lacking a column that no migration adds opens; only the indexes over that column are left out.
TEST_F(SaleRepositoryTest, aFileWithoutAColumnOfAnIndexOpensWithoutThatIndex) {
    std::string schema = oldSchema;
    // 37 and 17 are the lengths of the searched texts including their commas, so each column
    // definition is cut out whole. The INSERT statements in the old schema name neither column and
    // therefore still run. A change to either definition in oldSchema must be matched here.
    schema.replace(schema.find("summaryId INTEGER NOT NULL DEFAULT 0,"), 37, "");
    schema.replace(schema.find("specialRegId INT,"), 17, "");
    rawExec(dbPath, schema);
    ASSERT_EQ(columnsOf(dbPath, "Receipt").find("summaryId"), std::string::npos);
    SaleRepository repository(dbPath);
    // Indexes that SQLite makes by itself for UNIQUE constraints have no SQL text, so the
    // condition leaves just the ones created by a statement.
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                               "sql IS NOT NULL ORDER BY name)"),
              "ItemByReceipt,ItemWithNegative,ReceiptByDate,ReceiptByUid,ReceiptByUniqueNumber,"
              "ReceiptWithoutUniqueNumber,TenderByReceipt");
    EXPECT_EQ(rawValue(dbPath, "SELECT uniqueNumber FROM Receipt WHERE id = 1"), "20210100000");
    // The one sale in the file counts as confirmed after the migration, so there is none to
    // report.
    EXPECT_EQ(repository.lastUnconfirmedSaleId(), 0);
}

// The fix of old sales without a unique number looks at those sales alone, not at every sale.
TEST_F(SaleRepositoryTest, theUniqueNumberFixReadsOnlyTheSalesWithoutANumber) {
    rawExec(dbPath, oldSchema);
    { SaleRepository repository(dbPath); }
    // EXPLAIN QUERY PLAN describes the statement without running it. The detail text is the last
    // column of its row, hence back(). One row that searches an index means no full scan; the
    // wording comes from SQLite itself, so another library release may phrase it differently.
    const auto plan = rawRows(dbPath,
                              "EXPLAIN QUERY PLAN UPDATE Receipt set uniqueNumber='20210100000' WHERE "
                              "(IFNULL(transactionId,'') = '') AND (IFNULL(uniqueNumber,'') = '') AND (errCode = 1)");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].back(), "SEARCH Receipt USING INDEX ReceiptWithoutUniqueNumber (errCode=?)");
    // a sale confirmed without a number later is fixed at the next opening too
    rawExec(dbPath, "INSERT INTO Receipt(date,number,amount,type,isParagon,errCode,uniqueNumber) "
                    "VALUES('2024-05-01 10:00:00',3,1,'b',0,1,'')");
    { SaleRepository repository(dbPath); }
    // Receipt 2 was inserted after the first opening, so the number it has now can only come from
    // the second one. The fix therefore has to run at each opening, not just when columns are
    // added.
    EXPECT_EQ(rawValue(dbPath, "SELECT uniqueNumber FROM Receipt WHERE id = 2"), "20210100000");
}

TEST_F(SaleRepositoryTest, aMigrationFailingForAnotherReasonFailsTheOpening) {
    // A view cannot gain a column: that error is not "duplicate column name".
    rawExec(dbPath, "CREATE TABLE Base(id INTEGER PRIMARY KEY); CREATE VIEW Receipt AS SELECT id FROM Base;");
    try {
        SaleRepository repository(dbPath);
        FAIL() << "opened";
    } catch (const SQLite3Error& error) {
        EXPECT_STREQ(error.what(), "Cannot add a column to a view");
    }
    // nothing of the failed opening stays
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM NegativeType"), "0");
}

// Id 2 would otherwise be seeded as "Zľava". The row already there wins, and the other four seeds
// are still added around it, which gives five rows.
TEST_F(SaleRepositoryTest, seedsKeepARowWhoseIdExists) {
    rawExec(dbPath, "CREATE TABLE NegativeType(id INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL DEFAULT 'EMPTY',"
                    "UNIQUE(id,name)); INSERT INTO NegativeType VALUES(2,'Own name');");
    SaleRepository repository(dbPath);
    EXPECT_EQ(rawValue(dbPath, "SELECT name FROM NegativeType WHERE id = 2"), "Own name");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM NegativeType"), "5");
}

TEST_F(SaleRepositoryTest, insertStoresTheReceiptTendersAndItems) {
    SaleRepository repository(dbPath);
    // A sale with no items, no tenders and no device id shows the values a receipt starts with:
    // errCode -999 and an empty unique number, but a null uid.
    SaleRecord bare;
    bare.type = 'V';
    bare.amount = 1.005;
    EXPECT_EQ(repository.insertSale(nullptr, bare), 1);
    // quote() keeps the two kinds of nothing apart: SQL NULL reads as NULL, an empty text as two
    // quote marks.
    EXPECT_EQ(rawRows(dbPath, "SELECT quote(chduId),type,amount,isParagon,number,quote(uniqueNumber),errCode,summaryId,"
                              "rnd,quote(uid) FROM Receipt")[0],
              (std::vector<std::string>{"NULL", "V", "1.01", "0", "0", "''", "-999", "0", "0.0", "NULL"}));
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Tender"), "0");

    SaleRecord sale = saleWith({makeItem("1NNN", 0.285, 20, "Rožok")}, {{1, 0}, {3, 0.01}, {16, 0.1}});
    sale.isParagon = true;
    EXPECT_EQ(repository.insertSale("CHDU-7", sale), 2);
    EXPECT_EQ(rawRows(dbPath, "SELECT chduId,amount,isParagon FROM Receipt WHERE id = 2")[0],
              (std::vector<std::string>{"CHDU-7", "12.35", "1"}));
    // a zero tender is not stored; values are stored unrounded, as doubles
    EXPECT_EQ(rawRows(dbPath, "SELECT tag, quote(value) FROM Tender WHERE receiptId = 2 ORDER BY tag"),
              (std::vector<std::vector<std::string>>{{"3", "0.01"}, {"16", "0.1"}}));
    // The item amount 0.285 is rounded to 0.29, unlike the tender values above. Row 0 is the
    // single item in the file, as the first sale had none.
    EXPECT_EQ(rawRows(dbPath, "SELECT receiptId,escSeq,amount,vat,name,mj,quantity FROM Item")[0],
              (std::vector<std::string>{"2", "1NNN", "0.29", "20", "Rožok", "ks", "1.0"}));
}

// The module prints each control byte or NUL of an item name as a space; the name is stored so.
// Other bytes stay as received.
TEST_F(SaleRepositoryTest, itemNamesAreStoredAsTheModulePrintedThem) {
    // Names are compared as hex, since a byte that fails to be replaced would be hard to see in
    // text, and a NUL would cut it short. The first name is built with an explicit length of 3 for
    // the same reason: from a plain literal it would end after "A".
    SaleRepository repository(dbPath);
    const struct {
        std::string name;
        const char* storedHex;
    } cases[] = {
        {std::string("A\0B", 3), "412042"},
        {"\x01\t\r\n\x1F", "2020202020"},
        {"\x1B" "e", "2065"},
        {"\x7F\"\xA7> ~", "7F22A73E207E"},
    };
    // In the last case 7F stays as it is: the replacement covers the bytes below 20 and not DEL.
    // The quote mark and the byte A7 are kept too.
    for (const auto& c : cases) {
        const int id = repository.insertSale(nullptr, saleWith({makeItem("1NNN", 1, 20, c.name)}));
        EXPECT_EQ(rawValue(dbPath, "SELECT hex(name) FROM Item WHERE receiptId = " + std::to_string(id)), c.storedHex)
            << c.storedHex;
    }
}

// As doubles, 1.005 and 0.285 lie slightly below the half cent, and multiplying by 100 leaves them
// below 100.5 and 28.5. Rounding that product would store 1 and 0.28, so the expected 1.01 and
// 0.29 need a rounding that follows the decimal value. Amounts that already are whole cents, such
// as -12.5 and 167772.17, must come back unchanged.
TEST_F(SaleRepositoryTest, amountsAreRoundedToWholeCents) {
    SaleRepository repository(dbPath);
    const struct {
        double in;
        const char* stored;
    } cases[] = {{12.345, "12.35"}, {1.005, "1.01"}, {0.285, "0.29"}, {1234567.891, "1234567.89"}, {-12.5, "-12.5"},
                 {167772.17, "167772.17"}};
    // The same input goes into the receipt and its item, so both columns have to follow one
    // rounding rule.
    for (const auto& c : cases) {
        SaleRecord record;
        record.type = 'b';
        record.amount = c.in;
        record.items = {makeItem("1NNN", c.in, 20)};
        int id = repository.insertSale(nullptr, record);
        std::string where = " WHERE id = " + std::to_string(id);
        EXPECT_EQ(rawValue(dbPath, "SELECT quote(amount) FROM Receipt" + where), c.stored) << c.in;
        EXPECT_EQ(rawValue(dbPath, "SELECT quote(amount) FROM Item WHERE receiptId = " + std::to_string(id)), c.stored)
            << c.in;
    }
}

// Codes beginning with 4, 5 or 6 take the negative type from their second letter, A to D giving 1
// to 4, while 8 gives 5 whatever follows. Codes beginning with 3 or 6 take the regulation from
// their fourth letter. So "6ANK" has both: A gives negative type 1 and K regulation 3. "3N" has no
// fourth letter and falls to regulation 1; "4E" and "7B" match nothing and store NULL.
TEST_F(SaleRepositoryTest, itemsAreClassifiedByTheirSequenceCode) {
    SaleRepository repository(dbPath);
    const struct {
        const char* escSeq;
        const char* negative;
        const char* regulation;
    } cases[] = {
        {"8", "5", "NULL"},       {"8ANN", "5", "NULL"},  {"4A", "1", "NULL"},    {"5D", "4", "NULL"},
        {"4BNN", "2", "NULL"},    {"5CNN", "3", "NULL"},  {"4E", "NULL", "NULL"}, {"7B", "NULL", "NULL"},
        {"3NNP", "NULL", "2"},    {"3NNC", "NULL", "1"},  {"3NNK", "NULL", "3"},  {"3NNT", "NULL", "4"},
        {"3NNU", "NULL", "5"},    {"3NNZ", "NULL", "6"},  {"3N", "NULL", "1"},    {"6ANK", "1", "3"},
        {"6DNZ", "4", "6"},       {"1NNN", "NULL", "NULL"}, {"3NNPX", "NULL", "2"},
    };
    // All codes go into one receipt, and the rows are read back by id, so row i belongs to case i.
    SaleRecord record;
    record.type = 'b';
    for (const auto& c : cases)
        record.items.push_back(makeItem(c.escSeq, 1, 20));
    int id = repository.insertSale(nullptr, record);
    auto rows = rawRows(dbPath, "SELECT escSeq, quote(negativeTypeId), quote(specialRegId) FROM Item WHERE receiptId = " +
                                    std::to_string(id) + " ORDER BY id");
    // The assertion stops the test on a missing row, because the loop below uses one index for
    // both lists.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], cases[i].negative) << cases[i].escSeq;
        EXPECT_EQ(rows[i][2], cases[i].regulation) << cases[i].escSeq;
    }
    EXPECT_EQ(rows.back()[0], "3NNP");  // longer codes keep their first four characters
}

// The second item is refused after the receipt, and with it a valid item and a tender, were handed
// over in the same call. All of them have to go, or a sale would remain without part of its goods.
TEST_F(SaleRepositoryTest, anInsertFailingAtAnItemLeavesNothing) {
    SaleRepository repository(dbPath);
    // The trigger is made through another connection; the repository's open connection notices the
    // changed schema when it next runs a statement.
    rawExec(dbPath, "CREATE TRIGGER refuse BEFORE INSERT ON Item WHEN NEW.name = 'bad' "
                    "BEGIN SELECT RAISE(ABORT, 'item refused'); END;");
    SaleRecord record = saleWith({makeItem("1NNN", 1, 20), makeItem("1NNN", 2, 20, "bad")}, {{1, 3}});
    try {
        repository.insertSale("C", record);
        FAIL() << "stored";
    } catch (const SQLite3Error& error) {
        EXPECT_STREQ(error.what(), "item refused");
    }
    EXPECT_EQ(rawValue(dbPath, "SELECT (SELECT COUNT(*) FROM Receipt)+(SELECT COUNT(*) FROM Tender)+(SELECT COUNT(*) FROM Item)"),
              "0");
    // the connection is usable afterwards
    record.items.pop_back();
    // With the refused item removed the trigger stays quiet. Id 1 shows that the failed attempt
    // left no receipt behind, as a new id follows the highest one present.
    EXPECT_EQ(repository.insertSale("C", record), 1);
}

TEST_F(SaleRepositoryTest, updateWritesTheRegistrationResult) {
    SaleRepository repository(dbPath);
    int id = repository.insertSale("C", saleWith({}));
    // The fixed clock must exist before the update, which takes the stored date from the current
    // time. 09:20:30 UTC becomes 10:20:30 in the fixture's zone.
    platform::FixedClock clock(std::time_t{1709630430});  // 2024-03-05 10:20:30 in Bratislava
    SaleUpdate update;
    update.id = id;
    update.uid = "O-ABCDEFGHIJ";
    update.uniqueNumber = "20240300042";
    update.okp = "OKP";
    update.transactionId = "TX";
    update.errCode = 1;
    update.rnd = 0.005;
    update.amount = 1234567.891;
    repository.updateSale(update);
    // The update rounds like the insert does: 1234567.891 becomes 1234567.89 and the rnd value
    // 0.005 becomes 0.01. The number 42 is derived from the unique number and is not a field set
    // here.
    EXPECT_EQ(rawRows(dbPath, "SELECT uid,uniqueNumber,number,errCode,okp,transactionId,date,amount,rnd FROM Receipt")[0],
              (std::vector<std::string>{"O-ABCDEFGHIJ", "20240300042", "42", "1", "OKP", "TX", "2024-03-05 10:20:30",
                                        "1234567.89", "0.01"}));
    // repeating the correction on the same row is accepted
    repository.updateSale(update);

    // "123" is too short to have a part after the sixth character; the stored receipt number is
    // then 1.
    update.uniqueNumber = "123";
    repository.updateSale(update);
    EXPECT_EQ(rawValue(dbPath, "SELECT number FROM Receipt"), "1");

    update.id = 99;  // no such row: nothing changes, nothing reported
    update.uid = "short";
    repository.updateSale(update);
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt WHERE uid = 'short'"), "0");
}

// The uid has 12 characters, so it is looked up among the other sales before the update is
// accepted. The same uid on the sale's own row is no conflict, which is what allows a correction
// to be repeated.
TEST_F(SaleRepositoryTest, updateRefusesAUidThatAnotherSaleHolds) {
    SaleRepository repository(dbPath);
    int first = repository.insertSale("C", saleWith({}));
    int second = repository.insertSale("C", saleWith({}));
    SaleUpdate update;
    update.id = first;
    update.uid = "O-ABCDEFGHIJ";
    update.errCode = 1;
    repository.updateSale(update);

    update.id = second;
    update.okp = "changed";
    try {
        repository.updateSale(update);
        FAIL() << "accepted";
    } catch (const UniqueUidError& error) {
        EXPECT_STREQ(error.what(), "uid unique constraint violated: O-ABCDEFGHIJ");
    }
    // The refusal covers the whole update: okp was changed in the same call and must still be
    // null.
    EXPECT_EQ(rawValue(dbPath, "SELECT quote(okp) FROM Receipt WHERE id = " + std::to_string(second)), "NULL");

    // a uid shorter than 11 characters is never looked up
    update.id = first;
    // Ten characters, one below the limit, so both sales may hold the same text.
    update.uid = "0123456789";
    repository.updateSale(update);
    update.id = second;
    repository.updateSale(update);
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt WHERE uid = '0123456789'"), "2");
}

// The part after the sixth character is parsed as a number. "ABCDE" has no digits and is refused,
// and okp, set in the same call, must not reach the row.
TEST_F(SaleRepositoryTest, updateRefusesAUniqueNumberNotEndingInANumber) {
    SaleRepository repository(dbPath);
    int id = repository.insertSale("C", saleWith({}));
    SaleUpdate update;
    update.id = id;
    update.uniqueNumber = "202403ABCDE";
    update.okp = "x";
    try {
        repository.updateSale(update);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "invalid stol argument");
    }
    EXPECT_EQ(rawValue(dbPath, "SELECT quote(okp) FROM Receipt"), "NULL");
    // The part read here is " -12x", which gives -12.
    update.uniqueNumber = "202403 -12x";  // blanks, a sign, and a stop at the first non-digit
    repository.updateSale(update);
    EXPECT_EQ(rawValue(dbPath, "SELECT number FROM Receipt"), "-12");
}

TEST_F(SaleRepositoryTest, aCommitThatFailsIsReportedAndLeavesNothing) {
    SaleRepository repository(dbPath, std::chrono::milliseconds(100));  // the lock is waited for this long
    // The sale is confirmed first because a day close with nothing confirmed writes nothing, and
    // so would never meet the lock.
    int confirmed = repository.insertSale("C", saleWith({makeItem("1NNN", 1, 20)}, {{1, 1}}));
    SaleUpdate confirm;
    confirm.id = confirmed;
    confirm.uniqueNumber = "20240300001";
    confirm.errCode = 1;
    repository.updateSale(confirm);
    // every row of the file, as one text
    auto snapshot = [&] {
        // Each value passes through quote() because joining a null makes the whole text null, and
        // group_concat leaves nulls out: a receipt with a null okp would vanish from the snapshot.
        // Each write below would show here: ids for the insert and the delete, okp for the update,
        // summaryId and DailySummary for the day close.
        return rawValue(dbPath, "SELECT group_concat(x, '|') FROM (SELECT quote(id)||quote(summaryId)||quote(okp) AS x "
                                "FROM Receipt UNION ALL SELECT quote(receiptId) FROM Item UNION ALL SELECT "
                                "quote(receiptId) FROM Tender UNION ALL SELECT quote(id) FROM DailySummary)");
    };
    const std::string before = snapshot();

    SaleUpdate correction = confirm;
    correction.okp = "changed";
    const struct {
        const char* operation;
        std::function<void()> action;
    } writes[] = {
        {"insertSale", [&] { repository.insertSale("C", saleWith({makeItem("1NNN", 2, 20)}, {{1, 2}})); }},
        {"updateSale", [&] { repository.updateSale(correction); }},
        {"deleteSale", [&] { repository.deleteSale(confirmed); }},
        {"day close", [&] { repository.readSaleSummary("C", SummaryKind::Daily, Interval()); }},
    };
    // The writes run one after another on the same connection and file, so a write that left
    // something behind would also upset the comparison for those after it.
    for (const auto& write : writes) {
        SCOPED_TRACE(write.operation);
        {
            // The inner block ends the reader before the checks, so that they run on an unlocked
            // file.
            ReadLock reader(dbPath);  // the commit cannot get the file
            EXPECT_EQ(sqlErrorOf(write.action), "database is locked");
        }
        // rolled back: the connection's next transaction commits nothing of it
        EXPECT_EQ(repository.lastUnconfirmedSaleId(), 0);
        EXPECT_EQ(snapshot(), before);
    }
}

// Here -998 is the mark and -999 the errCode an insert gives by default. A change names both the
// old and the new code and takes effect only if the row still has the old one, so the second
// identical call returns false. After it, receipt "sent" no longer has the mark and survives the
// deletion, which removes and reports one sale.
TEST_F(SaleRepositoryTest, aMarkedSaleIsChangedOrDeletedWithItsItemsAndTendersOnlyByItsMark) {
    SaleRepository repository(dbPath);
    const SaleRecord sale = saleWith({makeItem("1NNN", 1, 20)}, {{1, 1}});
    const int kept = repository.insertSale(nullptr, sale);  // -999
    const int sent = repository.insertSale(nullptr, sale, -998);
    const int unsent = repository.insertSale(nullptr, sale, -998);
    EXPECT_TRUE(repository.changeErrCode(sent, -998, -999));
    EXPECT_FALSE(repository.changeErrCode(sent, -998, -999));  // no longer marked
    EXPECT_FALSE(repository.changeErrCode(kept, -998, -999));
    EXPECT_EQ(repository.deleteSalesWithErrCode(-998), 1);
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(id) FROM Receipt"), std::to_string(kept) + "," + std::to_string(sent));
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Item WHERE receiptId = " + std::to_string(unsent)), "0");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Tender WHERE receiptId = " + std::to_string(unsent)), "0");
    // Two sales with one item and one tender each remain. The totals catch a deletion that took
    // rows of the sales it should keep.
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Item"), "2");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Tender"), "2");
}
