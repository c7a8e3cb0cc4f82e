/*
 * Keeps sales with their tenders and items in SQLite and reads them back as plain values. The
 * constructor prepares the file in a fixed order: tables, missing columns, indexes, then the
 * lookup rows that items refer to. A sale is first inserted without a number, and its row id then
 * serves to correct it, change its error code or delete it. The methods that change data do so
 * under a write guard and commit after their last statement. Results are copied out of SQLite, so
 * they stay usable after the commit.
 */
#include "db/SaleRepository.h"

#include <algorithm>
#include <iomanip>
#include <vector>
#include <locale>
#include <sstream>

#include <sqlite3.h>

#include "common/LocalTime.h"
#include "common/Money.h"
#include "db/DateText.h"
#include "db/NumberText.h"
#include "db/SQLite3Error.h"
#include "db/Statement.h"
#include "db/TransactionGuard.h"

namespace {

// IF NOT EXISTS leaves a present table as it is, so a column added here reaches existing files
// only when a migration adds it too.
const char* const schemaScript =
    "CREATE TABLE IF NOT EXISTS DailySummary(id INTEGER PRIMARY KEY NOT NULL,date DATE NOT NULL DEFAULT "
    "(datetime('now','localtime')));"
    "CREATE TABLE IF NOT EXISTS Receipt(id INTEGER PRIMARY KEY NOT NULL,chduId TEXT DEFAULT NULL,summaryId "
    "INTEGER NOT NULL DEFAULT 0,date DATE NOT NULL DEFAULT (datetime('now','localtime')),number INT,"
    "uniqueNumber TEXT,uid TEXT DEFAULT NULL,okp TEXT DEFAULT NULL,transactionId TEXT DEFAULT NULL,amount "
    "REAL NOT NULL DEFAULT 0,rnd REAL NOT NULL DEFAULT 0,type CHAR,isParagon BOOL,errCode INT DEFAULT -999,"
    "FOREIGN KEY(summaryId) REFERENCES DailySummary(id));"
    "CREATE TABLE IF NOT EXISTS Tender(receiptId INT NOT NULL,tag BYTE NOT NULL,value REAL NOT NULL,"
    "FOREIGN KEY(receiptId) REFERENCES Receipt(id));"
    "CREATE TABLE IF NOT EXISTS SpecialReg(id INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL DEFAULT "
    "'EMPTY',UNIQUE(id,name));"
    "CREATE TABLE IF NOT EXISTS NegativeType(id INTEGER PRIMARY KEY NOT NULL,name TEXT NOT NULL DEFAULT "
    "'EMPTY',UNIQUE(id,name));"
    "CREATE TABLE IF NOT EXISTS Item(id INTEGER PRIMARY KEY NOT NULL,receiptId INTEGER NOT NULL DEFAULT 0,"
    "negativeTypeId INT,specialRegId INT,name TEXT,amount REAL NOT NULL,quantity REAL,vat SHORT NOT NULL,"
    "mj TEXT,escSeq CHAR(4),FOREIGN KEY(receiptId) REFERENCES Receipt(id),FOREIGN KEY(negativeTypeId) "
    "REFERENCES NegativeType(id),FOREIGN KEY(specialRegId) REFERENCES SpecialReg(id));";

// Columns that files of older versions lack, in the order the versions added them.
const char* const migrations[] = {
    "ALTER TABLE Receipt ADD COLUMN rnd REAL DEFAULT 0",
    "ALTER TABLE Receipt ADD COLUMN transactionId TEXT",
    "ALTER TABLE Receipt ADD COLUMN okp TEXT",
    "ALTER TABLE Item ADD COLUMN name TEXT",
    "ALTER TABLE Item ADD COLUMN quantity REAL",
    "ALTER TABLE Item ADD COLUMN mj TEXT",
    "ALTER TABLE Receipt ADD COLUMN uid TEXT",
    "ALTER TABLE Receipt ADD COLUMN errCode INT DEFAULT 1",
    "ALTER TABLE Receipt ADD COLUMN uniqueNumber TEXT DEFAULT ''",
    "ALTER TABLE Receipt ADD COLUMN chduId TEXT DEFAULT NULL",
};

// Confirmed sales of old versions had no unique number; the summaries need one. The condition
// holds the term of the partial index ReceiptWithoutUniqueNumber, so only the few receipts without
// a number are visited, not every receipt of the file at each opening.
const char* const uniqueNumberFix =
    "UPDATE Receipt set uniqueNumber='20210100000' WHERE (IFNULL(transactionId,'') = '') AND "
    "(IFNULL(uniqueNumber,'') = '') AND (errCode = 1)";

// Indexes for the look-ups of every receipt (uid, deletes) and for the summaries, whose joins would
// otherwise scan every item of the file; the item indexes hold what the summaries read of an item,
// and the two partial ones only the few negative and special-regime items. A file whose table
// lacks a column that no migration adds goes without the indexes over that column.
struct Index {
    // Looked up by hasColumns(), so it must be the table that `sql` names.
    const char* table;
    // This includes a column used only in the index's WHERE term, such as uniqueNumber in
    // ReceiptWithoutUniqueNumber.
    std::vector<const char*> columns;  // every column the index reads
    const char* sql;
};

// SQLite compares only the name for IF NOT EXISTS: a changed definition under an old name would
// not reach files that already have that index.
const Index indexes[] = {
    {"Item", {"receiptId", "vat", "amount"}, "CREATE INDEX IF NOT EXISTS ItemByReceipt ON Item(receiptId,vat,amount)"},
    {"Item", {"receiptId", "negativeTypeId", "amount"},
     "CREATE INDEX IF NOT EXISTS ItemWithNegative ON Item(receiptId,negativeTypeId,amount) WHERE negativeTypeId IS NOT NULL"},
    {"Item", {"receiptId", "specialRegId", "amount"},
     "CREATE INDEX IF NOT EXISTS ItemWithRegulation ON Item(receiptId,specialRegId,amount) WHERE specialRegId IS NOT NULL"},
    {"Tender", {"receiptId"}, "CREATE INDEX IF NOT EXISTS TenderByReceipt ON Tender(receiptId)"},
    {"Receipt", {"summaryId"}, "CREATE INDEX IF NOT EXISTS ReceiptBySummary ON Receipt(summaryId)"},
    {"Receipt", {"date"}, "CREATE INDEX IF NOT EXISTS ReceiptByDate ON Receipt(date)"},
    {"Receipt", {"uniqueNumber"}, "CREATE INDEX IF NOT EXISTS ReceiptByUniqueNumber ON Receipt(uniqueNumber)"},
    {"Receipt", {"uid"}, "CREATE INDEX IF NOT EXISTS ReceiptByUid ON Receipt(uid)"},
    {"Receipt", {"errCode", "uniqueNumber"},
     "CREATE INDEX IF NOT EXISTS ReceiptWithoutUniqueNumber ON Receipt(errCode) WHERE IFNULL(uniqueNumber,'') = ''"},
};

bool hasColumns(Database& database, const Index& index) {
    for (const char* column : index.columns) {
        ResultSet found =
            Statement(database, "SELECT COUNT(*) AS n FROM pragma_table_info(?) WHERE name = ?", index.table, column)
                .query();
        if (found.get<int>("n") == 0)
            return false;
    }
    return true;
}

struct Seed {
    int id;
    const char* name;
};

// The ids are what negativeKind() returns and Item.negativeTypeId stores, so the two lists must
// change together. A new name under an existing id does not reach files already seeded, as the
// insert ignores a present id.
const Seed negativeTypes[] = {
    {1, "Vrátenie tovaru"}, {2, "Zľava"}, {3, "Odpočítaná záloha"}, {4, "Výmenný poukaz"}, {5, "Vratné obaly"},
};

// These ids pair with specialRegulation() and Item.specialRegId in the same way.
const Seed specialRegulations[] = {
    {1, "OOD"}, {2, "PDP"}, {3, "CK"}, {4, "PT"}, {5, "UD"}, {6, "ZP"},
};

// Handles the rows from `first` up to but not including `last` with one prepared statement; SQLite
// takes new bindings only after the reset.
void seed(Database& database, const char* sql, const Seed* first, const Seed* last) {
    Statement statement(database, sql);
    for (const Seed* row = first; row != last; ++row)
        statement.bind(row->id, std::string(row->name)).execute().reset();
}

// NegativeType id of an item by its sequence code, 0 for none.
int negativeKind(const char* escSeq) {
    char c0 = escSeq[0];
    // A leading '8' decides alone; after '4', '5' or '6' the second character does, so "4B" gives
    // 2 and "4X" gives 0.
    if (c0 == '8')
        return 5;
    if (c0 != '4' && c0 != '5' && c0 != '6')
        return 0;
    switch (escSeq[1]) {
        case 'A': return 1;
        case 'B': return 2;
        case 'C': return 3;
        case 'D': return 4;
        default: return 0;
    }
}

// SpecialReg id of an item by its sequence code, 0 for none.
int specialRegulation(const char* escSeq) {
    // '6' is accepted here and in negativeKind(), so one item can get both ids: "6ANP" is negative
    // kind 1 and regulation 2.
    if (escSeq[0] != '3' && escSeq[0] != '6')
        return 0;
    // escSeq is zero-terminated within its five chars, so a short code ends before index 3
    char c3 = escSeq[1] && escSeq[2] ? escSeq[3] : '\0';
    // A missing or unlisted fourth character means 1: "3NN" gives 1, while "3NNP" gives 2.
    switch (c3) {
        case 'K': return 3;
        case 'P': return 2;
        case 'T': return 4;
        case 'U': return 5;
        case 'Z': return 6;
        default: return 1;
    }
}

// Puts months on one scale across years: December 2020 is 24251 and January 2021 is 24252.
int monthIndex(const std::tm& date) { return (date.tm_year + 1900) * 12 + date.tm_mon; }

}  // namespace

