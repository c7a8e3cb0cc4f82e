// Graphic header commands: preparing one-bit BMP files and loading them into the printer.
#include "skarn/FileNames.h"
#include "skarn/FmDevice.h"
#include "skarn/Numbers.h"
#include "skarn/Ostrel06FMException.h"
#include "skarn/ReturnCodes.h"
#include "skarn/bmp_encodings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace skarn {
namespace {

constexpr unsigned char kLoadGHMMC = 0xD0;
// The three methods differ in the first fields: loadGHNV sends the picture count, loadGHNV2 one
// picture number, loadRAMBitMap an empty text and then the number 9.
constexpr unsigned char kLoadGHNV = 0xD1;  // also loadGHNV2 and loadRAMBitMap
constexpr unsigned char kLoadGHMMC1 = 0xD2;
constexpr unsigned char kPrintGraphic = 0xDE;

// loadRAMBitMap looks for this index, so its picture must have been prepared with imageIndex 9.
constexpr int kRamBitmapIndex = 9;
constexpr int kMaxNvImages = 6;

// Stands in for a picture that was never prepared.
const std::string kNoPicture(4, '\0');

// Gives nothing when the file cannot be opened or a read fails. An empty file gives an empty
// string, which the BMP decoder then rejects.
std::optional<std::string> readFile(const std::string& windows1250Name) {
    std::ifstream in(systemFileName(windows1250Name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

// Returns a reference into the map or to the fallback, so callers copy it at once; loadRAMBitMap
// even passes a temporary as fallback.
const std::string& entryOr(const std::map<int, std::string>& map, int index, const std::string& fallback) {
    auto it = map.find(index);
    return it == map.end() ? fallback : it->second;
}

// Six spacings run together, each at least two digits.
std::string spacingsField(std::span<const int> spacings) {
    // Spacings 5, 12, 0, 0, 0, 0 give 051200000000. A value of 100 or more takes three digits and
    // moves those after it.
    std::string field;
    for (int spacing : spacings) {
        if (spacing < 10)
            field += '0';
        field += integerText(spacing);
    }
    return field;
}

const char* flagText(bool on) {
    return on ? "1" : "0";
}

// The caller must hold the lock, since frame and blocks belong together. The true marks the data
// as the last upload of the command.
void sendFrameAndUpload(FmDevice& fm, Frame& frame, const std::string& data) {
    fm.sendFrame(frame);
    fm.sendBlocks(data, true);
}

}  // namespace

void FmDevice::prepareGraphicHeader(int imageIndex, const std::string& fileName, bool inverse) {
    bitmap.clear();
    std::fputs(("Path: " + fileName + "\n").c_str(), stdout);
    const std::optional<std::string> bytes = readFile(fileName);
    BmpReadResult read;
    read.code = codes::kLinkFailure;
    if (bytes)
        read = decodeMonochromeBmp(*bytes);
    // Two tests, because OK is printed between them: a 24-bit bitmap prints OK and then throws, an
    // unloadable file throws before it.
    if (read.code == codes::kLinkFailure)
        throw Ostrel06FMException(read.code);
    std::fputs("OK\n", stdout);
    if (read.code != codes::kSuccess)
        throw Ostrel06FMException(read.code);

    bitmap.loaded = true;
    bitmap.width = read.bitmap.width;
    bitmap.height = read.bitmap.height;
    // Copied, not moved: encodeGraphic below still reads these pixels.
    bitmap.pixels = read.bitmap.pixels;

    GraphicEncodings encodings = encodeGraphic(read.bitmap, inverse);
    // An index keeps the data of its first preparation.
    rasterGraphics.emplace(imageIndex, std::move(encodings.raster));
    bandGraphics.emplace(imageIndex, std::move(encodings.band));
    // Has to copy the column data before the next line moves it away.
    ramGraphics.emplace(imageIndex, encodings.column);
    columnGraphics.emplace(imageIndex, std::move(encodings.column));
}

// Uploads the raster form; loadGHMMC1 has its own command byte and takes the band form. An
// unprepared number still sends the command, with four zero bytes as data.
void FmDevice::loadGHMMC(std::uint8_t device, int imageNumber, int leftSpacing) {
    auto guard = lock();
    const std::string data = entryOr(rasterGraphics, imageNumber, kNoPicture);
    Frame frame(*this, device, kLoadGHMMC);
    frame.integer(imageNumber).integer(leftSpacing);
    sendFrameAndUpload(*this, frame, data);
}

void FmDevice::loadGHMMC1(std::uint8_t device, int imageNumber, int leftSpacing) {
    auto guard = lock();
    const std::string data = entryOr(bandGraphics, imageNumber, kNoPicture);
    Frame frame(*this, device, kLoadGHMMC1);
    frame.integer(imageNumber).integer(leftSpacing);
    sendFrameAndUpload(*this, frame, data);
}

// Sends one command, then the pictures 1 to imageCount in column form. A count above six returns
// silently, before the lock and with nothing sent.
void FmDevice::loadGHNV(std::uint8_t device, int imageCount, std::span<const int> leftSpacings,
                        bool printLogoAfterPrint) {
    // The device holds at most six pictures.
    if (imageCount > kMaxNvImages)
        return;
    auto guard = lock();
    std::vector<std::string> images;
    // An unprepared number adds four zero bytes rather than being skipped, so the uploads match
    // the count in the frame.
    for (int k = 1; k <= imageCount; ++k)
        images.push_back(entryOr(columnGraphics, k, kNoPicture));
    Frame frame(*this, device, kLoadGHNV);
    frame.integer(imageCount).text(spacingsField(leftSpacings), false).text(flagText(printLogoAfterPrint), false);
    sendFrame(frame);
    try {
        // With three pictures the last flag goes false, false, true.
        for (std::size_t i = 0; i < images.size(); ++i)
            sendBlocks(images[i], i + 1 == images.size());
    } catch (const Ostrel06FMException& e) {
        std::fputs((std::string(e.what()) + "\n").c_str(), stdout);
        throw;
    }
}

// Sends a separate command per prepared picture: with 1 and 3 prepared and a count of 3, two
// frames go out, numbered 1 and 3. The lock is taken anew for each number, so it is not held
// across the whole series.
void FmDevice::loadGHNV2(std::uint8_t device, int imageCount, std::span<const int> leftSpacings,
                         bool printLogoAfterPrint) {
    for (int k = 1; k <= imageCount; ++k) {
        auto guard = lock();
        auto it = ramGraphics.find(k);
        if (it == ramGraphics.end())
            continue;
        const std::string data = it->second;
        Frame frame(*this, device, kLoadGHNV);
        frame.integer(k).text(spacingsField(leftSpacings), false).text(flagText(printLogoAfterPrint), false);
        sendFrameAndUpload(*this, frame, data);
    }
}

// Without a picture 9 the data is an empty string, not the four zero bytes that loadGHNV uses.
void FmDevice::loadRAMBitMap(std::uint8_t device, int leftSpacing, bool printLogoAfterPrint) {
    auto guard = lock();
    const std::string data = entryOr(ramGraphics, kRamBitmapIndex, std::string());
    Frame frame(*this, device, kLoadGHNV);
    frame.text("", false).integer(kRamBitmapIndex).integer(leftSpacing).text(flagText(printLogoAfterPrint), false);
    sendFrameAndUpload(*this, frame, data);
}

// Takes the image bytes from the caller as they are and does not look at the prepared pictures.
// Empty data is replaced with four zero bytes.
void FmDevice::printGraphic(std::uint8_t device, int printType, int graphicIndex, std::string_view imageData) {
    auto guard = lock();
    Frame frame(*this, device, kPrintGraphic);
    frame.integer(printType).integer(graphicIndex);
    sendFrameAndUpload(*this, frame, imageData.empty() ? kNoPicture : std::string(imageData));
}

}  // namespace skarn
