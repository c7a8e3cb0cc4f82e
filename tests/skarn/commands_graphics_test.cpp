// The one-bit BMP reader, the printer encodings and the graphic header commands against fmsim.

#include "commands_bmp_files.h"
#include "commands_support.h"

#include "skarn/bmp_encodings.h"
#include "skarn/bmp_reader.h"

namespace skarn::testing {
namespace {

using skarn_test::BmpSpec;
using skarn_test::bmpBytes;
using skarn_test::writeBmp;
using std::string;

// Gives a pattern that moves one column to the right with each row: false at x = 0, 3, 6 in row 0,
// at x = 1, 4, 7 in row 1 and at x = 2, 5, 8 in row 2. Flipped rows or shifted columns therefore
// do not compare equal. True stands for a light pixel, which the reader returns as 1.
bool checker(int x, int y) {
    return (x + 2 * y) % 3 != 0;
}

TEST(BmpReader, ReadsRowsFromTheTopWhateverTheRowOrderAndPalette) {
    for (bool topDown : {false, true}) {
        for (bool lightFirst : {false, true}) {
            // Names the failing combination: "10" is a top-down file with the dark palette entry
            // first.
            SCOPED_TRACE(std::to_string(topDown) + std::to_string(lightFirst));
            // A width of 21 is no multiple of eight. Each row takes three bytes with three unused
            // bits and is padded to four, so both the bit tail and the row padding are exercised.
            BmpSpec spec{21, 10, 1, topDown, lightFirst, checker};
            const BmpReadResult read = decodeMonochromeBmp(bmpBytes(spec));
            ASSERT_EQ(read.code, 0);
            ASSERT_EQ(read.bitmap.width, 21u);
            ASSERT_EQ(read.bitmap.height, 10u);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 21; ++x)
                    ASSERT_EQ(read.bitmap.at(x, y), checker(x, y) ? 1 : 0) << x << "," << y;
        }
    }
}

TEST(BmpReader, ReadsTheOldCoreHeaderWithThreeBytePaletteEntries) {
    // 3 x 2 pixels, 12-byte header, palette white then black; row bytes 0b010..., 0b101...
    string b = "BM";
    // The file size is 14 bytes of file header, 12 of core header, 6 of palette and 8 of pixel
    // rows, 40 in all.
    skarn_test::putLe(b, 14 + 12 + 6 + 8, 4);
    skarn_test::putLe(b, 0, 4);
    // Offset of the pixel data: 14 + 12 + 6 = 32.
    skarn_test::putLe(b, 14 + 12 + 6, 4);
    // In the core header only its own size takes four bytes. Width, height, planes and bits per
    // pixel take two each, so comparing with 12 picks the field size. That works as long as no
    // other value in the list is 12.
    for (std::uint32_t v : {12u, 3u, 2u, 1u, 1u})
        skarn_test::putLe(b, v, v == 12u ? 4 : 2);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    b += string("\xFF\xFF\xFF\x00\x00\x00", 6);
    // 0xA0 starts with the bits 101 and 0x40 with 010. The top row is the second one, 010, and
    // reads as 1, 0, 1 because a clear bit is light; the bottom row reads as 0, 1, 0. Each row is
    // padded to four bytes.
    b += string("\xA0\x00\x00\x00\x40\x00\x00\x00", 8);  // bottom row first
    const BmpReadResult read = decodeMonochromeBmp(b);
    ASSERT_EQ(read.code, 0);
    ASSERT_EQ(read.bitmap.width, 3u);
    ASSERT_EQ(read.bitmap.height, 2u);
    // Index 0 is white here, so a clear bit is light.
    EXPECT_EQ(read.bitmap.pixels, (std::vector<std::uint8_t>{1, 0, 1, 0, 1, 0}));
}

TEST(BmpReader, RefusesWhatIsNotAOneBitBitmap) {
    // The valid picture from which the damaged ones are cut, so each of them differs from a
    // readable file in one respect.
    const string good = bmpBytes(BmpSpec{8, 8, 1});
    string colour = bmpBytes(BmpSpec{8, 8, 24});
    string compressed = good;
    // Byte 30 is the low byte of the compression field: 14 bytes of file header plus 16 into the
    // info header.
    compressed[30] = 1;  // BI_RLE8
    // 54 bytes and a palette whose sizes claim 2^31 - 1 empty rows, or as many empty columns.
    string emptyRows = bmpBytes(BmpSpec{0, 1, 1});
    // Height sits at offset 22 and width at 18, both little-endian, so these bytes read as
    // 2147483647. With the other side zero the picture needs no pixel bytes at all, and a check of
    // the data length alone would let it through to a loop or an allocation of that size.
    emptyRows.replace(22, 4, string("\xFF\xFF\xFF\x7F", 4));
    string emptyColumns = bmpBytes(BmpSpec{1, 0, 1});
    emptyColumns.replace(18, 4, string("\xFF\xFF\xFF\x7F", 4));
    // A colour picture has its own code, -10104, while the other refusals share -10201. Cutting
    // four bytes removes one padded row of the 8 x 8 picture, and cutting at 30 ends the file just
    // before the compression field.
    const struct {
        const char* name;
        string bytes;
        int code;
    } cases[] = {
        {"colour", colour, -10104},
        {"empty", "", -10201},
        {"not a bitmap", "GIF89a and some more bytes of a picture", -10201},
        {"pixel data cut off", good.substr(0, good.size() - 4), -10201},
        {"header cut off", good.substr(0, 30), -10201},
        {"compressed", compressed, -10201},
        {"rows without columns", emptyRows, -10201},
        {"columns without rows", emptyColumns, -10201},
        {"a few empty rows", bmpBytes(BmpSpec{0, 5, 1}), -10201},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeMonochromeBmp(c.bytes).code, c.code) << c.name;
}

// Widening to size_t before multiplying keeps the product from wrapping at 32 bits. A zero side
// gives an empty pixel vector.
MonoBitmap allLight(std::uint32_t w, std::uint32_t h) {
    return MonoBitmap{w, h, std::vector<std::uint8_t>(std::size_t(w) * h, 1)};
}

TEST(GraphicEncodings, HeadersAndSizesOfA20By10Picture) {
    const GraphicEncodings e = encodeGraphic(allLight(20, 10), false);
    // Twenty pixels need three bytes a row, which is the first number of the header, low byte
    // first.
    EXPECT_EQ(e.raster.substr(0, 4), string("\x03\x00\x11\x00", 4));
    // The ten rows are filled up to sixteen, the next multiple of eight, with three bytes for each
    // row.
    EXPECT_EQ(e.raster.size(), 4u + 16 * 3);
    // The band header counts 20 single columns (0x14) and two bands of eight rows, so the body is
    // 20 * 2 = 40 bytes.
    EXPECT_EQ(e.band.substr(0, 4), string("\x14\x00\x02\x00", 4));
    EXPECT_EQ(e.band.size(), 4u + 40);
    // The column header counts the width in bytes, so the body covers 3 * 8 = 24 columns of two
    // bytes each, 48 in all.
    EXPECT_EQ(e.column.substr(0, 4), string("\x03\x00\x02\x00", 4));
    EXPECT_EQ(e.column.size(), 4u + 48);

    // A picture without columns still gets its headers, and the height stays in them; only the
    // body is gone.
    const GraphicEncodings empty = encodeGraphic(allLight(0, 10), false);
    EXPECT_EQ(empty.raster, string("\x00\x00\x11\x00", 4));
    EXPECT_EQ(empty.band, string("\x00\x00\x02\x00", 4));
    EXPECT_EQ(empty.column, string("\x00\x00\x02\x00", 4));
}

TEST(GraphicEncodings, PaddingBeyondThePictureIsBlankOrSetWhenInverted) {
    // A light picture prints nothing; beyond it nothing either, unless inverted.
    const GraphicEncodings plain = encodeGraphic(allLight(20, 10), false);
    EXPECT_EQ(plain.raster.substr(4), string(48, '\0'));
    EXPECT_EQ(plain.column.substr(4), string(48, '\0'));
    const GraphicEncodings inverted = encodeGraphic(allLight(20, 10), true);
    // Inversion also covers the padding: the four spare bits of each raster row and the six rows
    // below the picture are set too.
    EXPECT_EQ(inverted.raster.substr(4), string(48, '\xFF'));
    EXPECT_EQ(inverted.band.substr(4), string(40, '\xFF'));
    EXPECT_EQ(inverted.column.substr(4), string(48, '\xFF'));

    // Zero is a dark pixel, and dark pixels are the ones that print.
    MonoBitmap dark{20, 10, std::vector<std::uint8_t>(200, 0)};
    const GraphicEncodings d = encodeGraphic(dark, false);
    // Row 0: 20 printed columns, then four blank bits of padding.
    EXPECT_EQ(d.raster.substr(4, 3), "\xFF\xFF\xF0");
    // Row 10 lies below the picture.
    EXPECT_EQ(d.raster.substr(4 + 10 * 3, 3), string(3, '\0'));
    // Band 1 holds rows 8 and 9 only.
    EXPECT_EQ(d.band[4 + 20], '\xC0');
    // Column 20 lies right of the picture.
    EXPECT_EQ(d.column.substr(4 + 20 * 2, 2), string(2, '\0'));
}

TEST(GraphicEncodings, BitOrderOfEachEncoding) {
    // Nine is one more than a byte holds, so each encoding needs a second byte and a mix-up of
    // byte order or stride shows.
    MonoBitmap picture = allLight(9, 9);
    picture.pixels[0] = 0;          // (0, 0)
    picture.pixels[1 * 9 + 8] = 0;  // (8, 1)
    const GraphicEncodings e = encodeGraphic(picture, false);
    // Raster: W = 2 bytes a row, leftmost pixel in the highest bit.
    EXPECT_EQ(e.raster[4 + 0], '\x80');
    // Pixel (8, 1) is in row 1, so it skips two bytes, and x = 8 is the first bit of the second
    // byte.
    EXPECT_EQ(e.raster[4 + 1 * 2 + 1], '\x80');
    // Band: w = 9 bytes a band, top row in the highest bit.
    EXPECT_EQ(e.band[4 + 0], '\x80');
    // Column 8 of band 0; y = 1 is the second bit from the top, 0x40.
    EXPECT_EQ(e.band[4 + 8], '\x40');
    // Column: H = 2 bytes a column.
    EXPECT_EQ(e.column[4 + 0], '\x80');
    // Column 8 begins after 8 * 2 = 16 bytes, and y = 1 again gives 0x40.
    EXPECT_EQ(e.column[4 + 8 * 2], '\x40');
    // Counting the set bits proves that nothing else prints, padding included. The cast to
    // unsigned char matters: where char is signed, 0x80 would widen to a negative int and count
    // extra ones.
    int printed = 0;
    for (char c : e.raster.substr(4))
        printed += __builtin_popcount(static_cast<unsigned char>(c));
    EXPECT_EQ(printed, 2);
}

// Writes two pictures before each test. They differ in size and content, 20 x 10 patterned and 16
// x 8 all dark, so an upload shows which of them it came from.
class GraphicCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        first = folder.file("logo.bmp");
        second = folder.file("druhe.bmp");
        writeBmp(first, BmpSpec{20, 10, 1, false, false, checker});
        writeBmp(second, BmpSpec{16, 8, 1, false, false, [](int, int) { return false; }});
        restart();
    }

    string first;
    string second;
};

