// Opening the sales database.

#include "model/SalesDatabase.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/Log.h"
#include "common/Utilities.h"
#include "db/SummaryService.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::bll {

std::string salesFolderPath() { return platform::joinPath(getAppFolder(), "Sales"); }

SalesFolderFault salesFolderFault() {
    const std::string folder = salesFolderPath();
    if (!platform::isDirectory(folder) || platform::ownFolder(folder)) return SalesFolderFault::None;
    struct stat target;
    if (::stat(platform::toSystemPath(folder).c_str(), &target) != 0) return SalesFolderFault::None;
    // A folder of the program's user that no other account can write was refused for a link.
    if (target.st_uid != ::geteuid() || (target.st_mode & (S_IWGRP | S_IWOTH)) == 0) return SalesFolderFault::Owner;
    return SalesFolderFault::Mode;
}

namespace {

// The effective user's name, or its number where it has none.
std::string programUserName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

Lang::Text salesDatabaseFix() {
    const std::string folder = salesFolderPath();
    switch (salesFolderFault()) {
    case SalesFolderFault::Owner:
        return Lang::Text{"salesFolderOwner",
                "The folder '%1' (or a link on the way to it) belongs to another user: give it back to the "
                "program's user %2 (for example: chown %2 '%1'), with no link of another user on the way.",
                {folder, programUserName()}};
    case SalesFolderFault::Mode:
        return Lang::Text{"salesFolderMode",
                "Other accounts can write the folder '%1': take their right to write it away (for example: "
                "chmod go-w '%1').",
                {folder}};
    case SalesFolderFault::None:
        break;
    }
    return Lang::Text{"salesDatabaseFix",
                      "Put the database right as the error log says (for example: end a program that holds it, free "
                      "disk space). A damaged 'Sales/sales.db' (\"not a database\" or \"malformed\" in the error "
                      "log): close the program, then put back its last good copy, or move it aside and the program "
                      "makes a new, empty one.",
                      {}};
}

std::string salesDatabasePath() {
    const std::string folder = salesFolderPath();
    if (!platform::isDirectory(folder) && !platform::makeDirectory(folder))
        throw FmException(-1104, "No access granted for db file");
    // SQLite makes its journal beside the database by name, where only the database's own name is
    // opened without following a link: no other account may put anything in that folder.
    const std::optional<std::string> own = platform::ownFolder(folder);
    if (!own)
        throw FmException(-1104, "No access granted for db file: the folder '" + folder +
                                     (salesFolderFault() == SalesFolderFault::Mode
                                          ? "' can be written by another account: no other account may write it"
                                          : "' or a link to it belongs to another user: it must belong to the "
                                            "program's user"));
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
