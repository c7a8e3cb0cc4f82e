/*
 * Checks which frames the wrapper sends to the simulated module for its requests, and what it
 * makes of the answers and refusals. The fixture starts the device and opens one wrapper per test;
 * a test then calls the wrapper and compares command bytes and fields through commands(),
 * framesOf() or onlyFrame(). Sent frames pile up in the simulator until clearFrames(), so a test
 * that repeats a command clears in between or picks the frame by index. Scripted answers and
 * refusals have to be set before the call they are meant for.
 */
#include "AdapterTestSupport.h"

#include <filesystem>

using namespace adaptertest;
using namespace Qorv;

class Requests : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // With the strict state off, item lines, payments and discounts can be sent on their own,
        // without a receipt being opened first.
        options.strictState = false;
        startDevice();
        wrapper = &openWrapper();
    }

    /// The fields of the only frame of this command sent since the last clear.
    std::vector<std::string> onlyFrame(std::uint8_t command)
    {
        // A wrong count is reported but does not end the test. With no frame the result is an
        // empty list, so comparisons fail instead of reading past the end; with several frames the
        // first one is returned.
        const auto found = framesOf(command);
        EXPECT_EQ(found.size(), 1u) << std::hex << int(command);
        return found.empty() ? std::vector<std::string>{} : found[0].fields;
    }

    // Set in SetUp from the reference openWrapper() returns; the fixture does not delete it.
    Wrapper* wrapper = nullptr;
};

TEST(AnnouncementLine, cleaning)
{
    EXPECT_EQ(cleanLine("AB\tC", 2), "AB");
    // The ~1B and ~70 escapes take no width: with a width of 2 both stay and ABC behind them is
    // cut to AB.
    EXPECT_EQ(cleanLine("~1B~70ABC", 2), "~1B~70AB");
    EXPECT_EQ(cleanLine("\r\n", 40), "");
    EXPECT_EQ(cleanLine(std::string(45, 'a'), 40), std::string(40, 'a'));
    // The width counts bytes, not characters, so this three-byte UTF-8 character is cut after its
    // second byte.
    EXPECT_EQ(cleanLine("\xe1\x9e\x8a", 2), "\xe1\x9e");  // bytes from 0x80 up stay
    // A negative width gives an empty line; it does not mean unlimited.
    EXPECT_EQ(cleanLine("abc", -1), "");
    // Characters code page 852 lacks become look-alikes, then the line is cut to its width.
    EXPECT_EQ(cleanLine("\x84Spolu\x93 \x96 5 \x80\x85\x95", 40), "\"Spolu\" - 5 EUR...*");
    // Replacing comes before cutting: the seven bytes of "Suma: 5" plus EUR make ten, and a width
    // of 8 leaves just the E.
    EXPECT_EQ(cleanLine("Suma: 5\x80", 8), "Suma: 5E");
}

TEST_F(Requests, announcements)
{
    wrapper->printAnnouncement("AB\tC", 2);
    wrapper->printAnnouncementNF(std::string(45, 'a'), 40);
    wrapper->printAnnouncement(std::string(45, 'b'), 40);
    wrapper->printAnnouncement("\r\n", 40);
    const auto fiscal = framesOf(kAnnouncement);
    ASSERT_EQ(fiscal.size(), 3u);
    EXPECT_EQ(fiscal[0].field(1), "AB");
    EXPECT_EQ(fiscal[1].field(1), std::string(40, 'b'));
    // A text made up of line breaks is not skipped; it goes out as a frame with an empty line.
    EXPECT_EQ(fiscal[2].field(1), "");
    // For the same width of 40 the kAnnouncementNF line carries 39 characters, one fewer than the
    // kAnnouncement line above.
    EXPECT_EQ(onlyFrame(kAnnouncementNF).at(1), std::string(39, 'a'));
}