TEST_F(GraphicCommandTest, PreparedPicturesAreUploadedAfterTheirFrames) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(prepareGraphicHeader(1, first.c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Path: " + first + "\nOK\n");
    // The inverse flag is stored with the picture: the load under index 9 further down has to send
    // it inverted.
    ASSERT_EQ(prepareGraphicHeader_inverse(9, second.c_str(), 1), 0);
    // A second preparation of an index keeps its first picture.
    ASSERT_EQ(prepareGraphicHeader(1, second.c_str()), 0);
    // The repeated preparation of index 1 is logged like the others, although its picture is not
    // kept.
    EXPECT_EQ(callLog(), "prepareGraphicHeader imageIndex 1, fileName " + first +
                             "\r\nprepareGraphicHeader_inverse imageIndex 9, fileName " + second +
                             ", inverse 1\r\nprepareGraphicHeader imageIndex 1, fileName " + second + "\r\n");

    const BmpReadResult firstPicture = decodeMonochromeBmp(readFile(first));
    // Encoded from the first file, so the uploads under index 1 also prove that the later
    // preparation did not replace it.
    const GraphicEncodings expected = encodeGraphic(firstPicture.bitmap, false);
    ASSERT_EQ(loadGHMMC(1, 1, 5), 0);
    ASSERT_EQ(loadGHMMC1(1, 1, 6), 0);
    // Loading an index that was never prepared is no error for the caller.
    ASSERT_EQ(loadGHMMC(1, 2, 0), 0);
    auto recorded = frames();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].command, 0xD0);
    EXPECT_EQ(body(recorded[0]), fields({"1", "5"}));
    EXPECT_EQ(recorded[0].uploadData(), expected.raster);
    EXPECT_EQ(recorded[0].uploads.back().terminator, 0x03);
    EXPECT_EQ(recorded[1].command, 0xD2);
    EXPECT_EQ(recorded[1].uploadData(), expected.band);
    // Nothing prepared under 2: four zero bytes.
    EXPECT_EQ(recorded[2].uploadData(), string(4, '\0'));

    // restart() gives empty frames and an empty call log, but the prepared pictures survive it;
    // the next load depends on that.
    restart();
    // The caller passes no index here. The frame names 9, and the upload is the picture prepared
    // under 9, inverted and in the column encoding.
    ASSERT_EQ(loadRAMBitMap(1, 3, true), 0);
    recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].command, 0xD1);
    EXPECT_EQ(body(recorded[0]), fields({"", "9", "3", "1"}));
    EXPECT_EQ(recorded[0].uploadData(), encodeGraphic(decodeMonochromeBmp(readFile(second)).bitmap, true).column);
    EXPECT_EQ(callLog(), "loadRAMBitMap device 1, leftSpacing 3, printLogoAfterPrint 1\r\n");
}

