#pragma once
// A temporary program folder for the benchmarks that run the model or its windows: a runtime
// folder of its own for the message channel, an input folder, and the configuration over them.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "platform/Paths.h"

namespace benchfolder {

/// Makes "<temp>/<name>-XXXXXX" holding "run" (mode 0700, set as $XDG_RUNTIME_DIR) and "in".
inline std::string makeProgramFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    const std::string folder = mkdtemp(pattern.data());
    const std::string runtime = folder + "/run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::create_directory(folder + "/in");
    return folder;
}

/// Makes `folder` the program folder and loads its "config.ini": no start-up delay, the status
/// files in the folder, bills at "in/bill.txt", and the copy title `idApp` when one is given.
inline AppConfig& configureProgram(const std::string& folder, const std::string& idApp) {
    platform::setProgramFolderForTests(folder);
    AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(folder + "/config.ini"));
    config.load();
    config.appDelay = 0;
    config.paths.infoPath = config.paths.debugPath = config.paths.errPath = folder;
    config.paths.inputPath = folder + "/in/bill.txt";
    if (!idApp.empty()) config.idApp = idApp;
    return config;
}

}  // namespace benchfolder
