// The model's device operations for the windows and the bill road.

#include <cstdio>
#include <ctime>
#include <string>

#include "adapter/Wrapper.h"
#include "common/Utilities.h"
#include "model/DeviceOperation.h"
#include "platform/Clock.h"
#include "skarn/skarn.h"

namespace tolmar::pn8100::bll {

// Gives callers single calls to the fiscal module: drawer, texts, rates, status, journal,
// certificate. Most hand a lambda to deviceOperation, which opens a closed link unless told not to
// and, once an open receipt was cancelled, runs the whole lambda a second time, so a lambda must
// bear running twice. isPrinterOnline instead turns adapter errors into false, and
// getLibraryVersion asks the library without touching the link.
void TolmarModel::openDrawer() {
    deviceOperation([this] { kickDrawer(); }, false);
}

// Opens the link itself, which is why openDrawer passes false. The two sequences differ only in
// their third byte, 00 then 01; a repeat after a cancelled receipt sends both again.
void TolmarModel::kickDrawer() {
    if (!adapter_->isOpen()) adapter_->openFM();
    adapter_->setEscSeq("~1B~70~00~20~80");
    adapter_->setEscSeq("~1B~70~01~20~80");
}

bool TolmarModel::isVatPayer() {
    return deviceOperation([this] { return adapter_->isVatPayer(); });
}

void TolmarModel::opravaDokladu(const std::string& errCode) {
    deviceOperation([&] { adapter_->opravaDokladu(errCode); });
}

void TolmarModel::setV48(bool flag) {
    deviceOperation([&] { adapter_->setV48(flag); });
}

std::array<std::string, 11> TolmarModel::getChduInfo() {
    return deviceOperation([this] { return adapter_->readB11(); });
}

std::string TolmarModel::getCertificateExpiry() {
    return deviceOperation([this] { return adapter_->readB31(); });
}

// Returns the days left and a status: 0 above 31 days, 1 from 1 to 31, 2 below one day, past or
// when a time cannot be had, 3 when the text is not 8 characters long.
CertificateValidity TolmarModel::getCertificateValidity() {
    const std::string expiry = getCertificateExpiry();
    if (expiry.size() != 8) return {0, 3};
    std::tm date{};
    // The text is read as day, month, year: "05032027" gives tm_mday 5, tm_mon 2 and tm_year 127,
    // because tm counts months from 0 and years from 1900.
    date.tm_year = std::stoi(expiry.substr(4, 4)) - 1900;
    date.tm_mon = std::stoi(expiry.substr(2, 2)) - 1;
    date.tm_mday = std::stoi(expiry.substr(0, 2));
    date.tm_isdst = 0;
    const std::time_t expires = std::mktime(&date);
    const std::time_t now = platform::timeNow();
    if (expires == static_cast<std::time_t>(-1) || now == static_cast<std::time_t>(-1)) return {0, 2};
    // The division drops the fraction: 36 hours left count as 1 day, 23 hours as 0, which ends as
    // status 2.
    const auto days = static_cast<int32_t>((expires - now) / 86400);
    if (days > 31) return {days, 0};
    if (days >= 1) return {days, 1};
    return {0, 2};
}

// Stays outside deviceOperation, so asking for the status neither cancels an open receipt nor
// repeats the request. Its errors are logged even while quietDeviceErrors is set.
bool TolmarModel::isPrinterOnline() {
    try {
        if (!adapter_->isOpen()) adapter_->openFM();
        return adapter_->getPrinterStatus().online;
    } catch (const Qorv::InvalidResponseError& error) {
        logLocator->log(static_cast<int16_t>(error.code()), error.what());
    } catch (const Qorv::Error& error) {
        logLocator->log(kOtherAdapterErrorCode, error.what());
    }
    return false;
}

std::string TolmarModel::getLibraryVersion() {
    return std::to_string(::getVersion());
}

std::string TolmarModel::getFirmwareLevel() {
    return deviceOperation([this] { return adapter_->getFirmwareLevel(); });
}

std::string TolmarModel::getSoftwareName() {
    return deviceOperation([this] { return adapter_->getSoftwareName(); });
}

void TolmarModel::repeatParagon() {
    // With false a closed link is not opened here; the adapter gets the call as it is.
    deviceOperation([this] { adapter_->repeatParagon(); }, false);
}

Qorv::FmInfo TolmarModel::getFmInfo() {
    return deviceOperation([this] { return adapter_->getFmInfo(); });
}

std::array<uint16_t, 5> TolmarModel::getVatRates() {
    const std::array<int16_t, 5> rates = deviceOperation([this] { return adapter_->getVatRates(); });
    std::array<uint16_t, 5> result{};
    for (std::size_t i = 0; i < rates.size(); ++i) result[i] = static_cast<uint16_t>(rates[i]);
    return result;
}

int32_t TolmarModel::getOfflineCount() {
    return deviceOperation([this] { return adapter_->readB21(); });
}

namespace {

// A text of the module in the program's code page: over TCP it comes in code page 852; on a serial
// link the library has converted it already.
std::string programText(Qorv::Wrapper& adapter, const std::string& text) {
    return adapter.isSerialLink() ? text : cp852ToAnsi(text);
}

}  // namespace

std::string TolmarModel::getLastParagon() {
    // The read is an argument, so it has finished, link opening included, before programText asks
    // which kind of link is in use.
    return programText(*adapter_, deviceOperation([this] { return adapter_->getLastParagon(); }));
}

std::string TolmarModel::getJournal(const std::string& receiptSn) {
    return programText(*adapter_, deviceOperation([&] { return adapter_->getJournalStructU(receiptSn); }));
}

void TolmarModel::printJournal(const std::string& receiptSn) {
    deviceOperation([&] { adapter_->printJournalStructU(receiptSn); });
}

}  // namespace tolmar::pn8100::bll