TEST_F(GraphicCommandTest, NvLoadsSendTheirImagesInTurn) {
    ASSERT_EQ(prepareGraphicHeader(1, first.c_str()), 0);
    ASSERT_EQ(prepareGraphicHeader(3, second.c_str()), 0);
    restart();

    // An image count of 7 returns 0 but sends nothing, though the call is still logged.
    EXPECT_EQ(loadGHNV(1, 7, 1, 2, 3, 4, 5, 6, 1), 0);
    EXPECT_TRUE(frames().empty());

    // The six spacings become two digits each: 5, 12, 0, 7, 30, 9 gives 051200073009. The last
    // argument, 2, is only a truth value and reaches both frame and log as 1.
    ASSERT_EQ(loadGHNV(1, 2, 5, 12, 0, 7, 30, 9, 2), 0);
    auto recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(body(recorded[0]), fields({"2", "051200073009", "1"}));
    const string column1 = encodeGraphic(decodeMonochromeBmp(readFile(first)).bitmap, false).column;
    // Image 2 was not prepared, so four zero bytes hold its place behind image 1 in the same
    // upload.
    EXPECT_EQ(recorded[0].uploadData(), column1 + string(4, '\0'));
    // 0x17 ends a block that has a successor and 0x03 ends the last one.
    EXPECT_EQ(recorded[0].uploads.front().terminator, 0x17);
    EXPECT_EQ(recorded[0].uploads.back().terminator, 0x03);
    EXPECT_EQ(callLog(), "loadGHNV device 1, imageCount 7, leftSpacing1 1, leftSpacing2 2, leftSpacing3 3, "
                         "leftSpacing4 4, leftSpacing5 5, leftSpacing6 6, printLogoAfterPrint 1\r\n"
                         "loadGHNV device 1, imageCount 2, leftSpacing1 5, leftSpacing2 12, leftSpacing3 0, "
                         "leftSpacing4 7, leftSpacing5 30, leftSpacing6 9, printLogoAfterPrint 1\r\n");

    restart();
    // Unlike loadGHNV, this sends a frame of its own for each prepared picture up to the count.
    // Index 2 is empty and gets no frame, so the frames name 1 and 3.
    ASSERT_EQ(loadGHNV2(1, 3, 0, 0, 0, 0, 0, 0, false), 0);
    recorded = frames();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(body(recorded[0]), fields({"1", "000000000000", "0"}));
    EXPECT_EQ(recorded[0].uploadData(), column1);
    EXPECT_EQ(body(recorded[1]), fields({"3", "000000000000", "0"}));
    EXPECT_EQ(recorded[1].uploadData(), encodeGraphic(decodeMonochromeBmp(readFile(second)).bitmap, false).column);

    // A failed upload is reported, not swallowed.
    restart();
    // The simulator answers the upload of command 0xD1 with 0x15, the ASCII NAK, and a code. The
    // caller gets -10001 and not the code from that answer.
    sim.uploadReply("\x15\x4A", 1, 0xD1);
    EXPECT_EQ(loadGHNV(1, 1, 0, 0, 0, 0, 0, 0, 0), -10001);
    // A count below one sends the frame alone: there is no picture to upload.
    restart();
    EXPECT_EQ(loadGHNV(1, -1, 0, 0, 0, 0, 0, 0, 0), 0);
    recorded = frames();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(body(recorded[0]), fields({"-1", "000000000000", "0"}));
    EXPECT_TRUE(recorded[0].uploads.empty());
}