TEST_F(Requests, freeTextLineAsBarcodeOrAnnouncement)
{
    // What stands between ^b and ^k is the barcode: its first character, 2, is sent as the first
    // field and the rest, 123456, as the second. The x and y outside the markers are dropped. No
    // state is read for a barcode, even with false as the last argument.
    wrapper->printBC("x^b2123456^ky", 40, false);
    EXPECT_EQ(commands(), (std::vector<int>{kBarcode}));
    EXPECT_EQ(onlyFrame(kBarcode), (std::vector<std::string>{"2", "123456"}));

    sim->clearFrames();
    // With true as the last argument the text goes straight out as kAnnouncementNF, without
    // reading F11.
    wrapper->printBC("word", 40, true);
    EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF}));

    struct Case {
        const char* state;
        int command;
    };
    // With false the receipt state, the sixth field of the F11 answer, is read first and picks the
    // command. States 10, 4 and 34 lead to kAnnouncement, 2 and 0 to kAnnouncementNF.
    for (const Case& c : {Case{"10", kAnnouncement}, Case{"4", kAnnouncement}, Case{"34", kAnnouncement},
                          Case{"2", kAnnouncementNF}, Case{"0", kAnnouncementNF}}) {
        sim->setVariable("F11", std::string("0;1;0;0;0;") + c.state + ";0;121");
        sim->clearFrames();
        wrapper->printBC("word", 40, false);
        EXPECT_EQ(commands(), (std::vector<int>{kVariable, c.command})) << c.state;
    }

    // Markers out of order or at the very end: the line is printed as text.
    for (const char* text : {"^k^b2123", "abc^b", "a^b^kz", "^k^b"}) {
        sim->clearFrames();
        wrapper->printBC(text, 40, true);
        EXPECT_EQ(commands(), (std::vector<int>{kAnnouncementNF})) << text;
        // The markers stay in the printed text. "a^b^kz" belongs here too, because nothing stands
        // between its markers.
        EXPECT_EQ(onlyFrame(kAnnouncementNF).at(1), text);
    }
    sim->clearFrames();
    // One character between the markers is enough for a barcode; its data field is then sent
    // empty.
    wrapper->printBC("^b3^k", 40, true);
    EXPECT_EQ(onlyFrame(kBarcode), (std::vector<std::string>{"3", ""}));
}

TEST_F(Requests, itemLines)
{
    // Amounts lose their sign and get two decimals, so -2 goes out as 2.00, and the unit is cut to
    // three characters.
    wrapper->itemSale("Rohlik", FormattedAmount(-2), 'A', FormattedAmount(-1), FormattedAmount(2), "kusy");
    EXPECT_EQ(onlyFrame(kItemSale), (std::vector<std::string>{"0", "Rohlik", "2.00", "A", "1.00", "2.00", "kus"}));
    // An empty unit is sent as three spaces, so the field keeps its width.
    wrapper->itemNegative("Obal", FormattedAmount(0.1), 'X', FormattedAmount(1), FormattedAmount(0.1), "");
    EXPECT_EQ(onlyFrame(kItemNegative), (std::vector<std::string>{"0", "Obal", "0.10", "X", "1.00", "0.10", "   "}));
    // The unit " m b" goes out as "m" and two spaces. Cutting to three characters, trimming and
    // then padding gives this; trimming before the cut would give "m b".
    wrapper->itemReturn("Vratka", FormattedAmount(-3), 'B', FormattedAmount(1), FormattedAmount(-3), "O-1", " m b");
    EXPECT_EQ(onlyFrame(kItemReturn),
              (std::vector<std::string>{"0", "Vratka", "3.00", "B", "1.00", "3.00", "m  ", "O-1"}));
    // itemFix takes the quantity first and the total after the VAT letter, and sends them in the usual order.
    wrapper->itemFix("Oprava", FormattedAmount(2), 'C', FormattedAmount(5), FormattedAmount(2.5), "O-2", "ks");
    EXPECT_EQ(onlyFrame(kItemVoid), (std::vector<std::string>{"0", "Oprava", "2.00", "C", "5.00", "2.50", "ks ", "O-2"}));

    sim->refuse(53, kItemSale);
    try {
        wrapper->itemSale("a,b", FormattedAmount(1), 'A', FormattedAmount(1), FormattedAmount(1), "");
        FAIL();
    } catch (const InvalidResponseError& e) {
        // The error text joins the arguments with commas and escapes nothing, so the comma in the
        // name looks like one more separator. The empty unit appears empty here, not as the three
        // spaces of the frame.
        EXPECT_EQ(e.request(), "itemSale(1,0,a,b,1.00,A,1.00,1.00,)");
    }
}