// Derives from std::invalid_argument, so a handler for SQLite3Error does not catch it.
UniqueUidError::UniqueUidError(const std::string& uid)
    : std::invalid_argument("uid unique constraint violated: " + uid) {}

// Number 42 in March 2021 gives "20210300042". Padding to five digits makes up the 11 characters
// for numbers to 99999, and updateSale() reads the number back from those last five. The classic
// locale keeps digit grouping out.
std::string makeUniqueNumber(const std::tm& date, int number) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&date, "%Y%m") << std::setfill('0') << std::setw(5) << number;
    return out.str();
}

SaleRepository::SaleRepository(const std::string& path, std::chrono::milliseconds busyTimeout)
    : database_(path, schemaScript, busyTimeout) {
    // The schema script has already run while database_ was constructed; this transaction covers
    // the steps from the migrations on.
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    // Each migration on its own: a file of any version gains exactly the columns it lacks.
    for (const char* migration : migrations) {
        try {
            database_.exec(migration);
        } catch (const SQLite3Error& error) {
            // SQLite reports an existing column with its general error code, so only the message
            // tells it apart. Any other failure ends the construction.
            if (std::string(error.what()).find("duplicate column name") == std::string::npos)
                throw;
        }
    }
    // After the migrations: an index may read a column that one of them adds.
    for (const Index& index : indexes)
        if (hasColumns(database_, index))
            database_.exec(index.sql);
    // Rows that gain errCode through its migration read its default 1, and so count as confirmed
    // here. The fix therefore has to follow the migrations.
    try {
        database_.exec(uniqueNumberFix);
    } catch (const SQLite3Error&) {
        // a data fix that cannot run leaves the rows as they were
    }
    // OR IGNORE makes the seeding repeatable: at a later opening the rows already present stay
    // untouched.
    seed(database_, "INSERT OR IGNORE INTO NegativeType VALUES(?,?)", std::begin(negativeTypes),
         std::end(negativeTypes));
    seed(database_, "INSERT OR IGNORE INTO SpecialReg VALUES(?,?)", std::begin(specialRegulations),
         std::end(specialRegulations));
    guard.commit();
}

