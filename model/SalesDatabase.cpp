// Opening the sales database.

#include "model/SalesDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    const std::string path = platform::joinPath(*own, "sales.db");
    // SQLite opens its journal and write-ahead files by name and waits at a pipe there for good:
    // nothing but the program user's own regular file, with one name, is let stand there.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string beside = path + suffix;
        struct stat info {};
        if (::lstat(platform::toSystemPath(beside).c_str(), &info) != 0 && errno == ENOENT) continue;
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1) continue;
        throw FmException(-1104, "No access granted for db file: '" + beside +
                                     "' is not a regular file of the program's user with one name: remove a link, a "
                                     "pipe or a second name there; give a journal of this database back to the "
                                     "program's user (chown)");
    }
    return path;
}

bool TolmarModel::openSalesDatabaseFile() {
    try {
        auto database = std::make_shared<SummaryService>(salesDatabasePath().c_str());
        std::lock_guard<std::mutex> lock(salesMutex_);
        salesDatabase_ = std::move(database);
        return true;
    } catch (const std::exception& error) {
        logLocator->log(-999, error.what());
        return false;
    }
}

void TolmarModel::openSalesDatabase() {
    if (openSalesDatabaseFile()) unstoredSaleShown_ = false;
}

void TolmarModel::openMissingSalesDatabase() {
    if (!salesDatabase()) openSalesDatabaseFile();
}

std::shared_ptr<SummaryService> TolmarModel::salesDatabase() const {
    std::lock_guard<std::mutex> lock(salesMutex_);
    return salesDatabase_;
}

}  // namespace tolmar::pn8100::bll
