#pragma once

#include <string>

namespace tolmar::pn8100::bll {

/// "sales.db" in the folder "Sales" of the program folder, which is made (one level) when missing,
/// by the folder's real path; FmException -1104 "No access granted for db file" when it cannot be
/// made, or when it (or a link to it) belongs to another user or another account can write it, or
/// when "sales.db-journal", "sales.db-wal" or "sales.db-shm" is there and is not a regular file of
/// the program's user with one name.
std::string salesDatabasePath();

}  // namespace tolmar::pn8100::bll
