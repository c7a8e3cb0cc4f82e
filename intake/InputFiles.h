#pragma once
// Input files under the lock convention: a writer holds an exclusive flock while it writes, a
// loader holds one while it has the bill, and a delete takes one first.

#include <string>

namespace tolmar::pn8100::dal {

/// The file can be opened for reading, nobody holds it locked exclusively, and it has 2 bytes or more.
bool isBillFilePresent(const std::string& path);

/// Deletes the file unless another descriptor holds a flock on it; false when it was not deleted.
bool deleteUnlockedFile(const std::string& path);

}  // namespace tolmar::pn8100::dal
