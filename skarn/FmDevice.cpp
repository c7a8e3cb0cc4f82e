/*
 * Puts locking and text conversion between the callers and the link driver. Frames are finished
 * here, sent under the device's lock, and answers are converted back for the caller when the link
 * is serial.
 */
#include "skarn/FmDevice.h"

#include "skarn/ExportSupport.h"
#include "skarn/protocol/LinkDriver.h"

namespace skarn {

FmDevice::FmDevice(LinkDriver& driver) : driver_(driver) {}

FmDevice::~FmDevice() = default;

void FmDevice::openLink(bool serial) {
    // Set before the attempt and kept if it fails; the text conversions depend on it.
    serial_ = serial;
    try {
        driver_.open();
    } catch (...) {
        driver_.close();
        throw;
    }
}

void FmDevice::closeLink() {
    driver_.close();
}

void FmDevice::sendFrame(Frame& frame) {
    // The lock is taken by the overload called here.
    sendFrame(frame.finish());
}

void FmDevice::sendFrame(const FrameBytes& frame) {
    auto guard = lock();
    driver_.sendFrame(frame);
}

std::string FmDevice::query(Frame& frame) {
    auto guard = lock();
    return fromDeviceText(driver_.query(frame.finish()));
}

std::string FmDevice::queryPending(Frame& frame) {
    auto guard = lock();
    return fromDeviceText(driver_.queryPending(frame.finish()));
}

namespace {

// Hands the answer's data on as the caller wants it.
class CallerTextSink : public AnswerSink {
public:
    CallerTextSink(const FmDevice& device, AnswerSink& out) : device_(device), out_(out) {}
    void restart() override { out_.restart(); }
    // Conversion maps each byte by itself, so the answer may arrive in pieces cut anywhere.
    void append(std::string_view data) override { out_.append(device_.fromDeviceText(std::string(data))); }

private:
    const FmDevice& device_;
    AnswerSink& out_;
};

}  // namespace

void FmDevice::queryToFile(Frame& frame, const char* fileName) {
    auto guard = lock();
    // Opened before the query, so a file that cannot be created fails before anything is sent. If
    // the query throws, finish() is not reached and the destructor removes the temporary file.
    OutputFile file(fileName);
    CallerTextSink sink(*this, file);
    driver_.queryPending(frame.finish(), sink);
    file.finish();
}

void FmDevice::sendBlocks(std::string_view data, bool last) {
    auto guard = lock();
    driver_.sendBlocks(data, last);
}

void FmDevice::padItemText(std::string& text) const {
    // A text of 25 characters gets 15 blanks; one of 40 or more is left as it is.
    if (autoTwoLineItem_ && text.size() < 40)
        text.append(40 - text.size(), ' ');
}

// A serial module speaks code page 852; over TCP texts go and come unchanged.
std::string FmDevice::toDeviceText(std::string_view text) const {
    return serial_ ? converter_.toDevice(text) : std::string(text);
}

std::string FmDevice::fromDeviceText(std::string answer) const {
    return serial_ ? converter_.fromDevice(answer) : answer;
}

}  // namespace skarn
