#pragma once

#include "skarn/BitmapImage.h"
#include "skarn/CodePageConverter.h"
#include "skarn/protocol/Frame.h"
#include "skarn/protocol/FrameBytes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace skarn {

class LinkDriver;

// The library's single device object: the link driver (not owned), the
// device lock and the settings that outlive one command. Command methods
// take the lock, build one Frame and send it with sendFrame, query,
// queryPending, queryToFile and, for uploads, sendBlocks; failures leave as
// Ostrel06FMException.
class FmDevice {
public:
    explicit FmDevice(LinkDriver& driver);
    FmDevice(const FmDevice&) = delete;
    FmDevice& operator=(const FmDevice&) = delete;
    ~FmDevice();

    // Stores the serial flag and opens the link; on failure closes it again and rethrows.
    void openLink(bool serial);
    void closeLink();

    bool isSerial() const { return serial_; }
    LinkDriver& driver() { return driver_; }

    // The device lock; recursive, so a command method may call another.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // Sends a command frame and awaits its acknowledgement.
    void sendFrame(Frame& frame);
    void sendFrame(const FrameBytes& frame);
    // Sends a question and returns its answer (back from code page 852 on serial).
    std::string query(Frame& frame);
    // As query, without dropping pending input.
    std::string queryPending(Frame& frame);
    // As queryPending, the answer streamed into the named file as it comes (no
    // size limit). The file is written under a temporary name made before the
    // frame goes out and takes the name only when complete; -10201 when it
    // cannot be made, written, flushed or closed.
    void queryToFile(Frame& frame, const char* fileName);
    // Uploads data after a frame; last marks the final upload of the command.
    void sendBlocks(std::string_view data, bool last);

    // Automatic two-line item: fills an item text shorter than 40 bytes with blanks to 40.
    void padItemText(std::string& text) const;
    bool autoTwoLineItem() const { return autoTwoLineItem_; }
    void setAutoTwoLineItem(bool on) { autoTwoLineItem_ = on; }

    // A text field as the device wants it: code page 852 on a serial link.
    std::string toDeviceText(std::string_view text) const;
    // An answer as the caller wants it: Windows-1250.
    std::string fromDeviceText(std::string answer) const;

    // Prepared graphic data by image index, and the last loaded bitmap.
    std::map<int, std::string> rasterGraphics;
    std::map<int, std::string> bandGraphics;
    std::map<int, std::string> columnGraphics;
    std::map<int, std::string> ramGraphics;
    BitmapImage bitmap;

#include "skarn/FmDeviceCommands.inc"

private:
    LinkDriver& driver_;
    CodePageConverter converter_;
    bool serial_ = false;
    std::recursive_mutex mutex_;
    bool autoTwoLineItem_ = false;
};

}  // namespace skarn