TEST_F(Requests, textsCutToTheirLimits)
{
    std::string description(17, 'd');
    // Seventeen characters still fit and pass unchanged. The amount loses its sign here as well.
    wrapper->subTotalDiscount(description, FormattedAmount(-1.5), 'A');
    EXPECT_EQ(onlyFrame(kSubTotalDiscount), (std::vector<std::string>{"0", std::string(17, 'd'), "0", "1.50", "A"}));
    std::string longer(18, 'e');
    sim->clearFrames();
    wrapper->subTotalDiscount(longer, FormattedAmount(1), 'B');
    // The cut is made in the caller's own string, not in a copy, so code that uses the description
    // after the call sees 17 characters.
    EXPECT_EQ(longer, std::string(17, 'e'));
    EXPECT_EQ(onlyFrame(kSubTotalDiscount).at(1), std::string(17, 'e'));

    const std::string seller(20, 's');
    wrapper->setSellerId(seller, '1');
    EXPECT_EQ(onlyFrame(kSellerId), (std::vector<std::string>{std::string(12, 's'), "1"}));
    // Unlike the discount text, the seller id is cut to 12 characters in the frame alone; the
    // caller's string keeps its 20.
    EXPECT_EQ(seller.size(), 20u);
}

TEST_F(Requests, receiptIdentifiers)
{
    std::string input = "123456789012";
    // The third field of the answer is the identifier that getParagonIDs returns.
    sim->scriptAnswer(kParagonIds, "1;abc;O-77");
    EXPECT_EQ(wrapper->getParagonIDs(input), "O-77");
    // The number is cut to 11 characters in the caller's string, and that shortened text is what
    // the frame carries.
    EXPECT_EQ(input, "12345678901");
    EXPECT_EQ(onlyFrame(kParagonIds), (std::vector<std::string>{"4", "12345678901"}));
    // Both the whole word null and its first two letters count as a receipt without an identifier.
    for (const char* last : {"null", "nu"}) {
        sim->scriptAnswer(kParagonIds, std::string("1;abc;") + last);
        EXPECT_EQ(wrapper->getParagonIDs(input), "OFFLINE") << last;
    }
    // An answer with no fields at all gives an empty string, neither OFFLINE nor an error.
    sim->scriptAnswer(kParagonIds, "");
    EXPECT_EQ(wrapper->getParagonIDs(input), "");

    // A real receipt of the simulated module, closed offline.
    sim->setOffline(true);
    wrapper->paragonBegin(0, 1);
    wrapper->itemSale("a", FormattedAmount(1), 'A', FormattedAmount(1), FormattedAmount(1), "");
    wrapper->payment(16, 0, 0, 0);
    wrapper->paragonEnd();
    // The number needs a string variable of its own, because getParagonIDs may shorten its
    // argument.
    std::string number = std::to_string(sim->closedDocuments().back().number);
    EXPECT_EQ(wrapper->getParagonIDs(number), "OFFLINE");
}

TEST_F(Requests, resultObjectQueries)
{
    // The length is given because the text holds a zero byte: 4 + 1 + 7 = 12. Without it the
    // string would end after "last", and the test could not show that the reader keeps what
    // follows.
    sim->scriptAnswer(0x93, std::string("last\0receipt", 12));
    EXPECT_EQ(wrapper->getLastParagon(), std::string("last\0receipt", 12));
    sim->scriptAnswer(0x99, "journal");
    EXPECT_EQ(wrapper->getJournalStructU("7"), "journal");
    // Code 150 on this request raises EKasaSpecificError, while the refusals with 53 in these
    // tests raise InvalidResponseError.
    sim->refuse(150, 0x99);
    EXPECT_THROW(wrapper->getJournalStructU("7"), EKasaSpecificError);
}

