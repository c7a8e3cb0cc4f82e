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
    return platform::joinPath(folder, "sales.db");
}

void TolmarModel::openSalesDatabase() {
    try {
        auto database = std::make_shared<SummaryService>(salesDatabasePath().c_str());
        std::lock_guard<std::mutex> lock(salesMutex_);
        salesDatabase_ = std::move(database);
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
    }
}

std::shared_ptr<SummaryService> TolmarModel::salesDatabase() const {
    std::lock_guard<std::mutex> lock(salesMutex_);
    return salesDatabase_;
}

}  // namespace tolmar::pn8100::bll
