/*
 * Serialises access to the sales repository: a method takes the mutex, hands its arguments on
 * unchanged and gives back the repository's answer, the lock being released when the method
 * returns or throws. Two methods test an argument before they lock, so a refused call neither
 * waits nor reaches the database.
 */
#include "db/SummaryService.h"

#include <stdexcept>

// A null path reaches the repository as an empty string, not as a null pointer.
SummaryService::SummaryService(const char* path) : repository_(path ? path : "") {}

SaleSummary SummaryService::readSaleSummary(const char* chduId, int kind, const Interval& interval) {
    if (!chduId || !*chduId)
        throw std::invalid_argument("CHDU ID is needed to read Sale Summary");
    // The mutex is not recursive: a method that called another public method of this class while
    // holding it could deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.readSaleSummary(chduId, kind, interval);
}

int SummaryService::insertSale(const char* chduId, const SaleRecord& record, int errCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.insertSale(chduId, record, errCode);
}

bool SummaryService::changeErrCode(int id, int from, int to) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.changeErrCode(id, from, to);
}

int SummaryService::deleteSalesWithErrCode(int errCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.deleteSalesWithErrCode(errCode);
}

std::vector<StoredSale> SummaryService::salesSinceLastSummary() {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.salesSinceLastSummary();
}

void SummaryService::updateSale(const SaleUpdate& update) {
    if (update.id < 1)
        throw std::invalid_argument("Cannot update sale with invalid id");
    std::lock_guard<std::mutex> lock(mutex_);
    repository_.updateSale(update);
}

void SummaryService::deleteSale(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    repository_.deleteSale(id);
}

// The lock covers this one question. By the time a caller acts on the answer with a further call,
// such as updateSale(), another thread may have changed the sales.
bool SummaryService::uidHeldByAnother(int id, const std::string& uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.uidHeldByAnother(id, uid);
}

bool SummaryService::okpHeldByAnother(int id, const std::string& okp) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.okpHeldByAnother(id, okp);
}

std::string SummaryService::readOkp(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.readOkp(id);
}

std::optional<StoredSale> SummaryService::readSale(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.readSale(id);
}

int SummaryService::lastUnconfirmedSaleId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return repository_.lastUnconfirmedSaleId();
}