TEST_F(Requests, openingSendsTheBarcodeParametersFirst)
{
    options.strictState = true;
    wrapper->paragonBegin(1, 1);
    EXPECT_EQ(commands(), (std::vector<int>{kBarcodeParams, kParagonBegin}));
    EXPECT_EQ(onlyFrame(kBarcodeParams), (std::vector<std::string>{"2", "1", "40", "2"}));
    EXPECT_EQ(onlyFrame(kParagonBegin), (std::vector<std::string>{"0", "1", "1", "0", "0", "0"}));

    sim->clearFrames();
    sim->refuse(53, kBarcodeParams);
    EXPECT_THROW(wrapper->paragonBegin(0, 1), InvalidResponseError);
    // The refused parameters end the call before kParagonBegin is sent, so no receipt is opened
    // with settings the module did not take.
    EXPECT_EQ(commands(), (std::vector<int>{kBarcodeParams}));
}

TEST_F(Requests, settingsRequests)
{
    wrapper->setPrinterType(10);
    auto sent = onlyFrame(0xB6);
    EXPECT_EQ(sent, (std::vector<std::string>{"Mkrat992", "41", "4"}));
    // The type is kept in the settings once the device has accepted it; the refusal further down
    // leaves 12 in place of 3.
    EXPECT_EQ(wrapper->config->printerType, 10);
    sim->clearFrames();
    wrapper->setPrinterType(12);
    EXPECT_EQ(onlyFrame(0xB6), (std::vector<std::string>{"Mkrat992", "9", "2"}));
    EXPECT_EQ(wrapper->config->printerType, 12);
    sim->refuse(53, 0xB6);
    try {
        wrapper->setPrinterType(3);
        FAIL();
    } catch (const InvalidResponseError& e) {
        EXPECT_EQ(e.request(), "setPrinterType(1,*****,33,2)");
    }
    EXPECT_EQ(wrapper->config->printerType, 12);

    sim->refuse(53, 0xCD);
    EXPECT_THROW(wrapper->setPCHDU("COM3", 115200), InvalidResponseError);
    EXPECT_EQ(framesOf(0xCD).back().fields, (std::vector<std::string>{"0", "COM3:115200"}));
    // Here the order is the other way round from setPrinterType: the port and speed are in the
    // settings although the device refused them.
    EXPECT_EQ(wrapper->config->port, "COM3");
    EXPECT_EQ(wrapper->config->baud, 115200u);

    wrapper->setParameter(true);
    wrapper->setParameter(false);
    const auto parameters = framesOf(0xBD);
    ASSERT_EQ(parameters.size(), 2u);
    // The flag is sent inverted: true gives 0 as the last field and false gives 1.
    EXPECT_EQ(parameters[0].fields, (std::vector<std::string>{"Mkrat992", "0", "0"}));
    EXPECT_EQ(parameters[1].fields, (std::vector<std::string>{"Mkrat992", "0", "1"}));
}

