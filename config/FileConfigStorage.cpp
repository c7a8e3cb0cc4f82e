#include "config/FileConfigStorage.h"

#include "config/BuildSettings.h"
#include "config/PasswordScramble.h"
#include "common/Utilities.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace {

const std::string general = "GENERAL";
const std::string elx = "ELX5200";
const std::string eet = "EET";
const std::string paths = "PATHS";
const std::string extProg = "EXT_PROG";
const std::string printerSeq = "PRINTER:SEQ";
const std::string listener = "LISTENER";
const std::string peers = "LISTENER:TCP_PEERS";
const std::string messages = "MESSAGES";
const std::string email = "EMAIL";
const std::string vat = "CONFIG";

constexpr uint16_t highestVatRate = 80;
constexpr uint16_t defaultVatRates[5] = {20, 10, 0, 0, 0};
const char* const defaultUserNames[3] = {"Admin", "Manager", "User"};
const char* const defaultTenders[9] = {
    "Uhradené:", "Platobná karta:", "Stravné lístky:", "Šeky:", "Platba faktúr:", "", "", "", "Hotovosť:"};

struct Switch {
    const char* key;
    bool AppConfig::*field;
    bool defaultValue;
};

// The truth values of "GENERAL", in the order they are read.
const Switch generalSwitches[] = {
    {"testMode", &AppConfig::testMode, false},
    {"debug", &AppConfig::debug, false},
    {"accessControl", &AppConfig::accessControl, false},
    {"deleteControl", &AppConfig::deleteControl, false},
    {"timeSynch", &AppConfig::timeSynch, false},
    {"billCopy", &AppConfig::billCopy, false},
    {"billDelete", &AppConfig::billDelete, false},
    {"billRelease", &AppConfig::billRelease, false},
    {"saveToJournal", &AppConfig::saveToJournal, false},
    {"deleteInfo", &AppConfig::deleteInfo, true},
    {"folder", &AppConfig::folder, false},
    {"showErrors", &AppConfig::showErrors, true},
    {"useFileLog", &AppConfig::useFileLog, false},
    {"useDeas", &AppConfig::useDeas, false},
    {"useSkuba", &AppConfig::useSkuba, false},
    {"useMsg", &AppConfig::useMsg, false},
    {"current", &AppConfig::current, false},
    {"calcSum", &AppConfig::calcSum, false},
    {"storeXml", &AppConfig::storeXml, true},
    {"storeSales", &AppConfig::storeSales, true},
    {"round", &AppConfig::round, false},
};

struct Right {
    const char* key;
    bool AppConfig::User::Rights::*field;
};

const Right userRights[] = {
    {"ekasa", &AppConfig::User::Rights::ekasa},
    {"email", &AppConfig::User::Rights::email},
    {"users", &AppConfig::User::Rights::users},
    {"expert", &AppConfig::User::Rights::expert},
    {"round", &AppConfig::User::Rights::round},
    {"listener", &AppConfig::User::Rights::listener},
    {"dph", &AppConfig::User::Rights::dph},
    {"connection", &AppConfig::User::Rights::connection},
    {"lx5200", &AppConfig::User::Rights::lx5200},
};

struct Sequence {
    const char* key;
    std::string AppConfig::PrinterSequences::*field;
    const char* defaultValue;
};

