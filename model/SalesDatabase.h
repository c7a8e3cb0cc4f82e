#pragma once

#include <string>

#include "common/Lang.h"

namespace tolmar::pn8100::bll {

/// "sales.db" in the folder "Sales" of the program folder, which is made (one level) when missing,
/// by the folder's real path; FmException -1104 "No access granted for db file" when it cannot be
/// made, or when it (or a link to it) belongs to another user or another account can write it, or
/// when "sales.db-journal", "sales.db-wal" or "sales.db-shm" is there and is not a regular file of
/// the program's user with one name.
std::string salesDatabasePath();

/// Why salesDatabasePath refuses the folder "Sales": it, or a link on the way to it, belongs to
/// another user; another account can write it; or nothing of the two.
enum class SalesFolderFault { None, Owner, Mode };
SalesFolderFault salesFolderFault();

/// The folder "Sales" of the program folder.
std::string salesFolderPath();

/// What the user does so that the sales database opens again: by salesFolderFault, the owner or
/// the mode of the folder "Sales" put right, else the database freed.
Lang::Text salesDatabaseFix();

}  // namespace tolmar::pn8100::bll
