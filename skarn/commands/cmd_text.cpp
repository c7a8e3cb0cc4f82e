// Text, display and header commands.
#include "skarn/FmDevice.h"
#include "skarn/SimpleCommands.h"

namespace skarn {
namespace {

// Sends the texts the device prints or displays: announcements, display lines, headers and
// footers. A command made of an integer and a text goes through sendRowAndText, and one made of a
// single text through sendTextCommand. Just printDisplay and setHeader have other layouts and
// build their own Frame under the device lock. Row numbers and text lengths are passed on without
// checks.
constexpr unsigned char kPrintAnnouncement = 0x31;
constexpr unsigned char kPrintAnnouncementNF = 0x32;
constexpr unsigned char kSetHeader = 0xBC;
constexpr unsigned char kSetAdditionalHeader = 0xC1;
constexpr unsigned char kSetAdditionalFooter = 0xC2;
constexpr unsigned char kSetPreline = 0xC3;
constexpr unsigned char kSetPostline = 0xC4;
constexpr unsigned char kPrintDisplay = 0xC5;
constexpr unsigned char kClearDisplay = 0xC6;
constexpr unsigned char kSetSuperFooter = 0xCE;

// Takes the device lock itself, so its callers do not. The integer always precedes the text,
// whatever it stands for in the command.
void sendRowAndText(FmDevice& fm, std::uint8_t device, unsigned char command, int row, const std::string& text) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    frame.integer(row).text(text);
    fm.sendFrame(frame);
}

}  // namespace

void FmDevice::printAnnouncement(std::uint8_t device, int rowNumber, const std::string& text) {
    sendRowAndText(*this, device, kPrintAnnouncement, rowNumber, text);
}

void FmDevice::printAnnouncementNF(std::uint8_t device, int rowNumber, const std::string& text) {
    sendRowAndText(*this, device, kPrintAnnouncementNF, rowNumber, text);
}

void FmDevice::printDisplay(std::uint8_t device, int displayType, const std::string& escSequence,
                            const std::string& text) {
    auto guard = lock();
    Frame frame(*this, device, kPrintDisplay);
    // The escape sequence goes ahead of the text it accompanies, as a field of its own; the two
    // are not joined.
    frame.integer(displayType).text(escSequence).text(text);
    sendFrame(frame);
}

void FmDevice::clearDisplay(std::uint8_t device, int displayType, const std::string& escSequence) {
    // Reuses the row helper because the layout is the same: displayType takes the place of the row
    // and escSequence that of the text.
    sendRowAndText(*this, device, kClearDisplay, displayType, escSequence);
}

void FmDevice::setPreline(std::uint8_t device, const std::string& text) {
    sendTextCommand(*this, device, kSetPreline, {text}, true);
}

void FmDevice::setPostline(std::uint8_t device, const std::string& description) {
    sendTextCommand(*this, device, kSetPostline, {description}, true);
}

// Unlike the additional header and footer setters, this one needs a password, sent first, and
// addresses a single row per call.
void FmDevice::setHeader(std::uint8_t device, const std::string& password, int rowNumber, const std::string& text) {
    auto guard = lock();
    Frame frame(*this, device, kSetHeader);
    frame.secretText(password).integer(rowNumber).text(text);
    sendFrame(frame);
}

void FmDevice::setAdditionalHeader(std::uint8_t device, const std::string& text) {
    sendTextCommand(*this, device, kSetAdditionalHeader, {text}, true);
}

void FmDevice::setAdditionalFooter(std::uint8_t device, const std::string& text) {
    sendTextCommand(*this, device, kSetAdditionalFooter, {text}, true);
}

// Same single-text layout as the additional header and footer; the command byte decides which text
// is replaced.
void FmDevice::setSuperFooter(std::uint8_t device, const std::string& text) {
    sendTextCommand(*this, device, kSetSuperFooter, {text}, true);
}

}  // namespace skarn