TEST_F(Requests, passwordsStayOutOfErrorTexts)
{
    struct Case {
        std::uint8_t command;
        std::function<void()> request;
        const char* text;
    };
    const Case cases[] = {
        {0xA3, [&] { wrapper->setAuth("/k.p12", "KeyStorePass"); }, "setAuth(1,*****,/k.p12)"},
        {0xA4, [&] { wrapper->setV48(true); }, "setV48(1,*****,1)"},
        {0xB6, [&] { wrapper->setPrinterType(10); }, "setPrinterType(1,*****,41,4)"},
        {0xBD, [&] { wrapper->setParameter(false); }, "setParameter(1,*****,0,1)"},
        {0xBE, [&] { wrapper->setVat('A', 20, 1); }, "setVat(1,*****,A,20,1)"},
    };
    for (const Case& c : cases) {
        sim->refuse(53, c.command);
        try {
            c.request();
            // ADD_FAILURE lets the loop go on to the remaining requests, where FAIL would end the
            // test at the first one that does not raise.
            ADD_FAILURE() << c.text;
        } catch (const InvalidResponseError& e) {
            EXPECT_EQ(e.request(), c.text);
            // The whole message is searched for a piece of each password, since what() holds more
            // than the request text.
            EXPECT_EQ(std::string(e.what()).find("Pass"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("Mkrat"), std::string::npos);
        }
    }
    // The device still receives the passwords.
    EXPECT_EQ(framesOf(0xA3).at(0).field(0), "KeyStorePass");
    EXPECT_EQ(framesOf(0xA4).at(0).field(0), "Mkrat992");
    // The refused printer type is not kept.
    EXPECT_EQ(wrapper->config->printerType, 0);
}

TEST_F(Requests, locationsAndReceiptExtras)
{
    wrapper->setLocationAddress("Nitra", "Hlavna", "", "", "");
    const auto address = onlyFrame(kLocation);
    // Just the last five fields are compared, counted from the end. The three empty address parts
    // are sent as 1, not as empty fields.
    EXPECT_EQ(std::vector<std::string>(address.end() - 5, address.end()),
              (std::vector<std::string>{"Nitra", "Hlavna", "1", "1", "1"}));

    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so month 2 is March. The frame joins day,
    // month, year, hour, minute and second, padded with zeros: 05 03 2024 09 07 03.
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 7;
    time.tm_sec = 3;
    wrapper->printIssuedParagon(12, time);
    EXPECT_EQ(onlyFrame(kIssuedParagon), (std::vector<std::string>{"12", "05032024090703"}));

    wrapper->deposit(16, -12.5);
    const auto deposit = onlyFrame(kDeposit);
    // The checks below index up to 4, so a shorter frame has to end the test here.
    ASSERT_GE(deposit.size(), 5u);
    EXPECT_EQ(deposit[1], "Hotovosť");
    EXPECT_EQ(deposit[2], "0");
    // The sign of -12.5 is dropped. Comparing five characters leaves open what follows the amount
    // in this field.
    EXPECT_EQ(deposit[3].substr(0, 5), "12.50");
    EXPECT_EQ(deposit[4], "16");
}

TEST_F(Requests, identityFileIsCleanedBeforeSending)
{
    folder.write("ident.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>");
    wrapper->setIdent(folder.file("ident.xml"));
    // The frame names the file by its path, so the byte order mark has to be removed in the file
    // itself, before the request goes out.
    EXPECT_EQ(folder.read("ident.xml"), "<?xml version=\"1.0\"?><a/>");
    EXPECT_EQ(onlyFrame(0xA1), (std::vector<std::string>{folder.file("ident.xml")}));

    folder.write("plain.xml", "<a/>");
    const auto before = std::filesystem::last_write_time(folder.file("plain.xml"));
    wrapper->setIdent(folder.file("plain.xml"));
    EXPECT_EQ(folder.read("plain.xml"), "<a/>");
    // A file without the mark is not written again, which the unchanged write time shows;
    // comparing the content alone would not.
    EXPECT_EQ(std::filesystem::last_write_time(folder.file("plain.xml")), before);

    sim->clearFrames();
    // A missing file does not stop the request: the path is still sent, and cleaning must not
    // create the file.
    wrapper->setIdent(folder.file("missing.xml"));
    EXPECT_EQ(onlyFrame(0xA1).size(), 1u);
    EXPECT_FALSE(folder.exists("missing.xml"));
}

TEST_F(Requests, mailSettingsNameThePictureFolder)
{
    wrapper->setSMTP();
    EXPECT_EQ(onlyFrame(0xA6), (std::vector<std::string>{"1", "", "0", folder.file("EMAIL") + "/"}));
    // The device is given a path with a slash at its end, and that folder exists once the call
    // returns.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("EMAIL")));
}
