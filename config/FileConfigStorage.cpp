/*
 * Moves the configuration between AppConfig and an INI document that stays in memory between
 * calls. Loading parses the file and lets a reader walk the key list, then takes the text files
 * and the peer list; saving sends a writer over the same list, rebuilds the peer section and
 * writes "config.ini" before the text files. Because saving updates the document kept from
 * loading, entries the program does not know survive only when a load came first. A load that
 * finds the file but cannot read it blocks saving until a later load clears that state.
 */
#include "config/FileConfigStorage.h"

#include "config/ConfigKeys.h"
#include "config/PasswordScramble.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <algorithm>
#include <sstream>
#include <type_traits>
#include <utility>

namespace {

const std::string peers = "LISTENER:TCP_PEERS";

using configKeys::Key;
using configKeys::Stored;

// Sets each member from its key, or its default where the key is missing, does not read or is
// never read.
class KeyReader {
public:
    explicit KeyReader(const IniFile& document) : ini(document) {}

    // T is deduced from the member alone, so a default such as 40 for an int16_t or "SK" for a
    // text is converted instead of causing a conflicting deduction.
    template <class T>
    void value(const Key& key, T& member, const std::type_identity_t<T>& defaultValue)
    {
        member = read(key, defaultValue);
    }

    void capped(const Key& key, uint16_t& member, uint16_t defaultValue, uint16_t highest)
    {
        member = std::min(read(key, defaultValue), highest);
    }

    void password(const Key& key, std::string& member, const std::string& storedDefault)
    {
        member = unscramblePassword(read(key, storedDefault));
    }

    // The getter serves only to deduce T; loading calls just the setter.
    template <class Object, class T>
    void property(const Key& key, Object& object, T (Object::*)() const, void (Object::*set)(T),
                  const std::type_identity_t<T>& defaultValue)
    {
        (object.*set)(read(key, defaultValue));
    }

private:
    template <class T>
    T read(const Key& key, const T& defaultValue) const
    {
        if (key.stored == Stored::writtenOnly)
            return defaultValue;
        // bool and uint16_t are integral types too, so their branches must come before the general
        // one, which also serves int16_t by a cast.
        if constexpr (std::is_same_v<T, bool>)
            return ini.getBool(key.section, key.name, defaultValue);
        else if constexpr (std::is_same_v<T, uint16_t>)
            return ini.getUShort(key.section, key.name, defaultValue);
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(ini.getInt(key.section, key.name, defaultValue));
        else
            return ini.getString(key.section, key.name, defaultValue);
    }

    const IniFile& ini;
};

// Writes each member under its key, unless the key is never written.
class KeyWriter {
public:
    explicit KeyWriter(IniFile& document) : ini(document) {}

    // The unnamed default only matches the call made by forEach; a member equal to its default is
    // written as well.
    template <class T>
    void value(const Key& key, const T& member, const std::type_identity_t<T>&)
    {
        write(key, member);
    }

    // Writes the member as it is; the top applies on loading.
    void capped(const Key& key, uint16_t member, uint16_t, uint16_t) { write(key, member); }

    void password(const Key& key, const std::string& member, const std::string&)
    {
        write(key, scramblePassword(member));
    }

    template <class Object, class T>
    void property(const Key& key, const Object& object, T (Object::*get)() const, void (Object::*)(T),
                  const std::type_identity_t<T>&)
    {
        write(key, (object.*get)());
    }

private:
    template <class T>
    void write(const Key& key, const T& member)
    {
        // The document keeps the entry it was parsed with, so it returns to the file unchanged.
        if (key.stored == Stored::readOnly)
            return;
        if constexpr (std::is_same_v<T, int16_t>)
            ini.setValue(key.section, key.name, static_cast<int32_t>(member));
        else
            ini.setValue(key.section, key.name, member);
    }