TEST_F(GraphicCommandTest, BadFilesFailAndLeaveTheMapsAlone) {
    const string colour = folder.file("farba.bmp");
    writeBmp(colour, BmpSpec{8, 8, 24});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(prepareGraphicHeader(4, colour.c_str()), -10104);
    // The OK line is printed for the colour file but not for the missing one, so it tells that the
    // file could be opened, not that the picture was accepted.
    EXPECT_EQ(prepareGraphicHeader(4, folder.file("nie.bmp").c_str()), -10201);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Path: " + colour + "\nOK\nPath: " + folder.file("nie.bmp") + "\n");
    // Index 4 must still be empty after both failures, which shows as the four zero bytes of an
    // unprepared index.
    ASSERT_EQ(loadGHMMC(1, 4, 0), 0);
    EXPECT_EQ(frames().at(0).uploadData(), string(4, '\0'));
}

TEST_F(GraphicCommandTest, PrintGraphicUploadsTheCallersBytes) {
    const string data(300, '\x5A');
    ASSERT_EQ(printGraphic(1, 2, 3, data.c_str(), 300), 0);
    // With a size of zero the pointer does not matter: the upload falls back to four zero bytes.
    ASSERT_EQ(printGraphic(1, 2, 3, data.c_str(), 0), 0);
    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].command, 0xDE);
    EXPECT_EQ(body(recorded[0]), fields({"2", "3"}));
    EXPECT_EQ(recorded[0].uploadData(), data);
    // 300 bytes do not fit one block, so they travel in two and uploadData() joins them again.
    ASSERT_EQ(recorded[0].uploads.size(), 2u);
    EXPECT_EQ(recorded[1].uploadData(), string(4, '\0'));
    EXPECT_EQ(callLog(), "printGraphic device 1, printType 2, graphicIndex 3, imageDataByteSize 300\r\n"
                         "printGraphic device 1, printType 2, graphicIndex 3, imageDataByteSize 0\r\n");
}

}  // namespace
}  // namespace skarn::testing
