// Opening the sales database.

#include "model/SalesDatabase.h"

#include "common/Log.h"
#include "common/Utilities.h"
#include "db/SummaryService.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::bll {

std::string salesDatabasePath() {
    const std::string folder = platform::joinPath(getAppFolder(), "Sales");
    if (!platform::isDirectory(folder) && !platform::makeDirectory(folder))
        throw FmException(-1104, "No access granted for db file");
    // SQLite makes its journal beside the database by name, where only the database's own name is
    // opened without following a link: no other account may put anything in that folder.
    const std::optional<std::string> own = platform::ownFolder(folder);
    if (!own)
        throw FmException(-1104, "No access granted for db file: the folder '" + folder +
                                     "' must belong to the program's user and no other account may write it");
    return platform::joinPath(*own, "sales.db");
}

void TolmarModel::openSalesDatabase() {
    try {
        auto database = std::make_shared<SummaryService>(salesDatabasePath().c_str());
        std::lock_guard<std::mutex> lock(salesMutex_);
        salesDatabase_ = std::move(database);
        unstoredSaleShown_ = false;
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
    }
}

void TolmarModel::openMissingSalesDatabase() {
    if (!salesDatabase()) openSalesDatabase();
}

std::shared_ptr<SummaryService> TolmarModel::salesDatabase() const {
    std::lock_guard<std::mutex> lock(salesMutex_);
    return salesDatabase_;
}

}  // namespace tolmar::pn8100::bll
