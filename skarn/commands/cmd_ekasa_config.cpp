// eKasa configuration and transmission commands. Their texts go unconverted on every link.
#include "skarn/FmDevice.h"
#include "skarn/SimpleCommands.h"

namespace skarn {
namespace {

constexpr unsigned char kGetLastTransactionPackets = 0x8D;
constexpr unsigned char kSynchronizationToPPEKK = 0x8E;
constexpr unsigned char kSetSubjectIDData = 0xA1;
constexpr unsigned char kSendUnsentSFSpacket = 0xA2;
constexpr unsigned char kSetAutKey = 0xA3;
constexpr unsigned char kSetSMTP = 0xA6;
constexpr unsigned char kSetEmail = 0xA7;
constexpr unsigned char kPrintUnsentSFSpackets = 0xA8;
constexpr unsigned char kSetLocation = 0xCC;
constexpr unsigned char kSetPCHDU = 0xCD;
constexpr unsigned char kClearErrorStates = 0xE2;

constexpr bool kUnconverted = false;

// Kinds of the location frame.
constexpr char kLocationGps = '0';
constexpr char kLocationAddress = '1';
constexpr char kLocationOther = '2';

}  // namespace

// Kind '0' leads, then vertX before vertY, both through amount() with the same second argument.
// The coordinates are not range-checked here.
void FmDevice::setLocationGPS(std::uint8_t device, double vertX, double vertY) {
    auto guard = lock();
    Frame frame(*this, device, kSetLocation);
    frame.character(kLocationGps).amount(vertX, 10).amount(vertY, 10);
    sendFrame(frame);
}

// Fills the five parts in a fixed order after kind '1', from municipality to zip. An empty part
// still gets its text() call, so the later ones keep their positions.
void FmDevice::setLocationAddress(std::uint8_t device, const std::string& municipality, const std::string& street,
                                  const std::string& number, const std::string& subNumber, const std::string& zip) {
    auto guard = lock();
    Frame frame(*this, device, kSetLocation);
    frame.character(kLocationAddress);
    // Pointers spare a copy of each string, which a list of std::string values would make.
    for (const std::string* text : {&municipality, &street, &number, &subNumber, &zip})
        frame.text(*text, kUnconverted);
    sendFrame(frame);
}

// Third form of the location command: kind '2' and one free text.
void FmDevice::setLocationOther(std::uint8_t device, const std::string& description) {
    auto guard = lock();
    Frame frame(*this, device, kSetLocation);
    frame.character(kLocationOther).text(description, kUnconverted);
    sendFrame(frame);
}

void FmDevice::setEmail(std::uint8_t device, const std::string& email) {
    sendTextCommand(*this, device, kSetEmail, {email}, kUnconverted);
}

// The port sits between the two texts as an integer field; the order of the calls is the order of
// the fields.
void FmDevice::setSMTP(std::uint8_t device, char type, const std::string& ipAddress, short port,
                       const std::string& localDir) {
    auto guard = lock();
    Frame frame(*this, device, kSetSMTP);
    frame.character(type).text(ipAddress, kUnconverted).integer(port).text(localDir, kUnconverted);
    sendFrame(frame);
}

// Two fields: the password through secretText, then the path as plain text. The file itself is not
// opened here.
void FmDevice::setAutKey(std::uint8_t device, const std::string& password, const std::string& filePath) {
    auto guard = lock();
    Frame frame(*this, device, kSetAutKey);
    frame.secretText(password, kUnconverted).text(filePath, kUnconverted);
    sendFrame(frame);
}

// This title goes unconverted, unlike the titles of vouchers and down payments.
void FmDevice::setPCHDU(std::uint8_t device, char interfaceType, const std::string& interfaceTitle) {
    auto guard = lock();
    Frame frame(*this, device, kSetPCHDU);
    frame.character(interfaceType).text(interfaceTitle, kUnconverted);
    sendFrame(frame);
}

// Sends the path, not the content of the file.
void FmDevice::setSubjectIDData(std::uint8_t device, const std::string& filePath) {
    sendTextCommand(*this, device, kSetSubjectIDData, {filePath}, kUnconverted);
}

// An empty list makes a command with no texts; the three other commands here that take nothing but
// the device work the same way.
void FmDevice::printUnsentSFSpackets(std::uint8_t device) {
    sendTextCommand(*this, device, kPrintUnsentSFSpackets, {}, kUnconverted);
}

void FmDevice::sendUnsentSFSpacket(std::uint8_t device) {
    sendTextCommand(*this, device, kSendUnsentSFSpacket, {}, kUnconverted);
}

void FmDevice::synchronizationToPPEKK(std::uint8_t device) {
    sendTextCommand(*this, device, kSynchronizationToPPEKK, {}, kUnconverted);
}

// Returns nothing in spite of its name: the frame goes through sendFrame, not query, so the caller
// gets no packets back from this call. The count is passed on without a check.
void FmDevice::getLastTransactionPackets(std::uint8_t device, int transactionCount) {
    auto guard = lock();
    Frame frame(*this, device, kGetLastTransactionPackets);
    frame.integer(transactionCount);
    sendFrame(frame);
}

void FmDevice::clearErrorStates(std::uint8_t device) {
    sendTextCommand(*this, device, kClearErrorStates, {}, kUnconverted);
}

}  // namespace skarn