namespace {

// The item name as the fiscal module got it: a control byte or NUL was sent as a space.
std::string printedName(std::string name) {
    // The cast matters where char is signed: bytes from 0x80 up, such as accented letters, would
    // be negative and would be replaced as well.
    std::replace_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return name;
}

}  // namespace

// Returns the new Receipt row id, which updateSale() and deleteSale() take. The row starts with
// number 0 and an empty uniqueNumber; while that is empty, deleteSalesWithErrCode() can select the
// sale by its errCode.
int SaleRepository::insertSale(const char* chduId, const SaleRecord& record, int errCode) {
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    Statement(database_,
              "INSERT INTO Receipt(chduId, type, amount, isParagon, number, uniqueNumber, errCode) "
              "VALUES(?,?,?,?,?,?,?)",
              chduId, record.type, roundMoney(record.amount), record.isParagon, 0, "", errCode)
        .execute();
    // Must be read before the tenders are inserted, because each of those inserts moves the
    // connection's last row id.
    int64_t receiptId = database_.lastInsertId();

    Statement tender(database_, "INSERT INTO Tender(receiptId,tag,value) VALUES(?,?,?)");
    for (const SaleTender& entry : record.tenders) {
        // A tender of zero leaves no row; a negative one is stored.
        if (entry.value != 0)
            tender.bind(receiptId, entry.tag, entry.value).execute().reset();
    }

    Statement item(database_,
                   "INSERT INTO Item(receiptId,escSeq,amount,vat,name,mj,quantity)VALUES(?,?,?,?,?,?,?)");
    Statement negative(database_, "UPDATE Item SET negativeTypeId = ? WHERE id = ?");
    Statement regulation(database_, "UPDATE Item SET specialRegId = ? WHERE id = ?");
    for (const SaleItem& entry : record.items) {
        item.bind(receiptId, entry.escSeq, roundMoney(entry.amount), entry.vat, printedName(entry.name), entry.mj,
                  entry.quantity)
            .execute()
            .reset();
        // Taken right after the item's insert; the two updates below do not change it.
        int64_t itemId = database_.lastInsertId();
        // For kind 0 the column stays NULL, which also keeps the item out of the partial index
        // ItemWithNegative.
        if (int kind = negativeKind(entry.escSeq))
            negative.bind(static_cast<int16_t>(kind), itemId).execute().reset();
        if (int regulationId = specialRegulation(entry.escSeq))
            regulation.bind(static_cast<int16_t>(regulationId), itemId).execute().reset();
    }
    guard.commit();
    return static_cast<int>(receiptId);
}

