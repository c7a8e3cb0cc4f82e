#pragma once

#include <map>
#include <string>

#include "tests/support/TempFolder.h"

/// Writes the adapter's "qorvcfg.ini" into the folder: the given keys per section, nothing else.
inline void writeAdapterSettings(const TempFolder& folder,
                                 const std::map<std::string, std::map<std::string, std::string>>& keys) {
    std::string text;
    for (const auto& [section, values] : keys) {
        text += "[" + section + "]\n";
        for (const auto& [key, value] : values) text += key + "=" + value + "\n";
    }
    folder.write("qorvcfg.ini", text);
}
