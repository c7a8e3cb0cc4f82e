#pragma once

#include <string>

namespace tolmar::pn8100::bll {

/// "sales.db" in the folder "Sales" of the program folder, which is made (one level) when missing;
/// FmException -1104 "No access granted for db file" when it cannot be.
std::string salesDatabasePath();

}  // namespace tolmar::pn8100::bll