// Overwrites the stored amount, and sets the sale's date to the time of this call in place of the
// insertion time.
void SaleRepository::updateSale(const SaleUpdate& update) {
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    std::string date = formatDateTime(localTimeNow());
    int number = 1;
    // The last five digits are the number within the month: "20210300042" gives 42. A shorter or
    // empty unique number gives 1, and a tail without a leading number makes stolText() throw
    // before anything is written.
    if (update.uniqueNumber.size() >= 11)
        number = stolText(update.uniqueNumber.substr(update.uniqueNumber.size() - 5));
    // Checked inside the transaction of the update, before the row is touched.
    if (uidHeldByAnother(update.id, update.uid)) throw UniqueUidError(update.uid);
    Statement(database_,
              "UPDATE Receipt SET uid = ?, uniqueNumber = ?, number = ?, errCode = ?, okp = ?, transactionId = ?, "
              "date = ?, amount = ?, rnd = ? WHERE id = ?",
              update.uid, update.uniqueNumber, number, update.errCode, update.okp, update.transactionId, date,
              roundMoney(update.amount), roundMoney(update.rnd), update.id)
        .execute();
    guard.commit();
}

bool SaleRepository::uidHeldByAnother(int id, const std::string& uid) {
    // A uid below 11 characters is not compared, so many sales may have an empty one.
    if (uid.size() < 11) return false;
    ResultSet holders = Statement(database_, "SELECT uid,id FROM Receipt WHERE uid = ?", uid).query();
    return holders.isValid() && holders.get<std::string>("uid") == uid && holders.get<int>("id") != id;
}

