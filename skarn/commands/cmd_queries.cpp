// Queries: variables, the last receipt, interval summaries and journals.
#include "skarn/CommandFields.h"
#include "skarn/FmDevice.h"

namespace skarn {
namespace {

// Builds query frames and hands back what the device answers, either as a string through query or
// into a file through queryToFile. Each method takes the device lock first, opens a Frame with one
// of these command bytes, appends its fields in a fixed order and then runs the exchange. The
// guard is declared before the frame, so the lock is still held while the answer is read and until
// the frame is destroyed. The string and file variants of a request share the same command byte.
constexpr unsigned char kGetVariable = 0x92;
constexpr unsigned char kGetLastParagon = 0x93;
constexpr unsigned char kGetJournalStructD = 0x97;
constexpr unsigned char kGetJournalStructZ = 0x98;
constexpr unsigned char kGetJournalStructU = 0x99;
constexpr unsigned char kGetJournalStructD1 = 0x9A;
constexpr unsigned char kGetJournalStructZ1 = 0x9B;
constexpr unsigned char kGetIntervalFPD = 0x9C;
constexpr unsigned char kGetIntervalFPC = 0x9D;
constexpr unsigned char kGetJournal = 0x9F;  // also saveJournalToFile, with two fields

// The variable's value without the line end the device puts after it.
std::string trimVariable(std::string answer) {
    // Answers of two characters or fewer come back empty, whatever they hold. This check also
    // keeps size() - 2 below from wrapping around, since size() is unsigned.
    if (answer.size() <= 2)
        return std::string();
    const std::string_view tail = std::string_view(answer).substr(answer.size() - 2);
    // Both orders of the pair are accepted, and just one pair is removed: "12\r\n" gives "12",
    // while "12\n" is returned unchanged because its tail is "2\n".
    if (tail == "\r\n" || tail == "\n\r")
        answer.resize(answer.size() - 2);
    return answer;
}

// Appends both ends of a closure range as text rather than as integers, lower end first, with
// conversion switched off. The ends are not compared, so a reversed range is sent as given.
void closureRange(Frame& frame, int numberFrom, int numberTo) {
    frame.text(fourDigitText(numberFrom), false).text(fourDigitText(numberTo), false);
}

}  // namespace

// The one query here whose answer is trimmed; the others return what query gives them.
std::string FmDevice::getVariable(std::uint8_t device, const std::string& variableCode) {
    auto guard = lock();
    Frame frame(*this, device, kGetVariable);
    frame.text(variableCode);
    return trimVariable(query(frame));
}

std::string FmDevice::getLastParagon(std::uint8_t device) {
    auto guard = lock();
    Frame frame(*this, device, kGetLastParagon);
    return query(frame);
}

std::string FmDevice::getIntervalFPD(std::uint8_t device, int printType, const std::string& dateFrom,
                                     const std::string& dateTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetIntervalFPD);
    frame.integer(printType).text(dateFrom).text(dateTo);
    return query(frame);
}

// Takes closure numbers through integer(), unlike the Z journals, which send theirs as text
// through closureRange.
std::string FmDevice::getIntervalFPC(std::uint8_t device, int printType, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetIntervalFPC);
    frame.integer(printType).integer(numberFrom).integer(numberTo);
    return query(frame);
}

// Sends no fields at all. The same command byte with a type and a number is the request made by
// saveJournalToFile, so adding a field here would change which request is made.
std::string FmDevice::getJournal(std::uint8_t device) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournal);
    return query(frame);
}

std::string FmDevice::getJournalStructD(std::uint8_t device, char journalType, const std::string& dateFrom,
                                        const std::string& dateTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructD);
    frame.character(journalType).text(dateFrom).text(dateTo);
    return query(frame);
}

std::string FmDevice::getJournalStructD1(std::uint8_t device, char journalType, const std::string& dateFrom,
                                         const std::string& dateTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructD1);
    frame.character(journalType).text(dateFrom).text(dateTo);
    return query(frame);
}

std::string FmDevice::getJournalStructZ(std::uint8_t device, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructZ);
    closureRange(frame, numberFrom, numberTo);
    return query(frame);
}

std::string FmDevice::getJournalStructZ1(std::uint8_t device, char docType, int numberFrom, int numberTo) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructZ1);
    frame.character(docType);
    closureRange(frame, numberFrom, numberTo);
    return query(frame);
}

// Must build the same frame as getJournalStructZ1, with docType ahead of the range; the two differ
// just in where the answer goes. Keep their fields in step.
void FmDevice::getJournalStructZ1ToFile(std::uint8_t device, char docType, int numberFrom, int numberTo,
                                        const char* fileName) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructZ1);
    frame.character(docType);
    closureRange(frame, numberFrom, numberTo);
    queryToFile(frame, fileName);
}

std::string FmDevice::getJournalStructU(std::uint8_t device, const std::string& paragonSn) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournalStructU);
    frame.text(paragonSn);
    return query(frame);
}

void FmDevice::saveJournalToFile(std::uint8_t device, char journalType, int journalNumber, const char* journalFile) {
    auto guard = lock();
    Frame frame(*this, device, kGetJournal);
    frame.character(journalType).integer(journalNumber);
    queryToFile(frame, journalFile);
}

}  // namespace skarn
