/*
 * Keeps the adapter's settings in memory between one read of the ini file and a write at program
 * end. Config::instance calls load each time, but only the first successful load reads the file.
 * load and save share one mutex, which covers the file work and not later access to the fields.
 * The barcode parameters go through text both ways: a hexadecimal list becomes four numbers in
 * load, and barcodeParamsText turns them back in save.
 */
#include "adapter/QorvConfig.h"

#include <mutex>

#include "common/IniFile.h"
#include "common/Utilities.h"
#include "platform/Paths.h"

namespace Qorv {

namespace {

// Not recursive, so load and save must not call each other while holding it.
std::mutex& fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Owner-only: the file holds the service password in its plain form.
constexpr unsigned settingsFileMode = 0600;

char hexDigit(unsigned value)
{
    return "0123456789abcdef"[value & 0xF];
}

}  // namespace

Config& Config::instance()
{
    static Config config;
    config.load();
    return config;
}

Config::~Config()
{
    save();
}

std::string Config::filePath()
{
    return platform::joinPath(getAppFolder(), "qorvcfg.ini");
}

void Config::load()
{
    std::lock_guard<std::mutex> guard(fileMutex());
    if (loaded)
        return;
    IniFile ini(filePath(), settingsFileMode);
    devNum = static_cast<int16_t>(ini.getInt("GENERAL", "devNum", 1));
    rowNum = static_cast<int16_t>(ini.getInt("GENERAL", "rowNum", 0));
    host = ini.getString("TCP", "host", "127.0.0.1:30000");
    connTimeout = static_cast<uint32_t>(ini.getInt("TCP", "connTimeout", 15000));
    readTimeout = static_cast<uint32_t>(ini.getInt("TCP", "readTimeout", 15000));
    localhost = ini.getBool("TCP", "localhost", true);
    cfgPass = ini.getString("GENERAL", "cfgPass", kDefaultServicePassword);
    port = ini.getString("COM", "port", "");
    baud = static_cast<uint32_t>(ini.getInt("COM", "baud", 115200));
    printerType = ini.getInt("GENERAL", "printerType", 0);
    payer = ini.getBool("USER", "payer", true);
    configured = ini.getBool("GENERAL", "configured", false);
    startupDelay = static_cast<uint32_t>(ini.getInt("PPEKK", "startupDelay", 5000));
    graphicHeader = static_cast<int16_t>(ini.getInt("GENERAL", "graphicHeader", 0));

    std::string bytes = hexListToBytes(ini.getString("GENERAL", "barcodeParams", "0x02,0x01,0x28,0x02"));
    // Any count other than four replaces the whole list, never just a part. The explicit length 4
    // is needed because the second byte is zero: without it the string would end after "\x02".
    if (bytes.size() != 4)
        bytes = std::string("\x02\x00\x32\x03", 4);
    for (std::size_t i = 0; i < 4; ++i)
        barcodeParams[i] = static_cast<int8_t>(bytes[i]);
    // Set last, so that a load left by an exception is tried again at the next instance() call.
    loaded = true;
}

void Config::save()
{
    std::lock_guard<std::mutex> guard(fileMutex());
    IniFile ini(filePath(), settingsFileMode);
    ini.setValue("GENERAL", "devNum", static_cast<int32_t>(devNum));
    ini.setValue("GENERAL", "rowNum", static_cast<int32_t>(rowNum));
    ini.setValue("TCP", "host", host);
    ini.setValue("TCP", "connTimeout", connTimeout);
    ini.setValue("TCP", "readTimeout", readTimeout);
    ini.setValue("TCP", "localhost", localhost);
    ini.setValue("COM", "port", port);
    ini.setValue("COM", "baud", baud);
    ini.setValue("GENERAL", "printerType", printerType);
    ini.setValue("USER", "payer", payer);
    ini.setValue("GENERAL", "configured", configured);
    ini.setValue("PPEKK", "startupDelay", startupDelay);
    ini.setValue("GENERAL", "graphicHeader", static_cast<int32_t>(graphicHeader));
    ini.setValue("GENERAL", "barcodeParams", barcodeParamsText(barcodeParams));
}

std::string barcodeParamsText(const std::array<int32_t, 4>& params)
{
    std::string text;
    for (int32_t value : params) {
        if (!text.empty())
            text += ',';
        text += "0x";
        std::string digits;
        // Unsigned, so that the shift brings in zeros and the loop ends after at most eight
        // digits; a negative signed value would never reach 0.
        uint32_t bits = static_cast<uint32_t>(value);
        // Digits come lowest first, hence the insert at the front: 40 gives "8", then "28". Zero
        // still passes once and is padded to "00".
        do {
            digits.insert(digits.begin(), hexDigit(bits));
            bits >>= 4;
        } while (bits != 0);
        if (digits.size() < 2)
            digits.insert(digits.begin(), '0');
        text += digits;
    }
    return text;
}

}  // namespace Qorv
