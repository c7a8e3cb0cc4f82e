// Exports of the text, display and header commands.
#include "skarn/ExportSupport.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::runOnDevice;

extern "C" {

// Logs the row and the text, then lets the device method do the printing. Row number and text
// length are not checked at this level.
SKARN_API int printAnnouncement(int device, int rowNumber, const char* text) {
    CallLine("printAnnouncement").arg("device ", device).arg(", rowNumber ", rowNumber).arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.printAnnouncement(device, rowNumber, text); });
}

// Differs from printAnnouncement in the logged name and in the device method called. The arguments
// and their order are the same, so the two should be kept in step.
SKARN_API int printAnnouncementNF(int device, int rowNumber, const char* text) {
    CallLine("printAnnouncementNF").arg("device ", device).arg(", rowNumber ", rowNumber).arg(", text ", text)
        .write();
    return runOnDevice([&](FmDevice& fm) { fm.printAnnouncementNF(device, rowNumber, text); });
}

// The escape sequence and the text stay separate arguments down to the device method. Nothing is
// joined or interpreted here.
SKARN_API int printDisplay(int device, int displayType, const char* escSequence, const char* text) {
    CallLine("printDisplay").arg("device ", device).arg(", displayType ", displayType)
        .arg(", escSequence ", escSequence).arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.printDisplay(device, displayType, escSequence, text); });
}

// Takes the display type and escape sequence in the same order as printDisplay, but no text.
SKARN_API int clearDisplay(int device, int displayType, const char* escSequence) {
    CallLine("clearDisplay").arg("device ", device).arg(", displayType ", displayType)
        .arg(", escSequence ", escSequence).write();
    return runOnDevice([&](FmDevice& fm) { fm.clearDisplay(device, displayType, escSequence); });
}

// Writes no call-log line.
SKARN_API int setPreline(int device, const char* text) {
    // The result comes from runOnDevice as for the neighbouring exports, so callers see the same
    // kind of return code although nothing is logged.
    return runOnDevice([&](FmDevice& fm) { fm.setPreline(device, text); });
}

SKARN_API int setPostline(int device, const char* description) {
    CallLine("setPostline ").arg("device ", device).arg(", description ", description).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPostline(device, description); });
}

// The one export in this group that takes a password. The log line gets its label alone, while the
// row and text are logged with their values.
SKARN_API int setHeader(int device, const char* password, int rowNumber, const char* text) {
    CallLine("setHeader ").arg("device ", device).password(", password ").arg(", rowNumber ", rowNumber)
        .arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.setHeader(device, password, rowNumber, text); });
}

// Sets a single text without a row number or password, unlike setHeader.
SKARN_API int setAdditionalHeader(int device, const char* text) {
    CallLine("setAdditionalHeader ").arg("device ", device).arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.setAdditionalHeader(device, text); });
}

SKARN_API int setAdditionalFooter(int device, const char* text) {
    CallLine("setAdditionalFooter ").arg("device ", device).arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.setAdditionalFooter(device, text); });
}

// Same form as setAdditionalFooter, with a separate device method, so the two texts are set
// independently at this level.
SKARN_API int setSuperFooter(int device, const char* text) {
    CallLine("setSuperFooter ").arg("device ", device).arg(", text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.setSuperFooter(device, text); });
}

}  // extern "C"
