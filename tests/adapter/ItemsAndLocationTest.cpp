/*
 * Checks which device requests a receipt item or a location turns into, and what their fields
 * hold. The item tests go through send(), which builds a bill, takes its first parsed item and
 * hands it to InputProcessor, while the location tests call InputProcessor directly. The requests
 * are then read back from the simulated device, whose frames pile up until clearFrames().
 */
#include "ReceiptTestSupport.h"

#include "ekasa/Location.h"

using namespace adaptertest;
using namespace Qorv;

class ItemRequests : public ReceiptTest {
protected:
    void SetUp() override
    {
        ReceiptTest::SetUp();
        options.strictState = false;
        startDevice();
    }

    void send(const std::string& itemText, bool vatPayer = true)
    {
        // A voucher needs an item of its price on the receipt; only the first item is sent.
        const bool voucher = itemText.find("^V") != std::string::npos;
        // An octal escape takes at most three digits, so "\0331" is ESC followed by the character
        // '1'.
        auto receipt =
            bill("\033b" + itemText + (voucher ? "\r\n^DA^k^Q1^k^J1^k\0331NNN 1" : "") + "\r\n\033k0\r\n");
        // A fatal failure here leaves send() only; the calling test carries on without a processed
        // item.
        ASSERT_GE(receipt->getItems().size(), 1u);
        if (!Wrapper::instance().isOpen())
            Wrapper::instance().openFM();
        InputProcessor(&Wrapper::instance(), 40).processItem(receipt->getItems()[0].item(), vatPayer);
    }
};

TEST_F(ItemRequests, eachTypeItsRequest)
{
    struct Case {
        const char* item;
        // The expected requests in sending order; an empty list means the item sends nothing.
        std::vector<int> commands;
    };
    const Case cases[] = {
        {"^DA^k^Q1^k^J1^k\0331NNN 1", {kItemSale}},
        {"^DObal^k^Q1^k^J0.10^k\0338ANN 0.10", {kItemNegative}},
        {"^DV^k^Q1^k^J2^k^RO-1^k\0334ANN 2", {kItemReturn}},
        {"^DZ^k\0334BNN 1", {kSubTotalDiscount}},
        {"^DP^k\0334CNN 3", {0xB3}},
        {"^DPoukaz^k^V777^k\0334DNN 1", {0xC0}},
        {"^DT^k^Q1^k^J2^k\0333NNP 2", {kItemSale, kAnnouncementNF}},
        {"^DK^k^Q1^k^J2^k\0333NNK 2", {kItemSale}},
        {"^DN^k\0333NNC 2", {}},
        {"^DN^k^S1SK123^k\0333NNC 2", {kSellerId}},
    };
    for (const Case& c : cases) {
        sim->clearFrames();
        send(c.item);
        EXPECT_EQ(commands(), c.commands) << c.item;
    }
    EXPECT_EQ(framesOf(kAnnouncementNF).size(), 0u);
}

TEST_F(ItemRequests, detailsOfTheRequests)
{
    send("^DT^k^Q1^k^J2^k\0333NNP 2");
    EXPECT_EQ(framesOf(kAnnouncementNF).at(0).field(1), "Prenesenie daňovej povinnosti");
    EXPECT_EQ(framesOf(kItemSale).at(0).field(3), "C");

    sim->clearFrames();
    // The item ends in -2, yet the request carries 2.00 without the sign. The R of ^RO-1 is the
    // tag, so only O-1 arrives.
    send("^DV^k^Q1^k^J2^k^RO-1^k\0334ANN -2", false);
    const auto returned = framesOf(kItemReturn).at(0);
    EXPECT_EQ(returned.field(3), "C");
    EXPECT_EQ(returned.field(2), "2.00");
    EXPECT_EQ(returned.fields.back(), "O-1");

    sim->clearFrames();
    send("^DObal^k^Q1^k^J0.10^k\0338ANN 0.10", true);
    EXPECT_EQ(framesOf(kItemNegative).at(0).field(3), "X");

    sim->clearFrames();
    send("^DPoukaz^k^V777^k\0334DNN 1");
    EXPECT_EQ(framesOf(0xC0).at(0).fields.back(), "777");

    sim->clearFrames();
    // The literal is split because a hex escape swallows every hex digit after it: "\x9610" would
    // be one escape. The bytes are expected as "-", "EUR" and "u", and the unit padded to three
    // characters.
    send("^DKolok\x96" "10\x80^k^Q1^k^J2^k^M\xB5g^k\0331NNN 2");
    EXPECT_EQ(framesOf(kItemSale).at(0).field(1), "Kolok-10EUR");
    EXPECT_EQ(framesOf(kItemSale).at(0).field(6), "ug ");

    sim->clearFrames();
    // The digit after ^S is parted from the identifier: S2SK123 arrives as SK123 and 1.
    send("^DN^k^Q1^k^J2^k^S2SK123^k\0331NNN 2");
    EXPECT_EQ(framesOf(kSellerId).at(0).fields, (std::vector<std::string>{"SK123", "1"}));
}

TEST_F(ItemRequests, locations)
{
    InputProcessor processor(&Wrapper::instance(), 40);
    // No openFM() is needed first, since setLocation() opens a closed link itself.
    processor.setLocation(EKasa::Gps(17.5, 48.25));
    EKasa::PhysicalAddress address;
    address.setMunicipality("Nitra");
    address.setStreetName("Hlavna");
    address.setPropertyRegistrationNumber("12");
    address.setBuildingNumber("3");
    address.setPostalCode("94901");
    address.setCountry("SK");
    processor.setLocation(address);
    processor.setLocation(EKasa::Other("Trh"));
    const auto sent = framesOf(kLocation);
    ASSERT_EQ(sent.size(), 3u);
    // Compares the last five fields only; the country set above is not among them.
    const std::vector<std::string> addressFields(sent[1].fields.end() - 5, sent[1].fields.end());
    EXPECT_EQ(addressFields, (std::vector<std::string>{"Nitra", "Hlavna", "12", "3", "94901"}));
    EXPECT_EQ(sent[2].fields.back(), "Trh");
    // rfind() with position 0 tests for a prefix, so further decimals after 17.5 are accepted.
    EXPECT_TRUE(sent[0].field(1).rfind("17.5", 0) == 0 || sent[0].field(0).rfind("17.5", 0) == 0);
}

TEST_F(ItemRequests, locationOpensAClosedLink)
{
    Wrapper& wrapper = Wrapper::instance();
    // SetUp() starts the device but leaves the link closed, which this test depends on.
    ASSERT_FALSE(wrapper.isOpen());
    InputProcessor(&wrapper, 40).setLocation(EKasa::Other("Trh"));
    EXPECT_TRUE(wrapper.isOpen());
    EXPECT_EQ(sim->connectionCount(), 1);
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
}
