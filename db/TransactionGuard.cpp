/*
 * Records a commit in one flag, set only after endTransaction() has returned; the destructor reads
 * that flag to decide whether a ROLLBACK is still due.
 */
#include "db/TransactionGuard.h"

#include "db/Database.h"
#include "db/SQLite3Error.h"

TransactionGuard::TransactionGuard(Database& database, Kind kind) : database_(database) {
    if (kind == Kind::Write)
        database_.beginImmediateTransaction();
    else
        database_.beginTransaction();
}

TransactionGuard::~TransactionGuard() {
    if (!committed_)
        database_.tryExec("ROLLBACK");
}

void TransactionGuard::commit() {
    if (committed_)
        throw SQLite3Error("Transaction already committed");
    database_.endTransaction();
    committed_ = true;
}
