// Exports of the graphic header commands.
#include "skarn/ExportSupport.h"

#include <array>
#include <span>

using skarn::CallLine;
using skarn::FmDevice;
using skarn::runOnDevice;

namespace {

// Common body of loadGHNV and loadGHNV2, which pass in their own log name and device method.
// spacings is only a view of the array in the calling export; that array outlives this call, so
// nothing has to be copied.
int nvCommand(const char* logName, int device, int imageCount, std::span<const int> spacings,
              bool printLogoAfterPrint, void (FmDevice::*method)(std::uint8_t, int, std::span<const int>, bool)) {
    // One label for each spacing, in order. The labels bring their own leading comma, so the loop
    // adds no separators.
    static const char* const kLabels[] = {", leftSpacing1 ", ", leftSpacing2 ", ", leftSpacing3 ",
                                          ", leftSpacing4 ", ", leftSpacing5 ", ", leftSpacing6 "};
    // Kept as a named object because the number of fields comes from a loop. The calls below
    // discard the result of arg, so they rely on it changing this line in place.
    CallLine line(logName);
    line.arg("device ", device).arg(", imageCount ", imageCount);
    // The index is used for kLabels too, so spacings may hold at most six values. The loop follows
    // the span and not imageCount: with imageCount = 2 all six spacings are still logged and
    // passed on.
    for (std::size_t i = 0; i < spacings.size(); ++i)
        line.arg(kLabels[i], spacings[i]);
    line.arg(", printLogoAfterPrint ", printLogoAfterPrint).write();
    return runOnDevice([&](FmDevice& fm) { (fm.*method)(device, imageCount, spacings, printLogoAfterPrint); });
}

}  // namespace

extern "C" {

// Uses the same device method as prepareGraphicHeader_inverse with the inverse flag fixed to
// false. Neither form takes a device number.
SKARN_API int prepareGraphicHeader(int imageIndex, const char* fileName) {
    CallLine("prepareGraphicHeader ").arg("imageIndex ", imageIndex).arg(", fileName ", fileName).write();
    return runOnDevice([&](FmDevice& fm) { fm.prepareGraphicHeader(imageIndex, fileName, false); });
}

SKARN_API int prepareGraphicHeader_inverse(int imageIndex, const char* fileName, int inverse) {
    CallLine("prepareGraphicHeader_inverse ").arg("imageIndex ", imageIndex).arg(", fileName ", fileName)
        .arg(", inverse ", inverse).write();
    // Any nonzero value counts as true, so 1 and -1 both request inversion, while the log keeps
    // the raw number.
    return runOnDevice([&](FmDevice& fm) { fm.prepareGraphicHeader(imageIndex, fileName, inverse != 0); });
}

SKARN_API int loadGHMMC(int device, int imageNumber, int leftSpacing) {
    CallLine("loadGHMMC ").arg("device ", device).arg(", imageNumber ", imageNumber)
        .arg(", leftSpacing ", leftSpacing).write();
    return runOnDevice([&](FmDevice& fm) { fm.loadGHMMC(device, imageNumber, leftSpacing); });
}

SKARN_API int loadGHMMC1(int device, int imageNumber, int leftSpacing) {
    CallLine("loadGHMMC1 ").arg("device ", device).arg(", imageNumber ", imageNumber)
        .arg(", leftSpacing ", leftSpacing).write();
    return runOnDevice([&](FmDevice& fm) { fm.loadGHMMC1(device, imageNumber, leftSpacing); });
}

// Here printLogoAfterPrint is an int, whereas loadGHNV2 takes a bool. These are extern "C"
// functions, so the exported name does not carry parameter types and a mismatch in a caller's
// declaration would not show up at link time.
SKARN_API int loadGHNV(int device, int imageCount, int leftSpacing1, int leftSpacing2, int leftSpacing3,
                       int leftSpacing4, int leftSpacing5, int leftSpacing6, int printLogoAfterPrint) {
    // Gathers the six separate parameters into one array so that nvCommand can handle them as a
    // span. The position decides the label: leftSpacing1 at index 0 is logged under the first one.
    const std::array<int, 6> spacings{leftSpacing1, leftSpacing2, leftSpacing3,
                                      leftSpacing4, leftSpacing5, leftSpacing6};
    return nvCommand("loadGHNV ", device, imageCount, spacings,
                     printLogoAfterPrint != 0, &FmDevice::loadGHNV);
}

// Differs from loadGHNV in the type of the last parameter and in the device method it selects; the
// rest of the path is shared.
SKARN_API int loadGHNV2(int device, int imageCount, int leftSpacing1, int leftSpacing2, int leftSpacing3,
                        int leftSpacing4, int leftSpacing5, int leftSpacing6, bool printLogoAfterPrint) {
    const std::array<int, 6> spacings{leftSpacing1, leftSpacing2, leftSpacing3,
                                      leftSpacing4, leftSpacing5, leftSpacing6};
    return nvCommand("loadGHNV2 ", device, imageCount, spacings,
                     printLogoAfterPrint, &FmDevice::loadGHNV2);
}

SKARN_API int loadRAMBitMap(int device, int leftSpacing, bool printLogoAfterPrint) {
    CallLine("loadRAMBitMap ").arg("device ", device).arg(", leftSpacing ", leftSpacing)
        .arg(", printLogoAfterPrint ", printLogoAfterPrint).write();
    return runOnDevice([&](FmDevice& fm) { fm.loadRAMBitMap(device, leftSpacing, printLogoAfterPrint); });
}

SKARN_API int printGraphic(int device, int printType, int graphicIndex, const char* imageData,
                           int imageDataByteSize) {
    // Logs the size of the image and not its bytes, which may be binary.
    CallLine("printGraphic ").arg("device ", device).arg(", printType ", printType)
        .arg(", graphicIndex ", graphicIndex).arg(", imageDataByteSize ", imageDataByteSize).write();
    // The length comes from the caller and not from a terminator, so zero bytes inside the image
    // are kept. A null pointer or a size of 0 or less gives an empty view. Checking the sign
    // before the cast matters, since -1 cast to size_t would become a huge length. The view does
    // not own the bytes, so imageData must stay valid during the call.
    const std::string_view data = imageData && imageDataByteSize > 0
                                      ? std::string_view(imageData, static_cast<std::size_t>(imageDataByteSize))
                                      : std::string_view();
    return runOnDevice([&](FmDevice& fm) { fm.printGraphic(device, printType, graphicIndex, data); });
}

}  // extern "C"