bool SaleRepository::okpHeldByAnother(int id, const std::string& okp) {
    // Sales without an okp do not count as duplicates of each other.
    if (okp.empty()) return false;
    return Statement(database_, "SELECT id FROM Receipt WHERE okp = ? AND id <> ? LIMIT 1", okp, id).query().isValid();
}

void SaleRepository::deleteSale(int id) {
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    // Items and tenders go first because their foreign keys refer to the receipt; with enforcement
    // on, SQLite would refuse the other order.
    Statement(database_, "DELETE FROM Item WHERE receiptId = ?", id).execute();
    Statement(database_, "DELETE FROM Tender WHERE receiptId = ?", id).execute();
    Statement(database_, "DELETE FROM Receipt WHERE id = ?", id).execute();
    guard.commit();
}

// The old code is part of the WHERE clause, so the change happens only if the sale still holds
// `from`. The result is false for an unknown id or a different code.
bool SaleRepository::changeErrCode(int id, int from, int to) {
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    Statement(database_, "UPDATE Receipt SET errCode = ? WHERE id = ? AND errCode = ?", to, id, from).execute();
    // Counts the rows matched by the latest update, so equal `from` and `to` also give true.
    // Another write placed in between would replace the count.
    const bool changed = sqlite3_changes(database_.handle()) > 0;
    guard.commit();
    return changed;
}

// Removes only sales that have the code and no unique number; a numbered sale with the same code
// stays.
int SaleRepository::deleteSalesWithErrCode(int errCode) {
    // The condition holds the term of the partial index ReceiptWithoutUniqueNumber.
    const char* const selected = "(SELECT id FROM Receipt WHERE errCode = ? AND IFNULL(uniqueNumber,'') = '')";
    TransactionGuard guard(database_, TransactionGuard::Kind::Write);
    Statement(database_, std::string("DELETE FROM Item WHERE receiptId IN ") + selected, errCode).execute();
    Statement(database_, std::string("DELETE FROM Tender WHERE receiptId IN ") + selected, errCode).execute();
    // Receipts must go last, as the two deletes above find their rows through them.
    Statement(database_, std::string("DELETE FROM Receipt WHERE id IN ") + selected, errCode).execute();
    // Covers the last delete alone, so the result is the number of receipts without their items
    // and tenders.
    const int deleted = sqlite3_changes(database_.handle());
    guard.commit();
    return deleted;
}

std::string SaleRepository::readOkp(int id) {
    TransactionGuard guard(database_);
    ResultSet result = Statement(database_, "SELECT DISTINCT okp FROM Receipt WHERE id = ?", id).query();
    guard.commit();
    // An unknown id and a NULL okp both give the empty text.
    return result.isValid() ? result.get<std::string>("okp") : std::string();
}

// Gives 0 when there is no sale or when the newest one is confirmed, even if an older one is not.
// IS NOT also counts a NULL errCode as unconfirmed, where <> would yield NULL.
int SaleRepository::lastUnconfirmedSaleId() {
    TransactionGuard guard(database_);
    // The newest sale alone: asking for the newest unconfirmed one would walk every confirmed sale.
    ResultSet newest = database_.query("SELECT id, errCode IS NOT 1 AS unconfirmed FROM Receipt ORDER BY id DESC LIMIT 1");
    guard.commit();
    return newest.isValid() && newest.get<int>("unconfirmed") == 1 ? newest.get<int>("id") : 0;
}

