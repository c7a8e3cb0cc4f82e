#pragma once

#include "common/IniFile.h"
#include "config/AppConfig.h"

#include <string>

/// The configuration in "config.ini" (an INI document) and the text files "footer", "header" and
/// "identHeader" in the program folder. Loading gives every missing or unreadable value its
/// default; saving keeps every section and key it does not know. "config.ini" is replaced in one
/// step and is owner-only (mode 0600): it holds the scrambled EET and e-mail passwords.
class FileConfigStorage : public IConfigStorage {
public:
    /// Name of the configuration file in the program folder.
    static constexpr const char* fileName = "config.ini";

    /// Keeps the path (narrow text); reads nothing yet.
    explicit FileConfigStorage(std::string path);

    /// Writes "config.ini", then the text files long enough to be kept. False, with the document,
    /// the file and the text files untouched, when "config.ini" cannot be written, was there but
    /// could not be read at the last load (it is not replaced by defaults), or a text bound for it
    /// holds CR or LF.
    bool save(const AppConfig& config) override;
    /// Sets every setting from the file or its default; false when the file cannot be read. The file
    /// is read through the program user's links only and must be a regular file; one that is there
    /// but cannot be read is logged (-999).
    bool load(AppConfig& config) override;

    /// The whole content of the program folder's file `name`, or `defaultText` when unreadable.
    static std::string readTextFile(const std::string& name, const std::string& defaultText);
    /// Replaces the program folder's file `name` by `text` unless the text is shorter than
    /// `shortestLength`; a file that cannot be written keeps its old content.
    static void writeTextFile(const std::string& name, const std::string& text, unsigned shortestLength);

private:
    void setValues(const AppConfig& config);

    std::string path;
    IniFile ini;
    bool unreadable = false;
};
