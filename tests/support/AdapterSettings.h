#pragma once

#include <map>
#include <string>

#include "adapter/QorvConfig.h"
#include "adapter/Wrapper.h"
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

/// Makes the process-wide adapter read its settings file again: in a binary run whole, each test
/// then talks to its own simulator instead of the one the first test's settings named.
inline void reloadAdapterSettings() {
    auto lock = Qorv::Wrapper::instance().lock();
    Qorv::Config& settings = Qorv::Config::instance();
    settings.loaded = false;
    settings.load();
}