namespace {

// Must list each column storedSaleOf() reads, or that read throws ColumnNotFound. The trailing
// blank lets callers append their WHERE clause.
const char* const kStoredSaleColumns = "SELECT id,uniqueNumber,transactionId,errCode,date,number,amount FROM Receipt ";

// Reads the row under the cursor without moving it; NULL columns come out as empty text or zero.
StoredSale storedSaleOf(ResultSet& row) {
    StoredSale sale;
    sale.id = row.get<int>("id");
    sale.errCode = row.get<int>("errCode");
    sale.uniqueNumber = row.get<std::string>("uniqueNumber");
    sale.transactionId = row.get<std::string>("transactionId");
    sale.date = row.get<std::tm>("date");
    sale.number = row.get<int>("number");
    sale.amount = row.get<double>("amount");
    return sale;
}

}  // namespace

std::optional<StoredSale> SaleRepository::readSale(int id) {
    TransactionGuard guard(database_);
    ResultSet row = Statement(database_, std::string(kStoredSaleColumns) + "WHERE id = ?", id).query();
    guard.commit();
    if (!row.isValid()) return std::nullopt;
    return storedSaleOf(row);
}

// Takes the sales with summaryId 0 and those of the highest summaryId, and returns the ones whose
// errCode is not 1. Numbers are changed only in the returned values; nothing is written to the
// database.
std::vector<StoredSale> SaleRepository::salesSinceLastSummary() {
    TransactionGuard guard(database_);
    ResultSet latest = database_.query("Select MAX(summaryId) as maxSum FROM Receipt");
    // MAX over an empty table gives one row holding NULL, which reads as 0.
    int maxSum = latest.isValid() ? latest.get<int>("maxSum") : 0;
    // Ordered by id explicitly: the regeneration below walks the sales in id order.
    ResultSet rows = Statement(database_, std::string(kStoredSaleColumns) + "WHERE summaryId IS 0 OR summaryId IS ? ORDER BY id",
                               maxSum)
                         .query();
    guard.commit();

    std::vector<StoredSale> work;
    // Copied into a vector because the loop below looks at both neighbours of a sale, while the
    // cursor only moves forward.
    for (; rows.isValid(); rows.next()) work.push_back(storedSaleOf(rows));

    std::vector<StoredSale> result;
    for (std::size_t i = 0; i < work.size(); ++i) {
        // A reference, so a number assigned here is what the following sale is compared with.
        StoredSale& sale = work[i];
        // Confirmed sales are not returned, but they stay in `work` as neighbours for the
        // comparisons.
        if (sale.errCode == 1)
            continue;
        // Only direct neighbours in id order are compared; the first sale has no predecessor and
        // keeps its number.
        if (i == 0 || sale.uniqueNumber != work[i - 1].uniqueNumber) {
            result.push_back(sale);
            continue;
        }
        // A duplicate of its predecessor (confirmed or not): give it the next free number.
        bool laterMonth = monthIndex(sale.date) > monthIndex(work[i - 1].date);
        if (i + 1 == work.size()) {
            // No sale follows: a duplicate of 41 becomes 42, or 1 when its month is later than its
            // predecessor's.
            sale.number = laterMonth ? 1 : sale.number + 1;
        } else if (work[i + 1].number > sale.number + 1) {
            // There is a gap before the next sale: with 41, 41, 43 the second becomes 42.
            sale.number += 1;
        } else if (laterMonth) {
            sale.number = 1;
        }
        // Rebuilt from the sale's own date, so the month prefix may differ from the predecessor's.
        sale.uniqueNumber = makeUniqueNumber(sale.date, sale.number);
        result.push_back(sale);
    }
    return result;
}
