/*
 * Lists the fixed keys of the INI file in a template that hands each key, its member and its
 * default to a visitor. The visitor decides the direction: one that assigns to the members loads,
 * one that reads them saves, and both see the same names and defaults. A key's Stored value tells
 * the visitor when to leave out one of the two directions. Texts that live in files of their own
 * stand in a separate table, which callers walk themselves. The TCP peers, whose number varies,
 * are not part of this list.
 */
#pragma once
// The keys of "config.ini" and the text files beside it: each key once, with the member it sets
// and its default. Loading, saving and their tests walk this one list.

#include "config/AppConfig.h"
#include "common/Utilities.h"
#include "config/BuildSettings.h"
#include "platform/Paths.h"

#include <string>
#include <type_traits>

namespace configKeys {

/// Whether a key goes both ways.
enum class Stored {
    readAndWritten,
    /// Read, never written: the file keeps whatever it holds.
    readOnly,
    /// Written, never read: loading sets the default whatever the file holds.
    writtenOnly,
};

// A place in the INI document with its direction; a call that leaves out the third member gets a
// key that goes both ways.
struct Key {
    std::string section;
    std::string name;
    Stored stored = Stored::readAndWritten;
};

// Joins without a separator: numbered("DPH", 1) gives "DPH1", and an empty name gives the bare
// number.
inline std::string numbered(const char* name, std::size_t n)
{
    return name + decimalText(static_cast<long long>(n));
}

/// A text file in the program folder; a text shorter than `shortestLength` is not saved.
struct TextFile {
    const char* name;
    // A pointer to member lets one table serve both directions: `config.*file.member` is assigned
    // on loading and read on saving.
    std::string AppConfig::*member;
    unsigned shortestLength;
};

// The lengths count bytes: a footer of one byte is not saved, one of two is, and an identHeader
// needs at least 20.
inline const TextFile textFiles[] = {
    {"footer", &AppConfig::footer, 2},
    {"header", &AppConfig::header, 2},
    {"identHeader", &AppConfig::identHeader, 20},
};

/// Calls, for every key, with `Config` an AppConfig or a const AppConfig:
///   visit.value(key, member, default)        a bool, int16_t, int32_t, uint16_t or text as it stands;
///   visit.capped(key, member, default, top)  a uint16_t read as at most `top`;
///   visit.password(key, member, stored)      a text stored scrambled; `stored` is the default's
///                                            stored form;
///   visit.property(key, object, getter, setter, default)  a value reached through accessors.
/// `folder` is the program folder, part of some defaults.
template <class Config, class Visitor>
void forEach(Config& config, Visitor& visit, const std::string& folder)
{
    // Saving passes a const AppConfig, which makes the `auto&` references below const too, so a
    // visitor that assigns to a member then fails to compile.
    static_assert(std::is_same_v<std::remove_const_t<Config>, AppConfig>);

    const std::string general = "GENERAL";
    const std::string elx = "ELX5200";
    const std::string eet = "EET";
    const std::string paths = "PATHS";
    const std::string listener = "LISTENER";
    const std::string messages = "MESSAGES";
    const std::string email = "EMAIL";

    // The names are the file format: after renaming one, loading misses the stored value and takes
    // the default, while the old entry stays in the file as an unknown key.
    visit.value(Key{general, "testMode"}, config.testMode, false);
    visit.value(Key{general, "debug"}, config.debug, false);
    visit.value(Key{general, "accessControl"}, config.accessControl, false);
    visit.value(Key{general, "deleteControl"}, config.deleteControl, false);
    visit.value(Key{general, "timeSynch"}, config.timeSynch, false);
    visit.value(Key{general, "billCopy"}, config.billCopy, false);
    visit.value(Key{general, "billDelete"}, config.billDelete, false);
    visit.value(Key{general, "billRelease"}, config.billRelease, false);
    visit.value(Key{general, "saveToJournal"}, config.saveToJournal, false);
    visit.value(Key{general, "deleteInfo"}, config.deleteInfo, true);
    visit.value(Key{general, "folder"}, config.folder, false);
    visit.value(Key{general, "showErrors"}, config.showErrors, true);
    visit.value(Key{general, "useFileLog"}, config.useFileLog, false);
    visit.value(Key{general, "useDeas"}, config.useDeas, false);
    visit.value(Key{general, "useSkuba"}, config.useSkuba, false);
    visit.value(Key{general, "useMsg"}, config.useMsg, false);
    visit.value(Key{general, "current"}, config.current, false);
    visit.value(Key{general, "calcSum"}, config.calcSum, false);
    visit.value(Key{general, "storeXml"}, config.storeXml, true);
    visit.value(Key{general, "storeSales"}, config.storeSales, true);
    visit.value(Key{general, "round"}, config.round, false);
    visit.value(Key{general, "appDelay"}, config.appDelay, 300);
    visit.value(Key{general, "appPriority"}, config.appPriority, 0);
    visit.value(Key{general, "lang"}, config.lang, "SK");

    // Being read-only, the default is never written into the file; an entry put there by hand
    // stays as it is.
    visit.value(Key{elx, "serviceMsg", Stored::readOnly}, config.serviceMsg, "2029-01-01");
    visit.value(Key{elx, "sumStr"}, config.sumStr, "SUMA:");
    visit.value(Key{elx, "outWidth"}, config.outWidth, 40);
    visit.value(Key{elx, "sumOutWidth"}, config.sumOutWidth, 32);
    // The position is the key number: "tender0" defaults to "Uhradené:", "tender5" to "tender7"
    // are empty and "tender8" is "Hotovosť:". A text inserted in the middle would shift the
    // defaults of the keys after it.
    const char* const tenders[] = {
        "Uhradené:", "Platobná karta:", "Stravné lístky:", "Šeky:", "Platba faktúr:", "", "", "", "Hotovosť:"};
    // The loop runs to the size of the member array, so a shorter list of defaults would be read
    // past its end; this stops the build instead.
    static_assert(std::size(tenders) == std::tuple_size_v<decltype(config.tenders)>);
    for (std::size_t n = 0; n < config.tenders.size(); ++n)
        visit.value(Key{elx, numbered("tender", n)}, config.tenders[n], tenders[n]);

    visit.value(Key{eet, "responseTimeout"}, config.responseTimeout, 2000);
    visit.value(Key{eet, "exception"}, config.exception, false);
    visit.value(Key{eet, "offlineMessage"}, config.offlineMessage, false);
    visit.value(Key{eet, "test"}, config.test, true);
    // The default is given in its scrambled form because the reader unscrambles whatever it gets,
    // default included.
    visit.password(Key{eet, "password"}, config.eetPassword, buildSettings::defaultEetPassword);
    // The file may override both server addresses, but saving never writes them, so changed build
    // settings take effect wherever the file has no entry.
    visit.value(Key{eet, "serverPath", Stored::readOnly}, config.serverPath, buildSettings::ekasaServerUrl);
    visit.value(Key{eet, "serverTestPath", Stored::readOnly}, config.serverTestPath,
                buildSettings::ekasaTestServerUrl);

    const char* const userNames[] = {"Admin", "Manager", "User"};
    static_assert(std::size(userNames) == std::tuple_size_v<decltype(config.users)>);
    for (std::size_t n = 0; n < config.users.size(); ++n) {
        // Must be a reference: with a copy, loading would fill a temporary and leave the
        // configuration unchanged.
        auto& user = config.users[n];
        // For n = 2 the section is "USER2", the default name "User" and each right false. These
        // are only defaults; an entry in the file overrides each right separately.
        const std::string section = numbered("USER", n);
        // The first two users may open every card.
        const bool all = n < 2;
        visit.value(Key{section, "name"}, user.name, userNames[n]);
        // Goes through value() and not password(): the member already holds a digest, which is
        // stored as it stands.
        visit.value(Key{section, "pass"}, user.pass, buildSettings::defaultUserDigests[n]);
        visit.value(Key{section, "ekasa"}, user.rights.ekasa, all);
        visit.value(Key{section, "email"}, user.rights.email, all);
        visit.value(Key{section, "users"}, user.rights.users, all);
        visit.value(Key{section, "expert"}, user.rights.expert, all);
        visit.value(Key{section, "round"}, user.rights.round, all);
        visit.value(Key{section, "listener"}, user.rights.listener, all);
        visit.value(Key{section, "dph"}, user.rights.dph, all);
        visit.value(Key{section, "connection"}, user.rights.connection, all);
        visit.value(Key{section, "lx5200"}, user.rights.lx5200, all);
    }

    // Once saved, this path and those of the journal and the input bill are fixed texts in the
    // file, so they keep naming the old folder when the program is moved.
    visit.value(Key{paths, "infoPath"}, config.paths.infoPath, folder);
    visit.value(Key{paths, "outPath"}, config.paths.outPath, platform::joinPath(folder, "zurnal.txt"));
    // Loading ignores the file's entry for this path and the next, so both follow the program
    // folder even after a move.
    visit.value(Key{paths, "debugPath", Stored::writtenOnly}, config.paths.debugPath, folder);
    visit.value(Key{paths, "errPath", Stored::writtenOnly}, config.paths.errPath, folder);
    visit.value(Key{paths, "inputPath"}, config.paths.inputPath, platform::joinPath(folder, "blocek.txt"));

    // The keys are the bare numbers "0", "1" and "2".
    for (std::size_t n = 0; n < config.extProg.size(); ++n)
        visit.value(Key{"EXT_PROG", numbered("", n), Stored::readOnly}, config.extProg[n], "");

    const std::string printer = "PRINTER:SEQ";
    auto& sequences = config.printerSequences;
    visit.value(Key{printer, "drawer"}, sequences.drawer, "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80");
    visit.value(Key{printer, "init"}, sequences.init, "0x1B,0x74,0x12,0x0D");
    visit.value(Key{printer, "highFont"}, sequences.highFont, "0x1B,0x45,0x01");
    visit.value(Key{printer, "normalFont"}, sequences.normalFont, "0x1B,0x45,0x00");
    visit.value(Key{printer, "boldFont"}, sequences.boldFont, "0x1B,0x45,0x01");

    auto& tcp = config.tcpListener;
    using Tcp = TcpListenerConfig;
    // Any number is kept as read; with one other than 0 or 1, listenerConfig() returns null.
    visit.value(Key{listener, "type"}, config.listenerType, 0);
    // The value type is deduced from the accessors, so getter and setter must agree on it; the
    // default is converted to that type.
    visit.property(Key{listener, "tcpPort"}, tcp, &Tcp::getPort, &Tcp::setPort, 12000);
    visit.property(Key{listener, "tcpFiltering"}, tcp, &Tcp::isFiltering, &Tcp::setFiltering, false);
    visit.property(Key{listener, "tcpDisconnectTime"}, tcp, &Tcp::getDisconnectTime, &Tcp::setDisconnectTime, 300);
    // Loading thereby replaces the 0 that the constructor gives this time-out.
    visit.property(Key{listener, "tcpReadTimeout"}, tcp, &Tcp::getReadTimeout, &Tcp::setReadTimeout, 2000);
    visit.value(Key{listener, "tcpWelcomeMsg"}, tcp.welcome, true);
    visit.value(Key{listener, "interval"}, config.timerListener.interval, 200);
    visit.value(Key{listener, "prefix"}, config.timerListener.prefix, "");

    visit.value(Key{messages, "use"}, config.useMessages, false);
    visit.value(Key{messages, "idMessage"}, config.idMessage, "LX6200");
    visit.value(Key{messages, "idApp"}, config.idApp, "LX6200S");

    visit.value(Key{email, "host"}, config.emailHost, "");
    visit.value(Key{email, "port"}, config.emailPort, 587);
    visit.value(Key{email, "user"}, config.emailUser, "");
    visit.password(Key{email, "pass"}, config.emailPass, "");
    visit.value(Key{email, "timeout"}, config.emailTimeout, 5000);
    visit.value(Key{email, "caFile"}, config.emailCaFile, "");

    // VAT rates 1 to 5 in whole percent.
    const uint16_t rates[] = {20, 10, 0, 0, 0};
    static_assert(std::size(rates) == std::tuple_size_v<decltype(config.dphRates)>);
    // Keys count from 1 and the array from 0: dphRates[0] is "DPH1" with default 20. The top is
    // 80, so a stored 95 loads as 80.
    for (std::size_t n = 0; n < config.dphRates.size(); ++n)
        visit.capped(Key{"CONFIG", numbered("DPH", n + 1)}, config.dphRates[n], rates[n], uint16_t{80});
}

}  // namespace configKeys
