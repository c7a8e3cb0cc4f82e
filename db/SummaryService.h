#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/SaleRecords.h"
#include "db/SaleRepository.h"

/// The program's one door into the sales database: each operation is carried out by the
/// repository (see SaleRepository for what it does and throws); the service adds two argument
/// checks and serialises its callers.
///
/// Thread rule: any thread; one operation at a time runs, the others wait.
class SummaryService {
public:
    /// Opens (creating when missing) and brings up to date the database file `path`.
    /// @throw SQLite3Error; no service is made then.
    explicit SummaryService(const char* path);

    /// @throw std::invalid_argument "CHDU ID is needed to read Sale Summary" for a null or empty
    ///        chduId, before anything is read (no day is closed).
    SaleSummary readSaleSummary(const char* chduId, int kind, const Interval& interval);

    int insertSale(const char* chduId, const SaleRecord& record, int errCode = -999);

    bool changeErrCode(int id, int from, int to);

    int deleteSalesWithErrCode(int errCode);

    std::vector<StoredSale> salesSinceLastSummary();

    /// @throw std::invalid_argument "Cannot update sale with invalid id" for an id below 1.
    void updateSale(const SaleUpdate& update);

    bool uidHeldByAnother(int id, const std::string& uid);
    bool okpHeldByAnother(int id, const std::string& okp);

    void deleteSale(int id);

    std::string readOkp(int id);

    std::optional<StoredSale> readSale(int id);

    int lastUnconfirmedSaleId();

private:
    std::mutex mutex_;
    SaleRepository repository_;
};
