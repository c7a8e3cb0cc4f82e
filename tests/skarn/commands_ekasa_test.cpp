// Report printing, service, eKasa receipt and eKasa configuration commands against fmsim.

#include "commands_support.h"

namespace skarn::testing {
namespace {

using std::string;

// One zero byte as a string. It is built by length because a string made from the literal "\0"
// would end at that byte and be empty. In the expected payloads Z + Z is a field whose value is a
// zero byte, followed by the zero byte that delimits it, so it differs from an ordinary empty
// text.
const string Z(1, '\0');

using ReportCommandTest = CommandTest;
using ServiceCommandTest = CommandTest;
using EKasaCommandTest = CommandTest;

// Type texts are not all treated alike. The _str, D1 and Z1 calls send the first character alone
// ("ZX" goes as "Z"), while the archive calls send their journalType whole ("UX", "JX"). Closure
// numbers are padded to four digits in the structured journals, so 3 goes as "0003" and 12345
// stays as it is, but printIntervalFPC sends its numbers unpadded. Dates go out as given, even
// when they are not dates. Command 0x52 serves both the yearly closure and the interval by dates;
// here only the fields tell them apart.
TEST_F(ReportCommandTest, ReportAndJournalPrintFramesAndCallLogLines) {
    // Each row holds a case name, the call, the command byte, the expected payload and the
    // expected call log text. The log texts are exact, uneven spacing included: some calls join
    // their name to "device", others put a space between or write "deviceNumber". The log shows
    // arguments before padding, so a closure number sent as "0003" is logged as 3, but a type text
    // is logged after it was cut to one character.
    runCases({
        {"daily report", [] { return printReport(1, 'Z', 1); }, 0x50, fields({"Z", "1"}),
         "printReportdevice 1, reportType Z, reportNumber 1"},
        {"report type text: first character only", [] { return printReport_str(1, "ZX", 1); }, 0x50,
         fields({"Z", "1"}), "printReport_strdevice 1, reportType Z, reportNumber 1"},
        {"empty report type text sends a zero byte", [] { return printReport_str(1, "", 1); }, 0x50,
         Z + Z + fields({"1"}), "printReport_strdevice 1, reportType " + Z + ", reportNumber 1"},
        {"journal", [] { return printJournal(1, 'D', 5); }, 0x51, fields({"D", "5"}),
         "printJournaldevice 1, journalType D, journalNumber 5"},
        {"journal _str", [] { return printJournal_str(1, "Dx", 5); }, 0x51, fields({"D", "5"}),
         "printJournal_strdevice 1, journalType D, journalNumber 5"},
        {"structured journal by dates", [] { return printJournalStructD(1, 'D', "01122026", "16122026"); }, 0x57,
         fields({"D", "01122026", "16122026"}),
         "printJournalStructDdevice 1, journalType D, dateFrom 01122026, dateTo 16122026"},
        {"structured journal by dates _str", [] { return printJournalStructD_str(1, "DZ", "1", "2"); }, 0x57,
         fields({"D", "1", "2"}), "printJournalStructD_strdevice 1, journalType D, dateFrom 1, dateTo 2"},
        {"D1 kind", [] { return printJournalStructD1(1, "UX", "1", "2"); }, 0x5A, fields({"U", "1", "2"}),
         "printJournalStructD1device 1, journalType U, dateFrom 1, dateTo 2"},
        {"closure numbers with at least four digits", [] { return printJournalStructZ(1, 3, 12345); }, 0x58,
         fields({"0003", "12345"}), "printJournalStructZ deviceNumber 1, numberFrom 3, numberTo 12345"},
        {"Z1 kind", [] { return printJournalStructZ1(1, "PX", 1, 25); }, 0x5B, fields({"P", "0001", "0025"}),
         "printJournalStructZ1 deviceNumber 1, docType P, numberFrom 1, numberTo 25"},
        {"one receipt", [] { return printJournalStructU(1, "O-123"); }, 0x59, fields({"O-123"}),
         "printJournalStructU deviceNumber 1, paragonSn O-123"},
        {"yearly closure hides its password", [] { return printYearlyClosure(1, "0000"); }, 0x52, fields({"0000"}),
         "printYearlyClosure deviceNumber 1, password *****"},
        {"interval by dates", [] { return printIntervalFPD(1, 1, "01122026", "16122026"); }, 0x52,
         fields({"1", "01122026", "16122026"}),
         "printIntervalFPD device 1, printType 1, dateFrom 01122026, dateTo 16122026"},
        {"interval by closures", [] { return printIntervalFPC(1, 1, 1, 5); }, 0x53, fields({"1", "1", "5"}),
         "printIntervalFPC device 1, printType 1, numberFrom 1, numberTo 5"},
        {"archive validation", [] { return validateArchiveDb(1, "archív.db"); }, 0x80, fields({"archív.db"}),
         "validateArchiveDb device 1, archiveDbName archív.db"},
        {"archive journal by dates", [] { return printJournalStructDArchive(1, 'D', "a", "b", "db"); }, 0x83,
         fields({"D", "a", "b", "db"}),
         "printJournalStructDArchive device 1, journalType D, dateFrom a, dateTo b, archiveDbName db"},
        {"archive journal of a receipt", [] { return printJournalStructUArchive(1, "O-1", "UX"); }, 0x82,
         fields({"O-1", "UX"}), "printJournalStructUArchive device 1, paragonSn O-1, journalType UX"},
        {"archive interval", [] { return printIntervalFPDArchive(1, 1, "a", "b", "JX"); }, 0x81,
         fields({"1", "a", "b", "JX"}),
         "printIntervalFPDArchive device 1, printType 1, dateFrom a, dateTo b, journalType JX"},
    });
}

// The password travels in the frame as plain field text but must not show up in the call log. Two
// forms occur: setPParameter, swReset, restoreBCKP and testOstrelFM log five asterisks, whatever
// the length, while setDeltaSI, setDispF and inspectionE1 leave the password out altogether.
// setDeltaSI drops its value as well and logs the device only. A new command that takes a password
// needs a row here that pins down which form it uses.
TEST_F(ServiceCommandTest, ServiceFramesAndCallLogLines) {
    // Booleans go out as "1" or "0" and are logged the same way. An empty payload, as for
    // closeELJcard, means that the command byte carries no fields. From setPRNBd on, the log
    // parameters follow each other with no comma or space, as in "device 1baud 9600".
    runCases({
        {"barcode", [] { return printBC(1, 2, "123456"); }, 0x37, fields({"2", "123456"}),
         "printBCdevice 1, codeType 2, code 123456"},
        {"barcode parameters", [] { return setBCparm(1, 1, 2, 3, 4); }, 0xD5, fields({"1", "2", "3", "4"}),
         "setBCparmdevice 1, textPosition 1, textFont 2, height 3, width 4"},
        {"printer columns", [] { return setPRNcolumns(1, 42); }, 0xD8, fields({"42"}),
         "setPRNcolumnsdevice 1, width 42"},
        {"printer parameter", [] { return setPParameter(1, "pw", 3, 4); }, 0xD6, fields({"pw", "3", "4"}),
         "setPParameterdevice 1, password *****, paramType 3, value 4"},
        {"close journal card", [] { return closeELJcard(1); }, 0xF7, "", "closeELJcarddevice 1"},
        {"printer speed", [] { return setPRNBd(1, 9600); }, 0xB4, fields({"9600"}), "setPRNBddevice 1baud 9600"},
        {"delta SI logs the device only", [] { return setDeltaSI(1, "pw", 5); }, 0xDA, fields({"pw", "5"}),
         "setDeltaSIdevice 1"},
        {"display settings leave the password out", [] { return setDispF(1, "pw", 1, 2, "par"); }, 0xDB,
         fields({"pw", "1", "2", "par"}), "setDispFdevice 1dispF 1dispT 2parameter par"},
        {"inspection E1", [] { return inspectionE1(1, "pw", 7); }, 0xF9, fields({"pw", "7"}),
         "inspectionE1device 1deltaSI 7"},
        {"closure check sum", [] { return verifyCRCELJ(1, 12); }, 0xF5, fields({"12"}),
         "verifyCRCELJdevice 1closureNumber 12"},
        {"free id printed", [] { return freeID(1, true, "ID-1"); }, 0x38, fields({"1", "ID-1"}),
         "freeIDdevice 1print 1freeID ID-1"},
        {"free id not printed", [] { return freeID(1, false, "ID-2"); }, 0x38, fields({"0", "ID-2"}),
         "freeIDdevice 1print 0freeID ID-2"},
        {"software reset", [] { return swReset(1, "pw"); }, 0x77, fields({"pw"}), "swResetdevice 1password *****"},
        {"restore backup", [] { return restoreBCKP(1, "pw"); }, 0x78, fields({"pw"}),
         "restoreBCKPdevice 1password *****"},
        {"test command", [] { return testOstrelFM(1, "pw", 9); }, 0x7A, fields({"pw", "9"}),
         "testOstrelFMdevice 1password *****device 9"},
    });
}

// Numeric and text variants of a call differ in formatting. The numeric ones send amounts with two
// decimals and a point, so 2 goes as "2.00" and -2.5 as "-2.50", while the log keeps the short
// forms 2 and -2.5. The _str ones pass amount texts through untouched, so "2,00" keeps its comma
// and "1" gains no decimals; only one-character arguments such as the VAT letter are cut, "BX" to
// "B". Unlike printReport_str, the _str calls here log the name without the suffix.
TEST_F(EKasaCommandTest, ReceiptAdditionFramesAndCallLogLines) {
    // setV48 turns its number into a single character by adding it to '0': 1 becomes '1', and 10
    // becomes 0x30 + 10 = 0x3A, which is ':'. Both the frame and the log carry that character, not
    // the decimal text "10".
    runCases({
        {"client", [] { return setClientID(1, "SK1234567890", 2); }, 0xCB, fields({"SK1234567890", "2"}),
         "setClientIDdevice 1number SK1234567890type 2"},
        {"issued paragon", [] { return printIssuedParagon(1, 15, "16122026080000"); }, 0xCA,
         fields({"15", "16122026080000"}), "printIssuedParagondevice 1orderNumber 15dateTime 16122026080000"},
        {"invoice", [] { return setInvoiceNumber(1, "FA-1"); }, 0xC9, fields({"FA-1"}),
         "setInvoiceNumberdevice 1invoiceNumber FA-1"},
        {"transaction", [] { return setTransactionID(1, "T-1"); }, 0xAE, fields({"T-1"}),
         "setTransactionIDdevice 1internalCode T-1"},
        {"correction", [] { return opravaDokladu(1, "E1"); }, 0x95, fields({"E1"}), "opravaDokladudevice 1errCode E1"},
        {"voucher amounts with two decimals", [] { return redeemVoucher(1, "Poukaz", 2, 'A', 2.5, "V-1"); }, 0xC0,
         fields({"Poukaz", "2.00", "A", "2.50", "V-1"}),
         "redeemVoucherdevice 1title Poukazamount 2vat Aprice 2.5voucherNumber V-1"},
        {"negative voucher amount", [] { return redeemVoucher(1, "Poukaz", -2, 'A', -2.5, ""); }, 0xC0,
         fields({"Poukaz", "-2.00", "A", "-2.50", ""}),
         "redeemVoucherdevice 1title Poukazamount -2vat Aprice -2.5voucherNumber "},
        {"voucher _str: texts unchanged, empty VAT a zero byte",
         [] { return redeemVoucher_str(1, "Poukaz", "2,00", "", "2,50", "V-1"); }, 0xC0,
         fields({"Poukaz", "2,00"}) + Z + Z + fields({"2,50", "V-1"}),
         "redeemVoucherdevice 1title Poukazamount 2,00vat " + Z + "price 2,50voucherNumber V-1"},
        {"down payment", [] { return deductDownPayment(1, "Záloha", 1, 'B', 10); }, 0xB3,
         fields({"Záloha", "1.00", "B", "10.00"}), "deductDownPaymentdevice 1title Zálohaamount 1vat Bprice 10"},
        {"down payment _str", [] { return deductDownPayment_str(1, "Záloha", "1", "BX", "10"); }, 0xB3,
         fields({"Záloha", "1", "B", "10"}), "deductDownPaymentdevice 1title Zálohaamount 1vat Bprice 10"},
        {"v48 number 1 goes as '1'", [] { return setV48(1, "pw", 1); }, 0xA4, fields({"pw", "1"}),
         "setV48device 1password *****v48 1"},
        {"v48 number 10 goes as ':'", [] { return setV48(1, "pw", 10); }, 0xA4, fields({"pw", ":"}),
         "setV48device 1password *****v48 :"},
        {"v48 _str", [] { return setV48_str(1, "pw", "2x"); }, 0xA4, fields({"pw", "2"}),
         "setV48device 1password *****v48 2"},
        {"seller", [] { return setSellerID(1, "SK123", '1'); }, 0x96, fields({"SK123", "1"}),
         "setSellerIDdevice 1number SK123type 1"},
        {"seller _str", [] { return setSellerID_str(1, "SK123", "12"); }, 0x96, fields({"SK123", "1"}),
         "setSellerIDdevice 1number SK123type 1"},
        {"0 % VAT description", [] { return Popis0DPH(1, 'P'); }, 0x9E, fields({"P"}), "Popis0DPHdevice 1type P"},
        {"0 % VAT description _str", [] { return Popis0DPH_str(1, "PZ"); }, 0x9E, fields({"P"}),
         "Popis0DPHdevice 1type P"},
        {"QR parameters", [] { return setQRparm(1, 1, 2, 3, 4, 5); }, 0xEC, fields({"1", "2", "3", "4", "5"}),
         "setQRparmdevice 1model 1moduleWidth 2errorCorrectionLevel 3leftMargin 4viewMode 5"},
        {"empty QR code sends the frame alone", [] { return printQRCode(1, ""); }, 0xED, "", "printQRCodedevice 1text "},
    });
}

// The three location calls share command 0xCC, and the first field tells them apart: "0" for GPS,
// "1" for an address, "2" for a free description. Coordinates go out with ten decimals and a
// point, so 48.1486 becomes "48.1486000000", while the log keeps the short form. An empty address
// part still takes its place as an empty field; without it the zip code would move up into the
// sub-number's position.
TEST_F(EKasaCommandTest, ConfigurationFramesAndCallLogLines) {
    // setSMTP treats its two empty texts differently. An empty type is a one-character argument
    // and sends a zero byte, whereas an empty ipAddress is ordinary text and sends an empty field.
    // The port is not range-checked: -1 goes out as "-1".
    runCases({
        {"GPS with ten decimals", [] { return setLocationGPS(1, 48.1486, 17.1077); }, 0xCC,
         fields({"0", "48.1486000000", "17.1077000000"}), "setLocationGPSdevice 1vertX 48.1486vertY 17.1077"},
        {"negative GPS", [] { return setLocationGPS(1, -17.5, 0); }, 0xCC,
         fields({"0", "-17.5000000000", "0.0000000000"}), "setLocationGPSdevice 1vertX -17.5vertY 0"},
        {"address with an empty sub-number", [] { return setLocationAddress(1, "Bratislava", "Hlavná", "1", "", "81101"); },
         0xCC, fields({"1", "Bratislava", "Hlavná", "1", "", "81101"}),
         "setLocationAddressdevice 1municipality Bratislavastreet Hlavnánumber 1subNumber zip 81101"},
        {"other location", [] { return setLocationOther(1, "Trh"); }, 0xCC, fields({"2", "Trh"}),
         "setLocationOtherdevice 1description Trh"},
        {"e-mail", [] { return setEmail(1, "a@b.sk"); }, 0xA7, fields({"a@b.sk"}), "setEmaildevice 1email a@b.sk"},
        {"SMTP as the program sends it", [] { return setSMTP(1, "1", "", 0, "/tmp/x"); }, 0xA6,
         fields({"1", "", "0", "/tmp/x"}), "setSMTPdevice 1type 1ipAddress port 0localDir /tmp/x"},
        {"SMTP with an empty type sends a zero byte", [] { return setSMTP(1, "", "mail", 587, "d"); }, 0xA6,
         Z + Z + fields({"mail", "587", "d"}), "setSMTPdevice 1type " + Z + "ipAddress mailport 587localDir d"},
        {"SMTP negative port", [] { return setSMTP(1, "2", "m", -1, ""); }, 0xA6, fields({"2", "m", "-1", ""}),
         "setSMTPdevice 1type 2ipAddress mport -1localDir "},
        {"authentication data", [] { return setAutKey(1, "heslo", "/k.p12"); }, 0xA3, fields({"heslo", "/k.p12"}),
         "setAutKeydevice 1password *****filePath /k.p12"},
        {"storage interface", [] { return setPCHDU(1, '0', "127.0.0.1:5000"); }, 0xCD,
         fields({"0", "127.0.0.1:5000"}), "setPCHDUdevice 1interfaceType 0interfaceTitle 127.0.0.1:5000"},
        {"storage interface _str", [] { return setPCHDU_str(1, "01", "t"); }, 0xCD, fields({"0", "t"}),
         "setPCHDUdevice 1interfaceType 0interfaceTitle t"},
        {"subject data", [] { return setSubjectIDData(1, "/d.xml"); }, 0xA1, fields({"/d.xml"}),
         "setSubjectIDDatadevice 1filePath /d.xml"},
        {"print unsent", [] { return printUnsentSFSpackets(1); }, 0xA8, "", "printUnsentSFSpacketsdevice 1"},
        {"send unsent", [] { return sendUnsentSFSpacket(1); }, 0xA2, "", "sendUnsentSFSpacketdevice 1"},
        {"synchronise", [] { return synchronizationToPPEKK(1); }, 0x8E, "", "synchronizationToPPEKKdevice 1"},
        {"last packets log no device", [] { return getLastTransactionPackets(1, 5); }, 0x8D, fields({"5"}),
         "getLastTransactionPacketstransactionCount 5"},
        {"clear error states", [] { return clearErrorStates(1); }, 0xE2, "", "clearErrorStatesdevice 1"},
    });
}

// The QR text is not a field of the 0xED frame. It follows as upload blocks once the frame has
// been acknowledged, so a call can fail at two points, each with its own kind of code.
TEST_F(EKasaCommandTest, QrCodeTextFollowsTheFrameAsUploadBlocks) {
    // 300 characters exceed one block of 256, so the text splits into 256 + 44 and both block
    // terminators are seen.
    const string text(300, 'q');
    ASSERT_EQ(printQRCode(1, text.c_str()), 0);
    const auto recorded = frames();
    // Upload blocks are recorded inside the frame they follow and do not count as frames. The size
    // checks are ASSERTs because the indexing below would be undefined on a shorter vector.
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].uploads.size(), 2u);
    EXPECT_EQ(recorded[0].uploads[0].data.size(), 256u);
    // 0x17 says that more blocks follow; 0x03 below marks the last one.
    EXPECT_EQ(recorded[0].uploads[0].terminator, 0x17);
    EXPECT_EQ(recorded[0].uploads[1].data.size(), 44u);
    EXPECT_EQ(recorded[0].uploads[1].terminator, 0x03);
    // The sizes alone would not show lost or reordered data, so the text put together by the
    // simulator is compared too.
    EXPECT_EQ(sim.qrText(), text);

    // A refused frame uploads nothing; a refused upload is reported as the upload's failure.
    restart();
    // The refusal is limited to command 0xED and is used up by one frame, so the second call below
    // gets as far as its upload.
    sim.refuse(0x41, 0xED);
    EXPECT_EQ(printQRCode(1, "abc"), 0x41);
    // Index 0 is the refused frame only because of the restart above; the earlier frame, with its
    // two blocks, would fail this check.
    EXPECT_TRUE(frames().at(0).uploads.empty());
    // The reply is given to the first block, which for "abc" is also the last.
    sim.uploadReply("\x15\x4A", 1, 0xED);
    // The module's error byte 0x4A (74) is not passed on here: a refused block gives the general
    // upload code, whereas a refused frame returns its own byte, 0x41 above.
    EXPECT_EQ(printQRCode(1, "abc"), -10001);
}

}  // namespace
}  // namespace skarn::testing
