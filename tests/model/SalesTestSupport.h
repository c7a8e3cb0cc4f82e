/*
 * Runs one query over the Receipt table and turns each result row into a StoredRow, with the
 * sale's Item and Tender rows reduced to counts. The rows come back in ascending id order. They
 * are plain copies, so a vector read earlier keeps its values when the model changes the database
 * afterwards.
 */
#pragma once
// The sales database as the tests read it: every stored sale with what the model wrote into it.

#include <string>
#include <vector>

#include "db/Database.h"
#include "db/ResultSet.h"

namespace modeltest {

struct StoredRow {
    int id = 0;
    char type = 0;
    double amount = 0;
    int errCode = 0;
    std::string uid;
    std::string okp;
    std::string uniqueNumber;
    int items = 0;
    int tenders = 0;
};

inline std::vector<StoredRow> storedSales(const std::string& path) {
    Database database(path);
    // A NULL in the three text columns arrives as an empty string, so a StoredRow cannot tell NULL
    // from "".
    ResultSet rows = database.query(
        "SELECT id, type, amount, errCode, IFNULL(uid, '') AS uid, IFNULL(okp, '') AS okp, "
        "IFNULL(uniqueNumber, '') AS uniqueNumber, "
        "(SELECT COUNT(*) FROM Item WHERE receiptId = Receipt.id) AS items, "
        "(SELECT COUNT(*) FROM Tender WHERE receiptId = Receipt.id) AS tenders FROM Receipt ORDER BY id");
    std::vector<StoredRow> sales;
    // Validity is tested before the first next(), so an empty table gives an empty vector.
    for (; rows.isValid(); rows.next()) {
        StoredRow row;
        row.id = rows.get<int>("id");
        row.type = rows.get<char>("type");
        row.amount = rows.get<double>("amount");
        row.errCode = rows.get<int>("errCode");
        row.uid = rows.get<std::string>("uid");
        row.okp = rows.get<std::string>("okp");
        row.uniqueNumber = rows.get<std::string>("uniqueNumber");
        row.items = rows.get<int>("items");
        row.tenders = rows.get<int>("tenders");
        sales.push_back(row);
    }
    return sales;
}

}  // namespace modeltest
