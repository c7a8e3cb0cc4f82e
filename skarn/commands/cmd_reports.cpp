// Report and journal printing commands.
#include "skarn/CommandFields.h"
#include "skarn/FmDevice.h"
#include "skarn/SimpleCommands.h"

namespace skarn {
namespace {

// Asks the device to print reports and journals, from its own data or from an archive. Commands
// with a type and a number, or a type and a date range, go through the two local helpers; the rest
// build their own Frame or use the shared helpers from SimpleCommands.h. The local helpers take
// the device lock themselves, so the methods that call them do not lock. Nothing is returned to
// the caller here: the frames go out through sendFrame, not through query.
constexpr unsigned char kPrintReport = 0x50;
constexpr unsigned char kPrintJournal = 0x51;
constexpr unsigned char kPrintIntervalFPD = 0x52;  // also the yearly closure, with one field
constexpr unsigned char kPrintIntervalFPC = 0x53;
constexpr unsigned char kPrintJournalStructD = 0x57;
constexpr unsigned char kPrintJournalStructZ = 0x58;
constexpr unsigned char kPrintJournalStructU = 0x59;
constexpr unsigned char kPrintJournalStructD1 = 0x5A;
constexpr unsigned char kPrintJournalStructZ1 = 0x5B;
constexpr unsigned char kValidateArchiveDb = 0x80;
constexpr unsigned char kPrintIntervalFPDArchive = 0x81;
constexpr unsigned char kPrintJournalStructUArchive = 0x82;
constexpr unsigned char kPrintJournalStructDArchive = 0x83;

// Archive texts go unconverted on every link.
constexpr bool kRaw = false;

// Locks, builds and sends in one step, for commands whose fields are one character followed by one
// integer. The caller picks the command byte; the helper does not check that it fits this layout.
void sendTypeAndNumber(FmDevice& fm, std::uint8_t device, unsigned char command, char type, int number) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    frame.character(type).integer(number);
    fm.sendFrame(frame);
}

// Same shape as sendTypeAndNumber, but with two date texts after the type. The dates are not
// parsed or compared here, so their format and order are up to the caller.
void sendTypeAndDates(FmDevice& fm, std::uint8_t device, unsigned char command, char type,
                      const std::string& dateFrom, const std::string& dateTo) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    frame.character(type).text(dateFrom).text(dateTo);
    fm.sendFrame(frame);
}

}  // namespace

// Shares its field layout with printJournal; the command byte alone tells the two requests apart.
void FmDevice::printReport(std::uint8_t device, char reportType, int reportNumber) {
    sendTypeAndNumber(*this, device, kPrintReport, reportType, reportNumber);
}

void FmDevice::printJournal(std::uint8_t device, char journalType, int journalNumber) {
    sendTypeAndNumber(*this, device, kPrintJournal, journalType, journalNumber);
}

void FmDevice::printJournalStructD(std::uint8_t device, char journalType, const std::string& dateFrom,
                                   const std::string& dateTo) {
    sendTypeAndDates(*this, device, kPrintJournalStructD, journalType, dateFrom, dateTo);
}

void FmDevice::printJournalStructD1(std::uint8_t device, char journalType, const std::string& dateFrom,
                                    const std::string& dateTo) {
    sendTypeAndDates(*this, device, kPrintJournalStructD1, journalType, dateFrom, dateTo);
}

void FmDevice::printJournalStructZ(std::uint8_t device, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kPrintJournalStructZ);
    // Closure numbers go as text from fourDigitText with conversion off, not through integer().
    // The two texts must stay in from, to order.
    frame.text(fourDigitText(numberFrom), false).text(fourDigitText(numberTo), false);
    sendFrame(frame);
}

void FmDevice::printJournalStructZ1(std::uint8_t device, char docType, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kPrintJournalStructZ1);
    // docType comes ahead of the range; without it the fields would be those of
    // printJournalStructZ.
    frame.character(docType).text(fourDigitText(numberFrom), false).text(fourDigitText(numberTo), false);
    sendFrame(frame);
}

void FmDevice::printJournalStructU(std::uint8_t device, const std::string& paragonSn) {
    sendTextCommand(*this, device, kPrintJournalStructU, {paragonSn}, true);
}

// Uses the same command byte as printIntervalFPD. What makes it a yearly closure is that the
// password is the one field sent, in place of a print type and two dates.
void FmDevice::printYearlyClosure(std::uint8_t device, const std::string& password) {
    sendPasswordCommand(*this, device, kPrintIntervalFPD, password, true);
}

void FmDevice::printIntervalFPD(std::uint8_t device, int printType, const std::string& dateFrom,
                                const std::string& dateTo) {
    auto guard = lock();
    Frame frame(*this, device, kPrintIntervalFPD);
    // All three fields must be present: this command byte with a single field is the yearly
    // closure request.
    frame.integer(printType).text(dateFrom).text(dateTo);
    sendFrame(frame);
}

// Selects the interval by closure number instead of by date, under its own command byte, and sends
// both ends as plain integers.
void FmDevice::printIntervalFPC(std::uint8_t device, int printType, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kPrintIntervalFPC);
    frame.integer(printType).integer(numberFrom).integer(numberTo);
    sendFrame(frame);
}

void FmDevice::validateArchiveDb(std::uint8_t device, const std::string& archiveDbName) {
    auto guard = lock();
    Frame frame(*this, device, kValidateArchiveDb);
    // The archive name must go raw, so the flag is passed explicitly instead of relying on the
    // default of text().
    frame.text(archiveDbName, kRaw);
    sendFrame(frame);
}

void FmDevice::printJournalStructDArchive(std::uint8_t device, char journalType, const std::string& dateFrom,
                                          const std::string& dateTo, const std::string& archiveDbName) {
    auto guard = lock();
    Frame frame(*this, device, kPrintJournalStructDArchive);
    // Even the dates go raw here, unlike in printJournalStructD, where they use the default of
    // text(). The archive name comes last.
    frame.character(journalType).text(dateFrom, kRaw).text(dateTo, kRaw).text(archiveDbName, kRaw);
    sendFrame(frame);
}

// journalType is a string here and goes as raw text after the serial, whereas
// printJournalStructDArchive sends a single character as its first field.
void FmDevice::printJournalStructUArchive(std::uint8_t device, const std::string& paragonSn,
                                          const std::string& journalType) {
    auto guard = lock();
    Frame frame(*this, device, kPrintJournalStructUArchive);
    frame.text(paragonSn, kRaw).text(journalType, kRaw);
    sendFrame(frame);
}

void FmDevice::printIntervalFPDArchive(std::uint8_t device, int printType, const std::string& dateFrom,
                                       const std::string& dateTo, const std::string& journalType) {
    auto guard = lock();
    Frame frame(*this, device, kPrintIntervalFPDArchive);
    // The first three fields match printIntervalFPD, except that the dates go raw; journalType is
    // added as a fourth.
    frame.integer(printType).text(dateFrom, kRaw).text(dateTo, kRaw).text(journalType, kRaw);
    sendFrame(frame);
}

}  // namespace skarn