    IniFile& ini;
};

// IniFile cannot be copied; this makes `to` hold exactly the sections and keys of `from`.
void copyDocument(const IniFile& from, IniFile& to)
{
    // Parsing an empty stream clears `to`, so no key that `from` lacks is left behind.
    std::istringstream empty;
    to.parse(empty);
    for (const auto& [section, keys] : from.sections())
        for (const auto& [key, value] : keys)
            to.setValue(section, key, value);
}

}  // namespace

FileConfigStorage::FileConfigStorage(std::string file) : path(std::move(file)) {}

bool FileConfigStorage::load(AppConfig& config)
{
    std::string bytes;
    const bool opened = platform::readFile(path, bytes, platform::LinkRule::OwnOnly);
    // Taken at once, before another call can overwrite errno; it matters only when the read
    // failed.
    const int error = errno;
    // A missing file is no failure to read: the first start runs on defaults and may create the
    // file by saving.
    unreadable = !opened && error != ENOENT;
    if (unreadable)
        logLocator->log(-999, "Configuration file: '" + path + "' cannot be read (" + platform::systemErrorText(error) +
                                  ")");
    if (opened) {
        std::istringstream in(bytes);
        ini.parse(in);
    }
    const std::string folder = getAppFolder();

    KeyReader reader(ini);
    configKeys::forEach(config, reader, folder);
    for (const configKeys::TextFile& file : configKeys::textFiles)
        config.*file.member = readTextFile(file.name, "");

    TcpListenerConfig& tcp = config.tcpListener;
    tcp.address = "127.0.0.1";
    // Peers are numbered from 0 without gaps; the first empty address ends the list.
    std::string address = ini.getString(peers, "Address0", "");
    // `n` is already the number of the next address, so the current flag is n - 1: "Address0" goes
    // with "Allowed0" while n is 1. A missing flag counts as allowed, and after a gap, say 0, 1,
    // 3, the last entry is not reached.
    for (std::size_t n = 1; !address.empty(); ++n) {
        tcp.addPeer(address, ini.getBool(peers, configKeys::numbered("Allowed", n - 1), true));
        address = ini.getString(peers, configKeys::numbered("Address", n), "");
    }
    return opened;
}

void FileConfigStorage::setValues(const AppConfig& config)
{
    KeyWriter writer(ini);
    configKeys::forEach(config, writer, getAppFolder());

    // Without this, going from three peers to two would leave the old "Address2" in place, and the
    // next load would bring that peer back.
    ini.eraseSection(peers);
    std::size_t n = 0;
    // The map is sorted, so peers are numbered by address text, not in the order they were added.
    for (const auto& [address, allowed] : config.tcpListener.getPeers()) {
        ini.setValue(peers, configKeys::numbered("Address", n), address);
        ini.setValue(peers, configKeys::numbered("Allowed", n), allowed);
        ++n;
    }
}

bool FileConfigStorage::save(const AppConfig& config)
{
    if (unreadable)
        return false;
    IniFile previous;
    // setValues() changes the document before the write can fail; this copy lets a failed save put
    // it back, so memory does not run ahead of the file.
    copyDocument(ini, previous);
    setValues(config);
    // Owner-only from its creation: the file holds the scrambled passwords.
    if (!ini.saveTo(path, 0600)) {
        copyDocument(previous, ini);
        return false;
    }
    // Reached only once "config.ini" is in place, so a failed save leaves these files alone.
    for (const configKeys::TextFile& file : configKeys::textFiles)
        writeTextFile(file.name, config.*file.member, file.shortestLength);
    return true;
}

std::string FileConfigStorage::readTextFile(const std::string& name, const std::string& defaultText)
{
    std::string bytes;
    if (!platform::readFile(platform::joinPath(getAppFolder(), name), bytes, platform::LinkRule::OwnOnly))
        return defaultText;
    return bytes;
}

void FileConfigStorage::writeTextFile(const std::string& name, const std::string& text, unsigned shortestLength)
{
    // A text emptied by the user therefore leaves the old file, which the next load reads again.
    if (text.size() < shortestLength)
        return;
    platform::writeFileAtomic(platform::joinPath(getAppFolder(), name), text, std::nullopt, platform::LinkRule::OwnOnly);
}
