// Service commands: barcodes, printer and display settings, journal service, backups.
#include "skarn/FmDevice.h"
#include "skarn/SimpleCommands.h"

namespace skarn {
namespace {

// Sends service commands: barcode printing, printer and display settings, journal card upkeep,
// resets and backups. Commands made of integers alone, or of one password, go through the helpers
// in SimpleCommands.h, and mixed layouts build their own Frame under the device lock. Most
// commands are just sent, while the backup and RAMMP reads also fetch an answer, as a string or
// into a file. Where a command carries a password, it is the first field.
constexpr unsigned char kPrintBC = 0x37;
constexpr unsigned char kFreeID = 0x38;
constexpr unsigned char kSwReset = 0x77;
constexpr unsigned char kRestoreBCKP = 0x78;
constexpr unsigned char kGetBCKP = 0x79;
constexpr unsigned char kTestOstrelFM = 0x7A;
constexpr unsigned char kGetRAMMP = 0x7B;
constexpr unsigned char kSetPRNBd = 0xB4;
constexpr unsigned char kSetBCparm = 0xD5;
constexpr unsigned char kSetPParameter = 0xD6;
constexpr unsigned char kSetPRNcolumns = 0xD8;
constexpr unsigned char kSetDeltaSI = 0xDA;
constexpr unsigned char kSetDispF = 0xDB;
constexpr unsigned char kVerifyCRCELJ = 0xF5;
constexpr unsigned char kCloseELJcard = 0xF7;
constexpr unsigned char kInspectionE1 = 0xF9;

// The backup and service passwords go unconverted on every link.
constexpr bool kUnconverted = false;

}  // namespace

void FmDevice::printBC(std::uint8_t device, int codeType, const std::string& code) {
    auto guard = lock();
    Frame frame(*this, device, kPrintBC);
    frame.integer(codeType).text(code);
    sendFrame(frame);
}

void FmDevice::setBCparm(std::uint8_t device, int textPosition, int textFont, int height, int width) {
    // The list order is the field order on the wire: position, font, height, width. All four are
    // plain ints, so a swap would compile unnoticed.
    sendIntegerCommand(*this, device, kSetBCparm, {textPosition, textFont, height, width});
}

void FmDevice::setPRNcolumns(std::uint8_t device, int width) {
    sendIntegerCommand(*this, device, kSetPRNcolumns, {width});
}

void FmDevice::setPParameter(std::uint8_t device, const std::string& password, int paramType, int value) {
    auto guard = lock();
    Frame frame(*this, device, kSetPParameter);
    // secretText is used for the password instead of text(), and its conversion flag is left at
    // the default here, unlike in the backup commands further down.
    frame.secretText(password).integer(paramType).integer(value);
    sendFrame(frame);
}

void FmDevice::closeELJcard(std::uint8_t device) {
    // The empty list means the command goes without any fields.
    sendIntegerCommand(*this, device, kCloseELJcard, {});
}

void FmDevice::setPRNBd(std::uint8_t device, int baud) {
    sendIntegerCommand(*this, device, kSetPRNBd, {baud});
}

void FmDevice::setDeltaSI(std::uint8_t device, const std::string& password, int deltaSI) {
    auto guard = lock();
    Frame frame(*this, device, kSetDeltaSI);
    frame.secretText(password).integer(deltaSI);
    sendFrame(frame);
}

void FmDevice::setDispF(std::uint8_t device, const std::string& password, int dispF, int dispT,
                        const std::string& parameter) {
    auto guard = lock();
    Frame frame(*this, device, kSetDispF);
    // The password and the two integers come first; the free-form parameter closes the frame as
    // ordinary text.
    frame.secretText(password).integer(dispF).integer(dispT).text(parameter);
    sendFrame(frame);
}

// Has the same fields as setDeltaSI, a password and an integer, so only the command byte separates
// the two.
void FmDevice::inspectionE1(std::uint8_t device, const std::string& password, int deltaSI) {
    auto guard = lock();
    Frame frame(*this, device, kInspectionE1);
    frame.secretText(password).integer(deltaSI);
    sendFrame(frame);
}

void FmDevice::verifyCRCELJ(std::uint8_t device, int closureNumber) {
    sendIntegerCommand(*this, device, kVerifyCRCELJ, {closureNumber});
}

void FmDevice::freeID(std::uint8_t device, bool print, const std::string& freeID) {
    auto guard = lock();
    Frame frame(*this, device, kFreeID);
    // The flag goes as text, "1" to print and "0" not to. Both fields skip conversion, although
    // neither is a password. Inside this body freeID means the parameter, which hides the method
    // of the same name.
    frame.text(print ? "1" : "0", kUnconverted).text(freeID, kUnconverted);
    sendFrame(frame);
}

void FmDevice::swReset(std::uint8_t device, const std::string& password) {
    // Passes kUnconverted, whereas the password commands in cmd_setup.cpp pass true to the same
    // helper. Changing the flag changes how the password is sent.
    sendPasswordCommand(*this, device, kSwReset, password, kUnconverted);
}

void FmDevice::restoreBCKP(std::uint8_t device, const std::string& password) {
    sendPasswordCommand(*this, device, kRestoreBCKP, password, kUnconverted);
}

void FmDevice::testOstrelFM(std::uint8_t device, const std::string& password, int value) {
    auto guard = lock();
    Frame frame(*this, device, kTestOstrelFM);
    // The password skips conversion, but the integer after it is added as in the other commands.
    frame.secretText(password, kUnconverted).integer(value);
    sendFrame(frame);
}

// Fetches one page per call and returns the answer untrimmed. Nothing here loops over pages, so a
// caller wanting several must ask for each in turn.
std::string FmDevice::getBCKP(std::uint8_t device, const std::string& password, int page) {
    auto guard = lock();
    Frame frame(*this, device, kGetBCKP);
    frame.secretText(password, kUnconverted).integer(page);
    return query(frame);
}

// Sends the same request as getBCKP, but the answer goes to filePath. The command byte, the flag
// and the field order must match in both.
void FmDevice::saveBCKP(std::uint8_t device, const std::string& password, int page, const char* filePath) {
    auto guard = lock();
    Frame frame(*this, device, kGetBCKP);
    frame.secretText(password, kUnconverted).integer(page);
    queryToFile(frame, filePath);
}

std::string FmDevice::getRAMMP(std::uint8_t device, const std::string& password) {
    auto guard = lock();
    Frame frame(*this, device, kGetRAMMP);
    frame.secretText(password, kUnconverted);
    return query(frame);
}

// File counterpart of getRAMMP, with the same single password field. There is no page number,
// unlike in saveBCKP.
void FmDevice::saveRAMMP(std::uint8_t device, const std::string& password, const char* filePath) {
    auto guard = lock();
    Frame frame(*this, device, kGetRAMMP);
    frame.secretText(password, kUnconverted);
    queryToFile(frame, filePath);
}

}  // namespace skarn