const Sequence printerSequenceKeys[] = {
    {"drawer", &AppConfig::PrinterSequences::drawer, "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
    {"init", &AppConfig::PrinterSequences::init, "0x1B,0x74,0x12,0x0D"},
    {"highFont", &AppConfig::PrinterSequences::highFont, "0x1B,0x45,0x01"},
    {"normalFont", &AppConfig::PrinterSequences::normalFont, "0x1B,0x45,0x00"},
    {"boldFont", &AppConfig::PrinterSequences::boldFont, "0x1B,0x45,0x01"},
};

std::string numbered(const char* name, std::size_t n)
{
    return name + decimalText(static_cast<long long>(n));
}

// IniFile cannot be copied; this makes `to` hold exactly the sections and keys of `from`.
void copyDocument(const IniFile& from, IniFile& to)
{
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
    const bool opened = platform::readFile(path, bytes);
    if (opened) {
        std::istringstream in(bytes);
        ini.parse(in);
    }
    const std::string folder = getAppFolder();

    for (const Switch& s : generalSwitches)
        config.*s.field = ini.getBool(general, s.key, s.defaultValue);
    config.appDelay = ini.getInt(general, "appDelay", 300);
    config.appPriority = ini.getInt(general, "appPriority", 0);
    config.lang = ini.getString(general, "lang", "SK");

    config.serviceMsg = ini.getString(elx, "serviceMsg", "2029-01-01");
    config.sumStr = ini.getString(elx, "sumStr", "SUMA:");
    config.footer = readTextFile("footer", "");
    config.header = readTextFile("header", "");
    config.identHeader = readTextFile("identHeader", "");
    config.outWidth = static_cast<int16_t>(ini.getInt(elx, "outWidth", 40));
    config.sumOutWidth = static_cast<int16_t>(ini.getInt(elx, "sumOutWidth", 32));
    for (std::size_t n = 0; n < config.tenders.size(); ++n)
        config.tenders[n] = ini.getString(elx, numbered("tender", n), defaultTenders[n]);

    config.responseTimeout = ini.getInt(eet, "responseTimeout", 2000);
    config.exception = ini.getBool(eet, "exception", false);
    config.offlineMessage = ini.getBool(eet, "offlineMessage", false);
    config.test = ini.getBool(eet, "test", true);
    config.eetPassword = unscramblePassword(ini.getString(eet, "password", buildSettings::defaultEetPassword));
    config.serverPath = ini.getString(eet, "serverPath", buildSettings::ekasaServerUrl);
    config.serverTestPath = ini.getString(eet, "serverTestPath", buildSettings::ekasaTestServerUrl);

    for (std::size_t n = 0; n < config.users.size(); ++n) {
        AppConfig::User& user = config.users[n];
        const std::string section = numbered("USER", n);
        user.name = ini.getString(section, "name", defaultUserNames[n]);
        user.pass = ini.getString(section, "pass", buildSettings::defaultUserDigests[n]);
        for (const Right& right : userRights)
            user.rights.*right.field = ini.getBool(section, right.key, n < 2);
    }

    config.paths.infoPath = ini.getString(paths, "infoPath", folder);
    config.paths.outPath = ini.getString(paths, "outPath", platform::joinPath(folder, "zurnal.txt"));
    config.paths.debugPath = folder;
    config.paths.errPath = folder;

    for (std::size_t n = 0; n < config.extProg.size(); ++n)
        config.extProg[n] = ini.getString(extProg, decimalText(static_cast<long long>(n)), "");

    for (const Sequence& s : printerSequenceKeys)
        config.printerSequences.*s.field = ini.getString(printerSeq, s.key, s.defaultValue);

    TcpListenerConfig& tcp = config.tcpListener;
    config.listenerType = ini.getInt(listener, "type", 0);
    tcp.address = "127.0.0.1";
    tcp.setPort(ini.getInt(listener, "tcpPort", 12000));
    tcp.setFiltering(ini.getBool(listener, "tcpFiltering", false));
    tcp.setDisconnectTime(ini.getInt(listener, "tcpDisconnectTime", 300));
    tcp.setReadTimeout(ini.getInt(listener, "tcpReadTimeout", 2000));
    tcp.welcome = ini.getBool(listener, "tcpWelcomeMsg", true);
    // Peers are numbered from 0 without gaps; the first empty address ends the list.
    std::string address = ini.getString(peers, "Address0", "");
    for (std::size_t n = 1; !address.empty(); ++n) {
        tcp.addPeer(address, ini.getBool(peers, numbered("Allowed", n - 1), true));
        address = ini.getString(peers, numbered("Address", n), "");
    }
    config.timerListener.interval = ini.getInt(listener, "interval", 200);
    config.timerListener.prefix = ini.getString(listener, "prefix", "");

    config.paths.inputPath = ini.getString(paths, "inputPath", platform::joinPath(folder, "blocek.txt"));
    config.useMessages = ini.getBool(messages, "use", false);
    config.idMessage = ini.getString(messages, "idMessage", "LX6200");
    config.idApp = ini.getString(messages, "idApp", "LX6200S");

    config.emailHost = ini.getString(email, "host", "");
    config.emailPort = ini.getInt(email, "port", 587);
    config.emailUser = ini.getString(email, "user", "");
    config.emailPass = unscramblePassword(ini.getString(email, "pass", ""));
    config.emailTimeout = ini.getInt(email, "timeout", 5000);

    for (std::size_t n = 0; n < config.dphRates.size(); ++n)
        config.dphRates[n] =
            std::min(ini.getUShort(vat, numbered("DPH", n + 1), defaultVatRates[n]), highestVatRate);
    return opened;
}

void FileConfigStorage::setValues(const AppConfig& config)
{
    for (const Switch& s : generalSwitches)
        ini.setValue(general, s.key, config.*s.field);
    ini.setValue(general, "appDelay", config.appDelay);
    ini.setValue(general, "appPriority", config.appPriority);
    ini.setValue(general, "lang", config.lang);

    for (const Sequence& s : printerSequenceKeys)
        ini.setValue(printerSeq, s.key, config.printerSequences.*s.field);

    ini.setValue(eet, "responseTimeout", config.responseTimeout);
    ini.setValue(eet, "exception", config.exception);
    ini.setValue(eet, "offlineMessage", config.offlineMessage);
    ini.setValue(eet, "test", config.test);
    ini.setValue(eet, "password", scramblePassword(config.eetPassword));

    ini.setValue(elx, "sumStr", config.sumStr);
    ini.setValue(elx, "outWidth", static_cast<int32_t>(config.outWidth));
    ini.setValue(elx, "sumOutWidth", static_cast<int32_t>(config.sumOutWidth));
    for (std::size_t n = 0; n < config.tenders.size(); ++n)
        ini.setValue(elx, numbered("tender", n), config.tenders[n]);

    for (std::size_t n = 0; n < config.users.size(); ++n) {
        const AppConfig::User& user = config.users[n];
        const std::string section = numbered("USER", n);
        ini.setValue(section, "name", user.name);
        ini.setValue(section, "pass", user.pass);
        for (const Right& right : userRights)
            ini.setValue(section, right.key, user.rights.*right.field);
    }

    ini.setValue(paths, "infoPath", config.paths.infoPath);
    ini.setValue(paths, "outPath", config.paths.outPath);
    ini.setValue(paths, "debugPath", config.paths.debugPath);
    ini.setValue(paths, "errPath", config.paths.errPath);
    ini.setValue(paths, "inputPath", config.paths.inputPath);

    const TcpListenerConfig& tcp = config.tcpListener;
    ini.setValue(listener, "type", config.listenerType);
    ini.setValue(listener, "tcpPort", tcp.getPort());
    ini.setValue(listener, "tcpFiltering", tcp.isFiltering());
    ini.setValue(listener, "tcpDisconnectTime", tcp.getDisconnectTime());
    ini.setValue(listener, "tcpReadTimeout", tcp.getReadTimeout());
    ini.setValue(listener, "tcpWelcomeMsg", tcp.welcome);
    ini.eraseSection(peers);
    std::size_t n = 0;
    for (const auto& [address, allowed] : tcp.getPeers()) {
        ini.setValue(peers, numbered("Address", n), address);
        ini.setValue(peers, numbered("Allowed", n), allowed);
        ++n;
    }
    ini.setValue(listener, "interval", config.timerListener.interval);
    ini.setValue(listener, "prefix", config.timerListener.prefix);

    ini.setValue(messages, "use", config.useMessages);
    ini.setValue(messages, "idMessage", config.idMessage);
    ini.setValue(messages, "idApp", config.idApp);

    ini.setValue(email, "host", config.emailHost);
    ini.setValue(email, "port", config.emailPort);
    ini.setValue(email, "user", config.emailUser);
    ini.setValue(email, "pass", scramblePassword(config.emailPass));
    ini.setValue(email, "timeout", config.emailTimeout);

    for (std::size_t i = 0; i < config.dphRates.size(); ++i)
        ini.setValue(vat, numbered("DPH", i + 1), config.dphRates[i]);
}

bool FileConfigStorage::save(const AppConfig& config)
{
    IniFile previous;
    copyDocument(ini, previous);
    setValues(config);
    // Owner-only from its creation: the file holds the scrambled passwords.
    if (!ini.saveTo(path, 0600)) {
        copyDocument(previous, ini);
        return false;
    }
    writeTextFile("footer", config.footer, 2);
    writeTextFile("header", config.header, 2);
    writeTextFile("identHeader", config.identHeader, 20);
    return true;
}

std::string FileConfigStorage::readTextFile(const std::string& name, const std::string& defaultText)
{
    std::string bytes;
    if (!platform::readFile(platform::joinPath(getAppFolder(), name), bytes))
        return defaultText;
    return bytes;
}

void FileConfigStorage::writeTextFile(const std::string& name, const std::string& text, unsigned shortestLength)
{
    if (text.size() < shortestLength)
        return;
    platform::writeFileAtomic(platform::joinPath(getAppFolder(), name), text);
}
