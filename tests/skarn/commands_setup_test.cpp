// Device setup, fiscalisation, text, display and header commands through the library against fmsim.

#include "commands_support.h"

#include <cmath>

namespace skarn::testing {
namespace {

using std::string;

// One zero byte, built by count because a string made from the literal "\0" would stop at the
// terminator and come out empty. The empty-letter VAT row needs it twice in a row: the first Z is
// the letter itself, the second the 0x00 that ends its field, so the body reads "0000" 00 00 00
// "10" 00 "0" 00. The same byte stands in that row's call-log line. Both comparisons are between
// std::string values, so an embedded zero counts like any other byte and does not cut the text
// short.
const string Z(1, '\0');

using SetupCommandTest = CommandTest;

// Each row gives a name, the call, the command byte, the body and the call-log line, and
// runCases() restarts the log and the frame list before each call, so rows do not depend on their
// order. A wrong number of frames ends the whole table at that row, while other mismatches are
// reported and the next row runs. The log is compared byte for byte, including spacing and the
// capital in "Device 1" or "device 1". Passwords go into the frame as given but must show as *****
// in the log.
TEST_F(SetupCommandTest, SetupFramesAndCallLogLines) {
    // The numbers pin the conversions. Over-payment is inverted on the wire: true gives "0", and
    // in the _int calls only 1 counts as true, so 2 gives "1". Integer amounts are scaled: 150
    // becomes "1.50", 301260 becomes "30.1260". VAT rates are cut towards zero, 20.9 to "20" and
    // -1.5 to "-1", not -2. printJobCancel(257) must still show device 1 in the frame, the low
    // byte of 257, while the log keeps 257. The literal "\x1B" "E\x01" is split because E is a hex
    // digit and would otherwise join the escape.
    runCases({
        {"escape sequence", [] { return setEscapeSequence(1, "\x1B" "E\x01"); }, 0xC7, fields({"\x1B" "E\x01"}),
         "setEscapeSequenceDevice 1, sequence \x1B" "E\x01"},
        {"payment type: an allowed over-payment goes as 0", [] { return setPaymentType(1, 3, 1.5, true); }, 0xBB,
         fields({"3", "1.50", "0"}), "setPaymentTypeDevice 1, paymentTypeNumber 3, minCurrency 1.5, overPay 1"},
        {"payment type _int: only 1 allows", [] { return setPaymentType_int(1, 3, 150, 2); }, 0xBB,
         fields({"3", "1.50", "1"}), "setPaymentType_intDevice 1, paymentTypeNumber 3, minCurrency 1.5, overPay 0"},
        {"named payment type", [] { return setPaymentType2(1, "Karta", 2, 0, false); }, 0xB8,
         fields({"Karta", "2", "0.00", "1"}),
         "setPaymentType2Device 1, paymentTypeName Karta, paymentTypeNumber 2, minCurrency 0, overPay 0"},
        {"named payment type _int", [] { return setPaymentType2_int(1, "Stravné lístky", 4, 1, 1); }, 0xB8,
         fields({"Stravné lístky", "4", "0.01", "0"}),
         "setPaymentType2_intDevice 1, paymentTypeName Stravné lístky, paymentTypeNumber 4, minCurrency 0.01, "
         "overPay 1"},
        {"password", [] { return setPassword(1, "0000", "1234"); }, 0xB7, fields({"0000", "1234"}),
         "setPasswordDevice 1, oldPassword *****, newPassword *****"},
        {"printer type", [] { return setPrinterType(1, "S3rv", 2, 1); }, 0xB6, fields({"S3rv", "2", "1"}),
         "setPrinterTypeDevice 1, servicePassword *****, printerType 2, printFormat 1"},
        {"init printer", [] { return initFP(1, "S3rv"); }, 0xF0, fields({"S3rv"}),
         "initFPDevice 1, servicePassword *****"},
        {"init module", [] { return initFM(1, "S3rv"); }, 0xF4, fields({"S3rv"}),
         "initFMDevice 1, servicePassword *****"},
        {"inspection", [] { return inspectionEnabled(1, "S3rv"); }, 0xF6, fields({"S3rv"}),
         "inspectionEnabledDevice 1, servicePassword *****"},
        {"init journal", [] { return initELJ(1, "S3rv"); }, 0xF3, fields({"S3rv"}),
         "initELJDevice 1, servicePassword *****"},
        {"defiscalisation", [] { return defiscalizationFM(1, "S3rv"); }, 0xF1, fields({"S3rv"}),
         "defiscalizationFMDevice 1, servicePassword *****"},
        {"fiscalisation", [] { return fiscalization(1, "0000", "88812345678900001"); }, 0xB0,
         fields({"0000", "88812345678900001"}), "fiscalizationdevice 1, password *****, dkp 88812345678900001"},
        {"date and time go as given", [] { return setDateTime(1, "16.12.2026 08:00"); }, 0xBF,
         fields({"16.12.2026 08:00"}), "setDateTimedevice 1, date 16.12.2026 08:00"},
        {"VAT: rate truncated, reverse constant in six digits", [] { return setVAT(1, "0000", 'A', 20.9, 16.6667); },
         0xBE, fields({"0000", "A", "20", "16.6667"}),
         "setVATdevice 1, password *****, vat A, vatValue 20.9, reverseConstant 16.6667"},
        {"VAT: a negative reverse constant leaves its field empty", [] { return setVAT(1, "0000", 'B', 10, -1); },
         0xBE, fields({"0000", "B", "10", ""}), "setVATdevice 1, password *****, vat B, vatValue 10, reverseConstant -1"},
        {"VAT: not a number leaves it empty too", [] { return setVAT(1, "0000", 'B', 1234567, std::nan("")); }, 0xBE,
         fields({"0000", "B", "1234567", ""}),
         "setVATdevice 1, password *****, vat B, vatValue 1.23457e+06, reverseConstant nan"},
        {"VAT: a large reverse constant in exponent notation", [] { return setVAT(1, "0000", 'C', 0, 1234567); },
         0xBE, fields({"0000", "C", "0", "1.23457e+06"}),
         "setVATdevice 1, password *****, vat C, vatValue 0, reverseConstant 1.23457e+06"},
        {"VAT _str with an empty letter sends a zero byte", [] { return setVAT_str(1, "0000", "", 10, 0); }, 0xBE,
         fields({"0000"}) + Z + Z + fields({"10", "0"}),
         "setVAT_strdevice 1, password *****, vat " + Z + ", vatValue 10, reverseConstant 0"},
        {"VAT _int in hundredths", [] { return setVAT_int(1, "0000", "B", 2050, 1667); }, 0xBE,
         fields({"0000", "B", "20", "16.67"}),
         "setVAT_intdevice 1, password *****, vat B, vatValue 20.5, reverseConstant 16.67"},
        {"all VAT rates as whole numbers", [] { return setAllVats(1, "0000", 20, 16.67, 10, 9.09, 0, 0, 0, 0, 5, -1.5); },
         0x90, fields({"0000", "20", "16", "10", "9", "0", "0", "0", "0", "5", "-1"}),
         "setAllVatsdevice 1, password *****, vatValueA 20, reverseConstantA 16.67, vatValueB 10, "
         "reverseConstantB 9.09, vatValueC 0, reverseConstantC 0, vatValueD 0, reverseConstantD 0, vatValueE 5, "
         "reverseConstantE -1.5"},
        {"eight VAT pairs and a date",
         [] { return setAllVats2(1, "0000", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.9, 12, 13, 14, 15, 16, "01012027"); },
         0x90,
         fields({"0000", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
                 "01012027"}),
         "setAllVats2device 1, password *****, vatValueA 1, reverseConstantA 2, vatValueB 3, reverseConstantB 4, "
         "vatValueC 5, reverseConstantC 6, vatValueD 7, reverseConstantD 8, vatValueE 9, reverseConstantE 10, "
         "vatValueE 11.9, reverseConstantE 12, vatValueE 13, reverseConstantE 14, vatValueE 15, "
         "reverseConstantE 16, date 01012027"},
        {"integer VAT pairs unchanged",
         [] { return setAllVats3(1, "0000", 20, -1, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1667, "d"); }, 0x90,
         fields({"0000", "20", "-1", "10", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1667", "d"}),
         "setAllVats3device 1, password *****, vatValueA 20, reverseConstantA -1, vatValueB 10, reverseConstantB 0, "
         "vatValueC 0, reverseConstantC 0, vatValueD 0, reverseConstantD 0, vatValueE 0, reverseConstantE 0, "
         "vatValueE 0, reverseConstantE 0, vatValueE 0, reverseConstantE 0, vatValueE 0, reverseConstantE 1667, "
         "date d"},
        {"parameter", [] { return setParameter(1, "0000", 5, -1); }, 0xBD, fields({"0000", "5", "-1"}),
         "setParameterdevice 1, password *****, paramNumber 5, paramValue -1"},
        {"euro rate with four decimals", [] { return setEuroExchangeRate(1, 30.126); }, 0xB2, fields({"30.1260"}),
         "setEuroExchangeRate device 1, exchangeRate 30.126"},
        {"euro rate _int in ten-thousandths", [] { return setEuroExchangeRate_int(1, 301260); }, 0xB2,
         fields({"30.1260"}), "setEuroExchangeRate_int device 1, exchangeRate_2 30.126"},
        {"print job cancel has no field", [] { return printJobCancel(257); }, 0xE0, "", "printJobCancel device 257"},
        {"confirm note has no field", [] { return confirmNote(1); }, 0xE1, "", "confirmNote device 1"},
    });
}

// These rows check that text reaches the frame and the log unaltered: the expected accented
// strings are the very bytes passed in. An empty text still takes a field, so the empty
// announcement's body is "0" 00 00, whereas a command without fields has an empty body. An empty
// log line in a row means that the call must leave the log empty, as the setPreline row expects;
// setPostline, given the same text, must write one.
TEST_F(SetupCommandTest, TextDisplayAndHeaderFramesAndCallLogLines) {
    // The 0x04 inside the announcement text is also the byte that closes a body. body() cuts by
    // position, three bytes off the front and two off the end, so the inner one stays in the
    // compared text. "\x1C" "b" is split since b is a hex digit. In the clear-display row the log
    // line ends in two spaces, one from the label and one from the sequence itself. The super
    // footer's 300 characters exceed what a single length byte could count, and its temporary
    // string lives until the call has returned, so c_str() stays valid throughout.
    runCases({
        {"empty announcement", [] { return printAnnouncement(1, 0, ""); }, 0x31, fields({"0", ""}),
         "printAnnouncementdevice 1, rowNumber 0, text "},
        {"control bytes inside a text go unchanged", [] { return printAnnouncement(1, 1, "a\x04\x1C" "b"); }, 0x31,
         fields({"1", "a\x04\x1C" "b"}), "printAnnouncementdevice 1, rowNumber 1, text a\x04\x1C" "b"},
        {"non-fiscal announcement", [] { return printAnnouncementNF(1, 2, "Ďakujeme za nákup"); }, 0x32,
         fields({"2", "Ďakujeme za nákup"}), "printAnnouncementNFdevice 1, rowNumber 2, text Ďakujeme za nákup"},
        {"display with an empty escape sequence", [] { return printDisplay(1, 1, "", "Spolu 3.50"); }, 0xC5,
         fields({"1", "", "Spolu 3.50"}), "printDisplaydevice 1, displayType 1, escSequence , text Spolu 3.50"},
        {"clear display", [] { return clearDisplay(1, 0, " "); }, 0xC6, fields({"0", " "}),
         "clearDisplaydevice 1, displayType 0, escSequence  "},
        {"preline writes no call-log line", [] { return setPreline(1, "Pred"); }, 0xC3, fields({"Pred"}), ""},
        {"postline", [] { return setPostline(1, "Pred"); }, 0xC4, fields({"Pred"}),
         "setPostline device 1, description Pred"},
        {"header line", [] { return setHeader(1, "0000", 1, "Firma s.r.o."); }, 0xBC,
         fields({"0000", "1", "Firma s.r.o."}), "setHeader device 1, password *****, rowNumber 1, text Firma s.r.o."},
        {"additional header", [] { return setAdditionalHeader(1, "Hlavička"); }, 0xC1, fields({"Hlavička"}),
         "setAdditionalHeader device 1, text Hlavička"},
        {"additional footer", [] { return setAdditionalFooter(1, "Päta"); }, 0xC2, fields({"Päta"}),
         "setAdditionalFooter device 1, text Päta"},
        {"super footer", [] { return setSuperFooter(1, string(300, 'x').c_str()); }, 0xCE, fields({string(300, 'x')}),
         "setSuperFooter device 1, text " + string(300, 'x')},
    });
}

}  // namespace
}  // namespace skarn::testing
