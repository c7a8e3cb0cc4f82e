/*
 * Checks the three kinds of sales location, GPS position, address and free text, and readLocation,
 * which builds one of them from a stream. Each kind offers the same interface: a printed text, XML
 * fields, an element name, a kind number and a completeness test. Setters refuse bad values with
 * -507 and keep the old one. readLocation returns null when it finds no location but throws when
 * one it has started to read is malformed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/LocationReader.h"

using namespace EKasa;

namespace {

std::string textOf(const Location& location) {
    std::ostringstream out;
    location.toText(out);
    return out.str();
}

// The stream lives only for this call, while the returned location goes on living with the caller.
// The pointer is null when the text holds no location.
std::unique_ptr<Location> readText(const std::string& text) {
    std::stringstream in(text);
    return readLocation(in);
}

}  // namespace

TEST(Locations, gpsText) {
    // Coordinates are padded with zeros to nine characters: 48.1486 has seven, so two zeros go in
    // front.
    EXPECT_EQ(textOf(Gps(48.1486, 17.1077)), "GPS\r\nAxisX:\t0048.1486\r\nAxisY:\t0017.1077\r\n");
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits are printed, so 48.123456789 is rounded to 48.1235. A text longer
    // than nine characters, as in the exponent case, is not cut.
    const Case cases[] = {
        {-17.1234, "-017.1234"},  // the fill goes after the sign
        {0, "000000000"},
        {123456789, "1.23457e+08"},
        {-1, "-00000001"},
        {48.123456789, "0048.1235"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(Gps(c.value, 0)), std::string("GPS\r\nAxisX:\t") + c.text + "\r\nAxisY:\t000000000\r\n")
            << c.value;

    std::ostringstream out;
    // With fixed still in force, 1.5 would come out as 1.500000. The expected text shows that
    // toText switches the notation for its own output, and the last check that it puts the flag
    // back.
    out << std::fixed;
    Gps(1.5, 2).toText(out);
    EXPECT_EQ(out.str(), "GPS\r\nAxisX:\t0000001.5\r\nAxisY:\t000000002\r\n");
    EXPECT_EQ(out.precision(), 6);
    // The fill character does stay '0' after the call, so a caller that pads with blanks has to
    // set it again.
    EXPECT_EQ(out.fill(), '0');
    EXPECT_TRUE(out.flags() & std::ios::fixed);  // the caller's notation is left alone
}

TEST(Locations, gpsFieldsAndCompleteness) {
    Gps gps(48.1486, 17.1077);
    // The XML fields carry six decimals and no zero padding, unlike the printed text.
    const Location::XmlFields fields = {{"AxisX", "48.148600"}, {"AxisY", "17.107700"}};
    EXPECT_EQ(gps.xmlFields(), fields);
    EXPECT_EQ(gps.xmlElementName(), "ekasa:Gps");
    EXPECT_EQ(gps.kind(), 0);
    EXPECT_TRUE(gps.isComplete());
    // A coordinate of -1 counts as not given, so either one makes the position incomplete. -0.5 is
    // above the mark and counts as given.
    EXPECT_FALSE(Gps(-1, 17).isComplete());
    EXPECT_FALSE(Gps(17, -1).isComplete());
    EXPECT_TRUE(Gps(-0.5, 0).isComplete());
    // NaN compares false with any number, so it cannot pass the range tests.
    EXPECT_FALSE(Gps(std::nan(""), 0).isComplete());
}

// The latitude (X) lies within -90..90 and the longitude (Y) within -180..180; the rule that a
// coordinate above -1 is given stays.
TEST(Locations, gpsCoordinatesLieOnTheGlobe) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double max = std::numeric_limits<double>::max();
    const struct {
        double x, y;
        bool onGlobe, complete;
    } cases[] = {
        {90, 180, true, true},          {-90, -180, true, false},     {48.1486, 17.1077, true, true},
        {90.0001, 17, false, false},    {48, 180.0001, false, false}, {200, 95, false, false},
        {17, 95, true, true},           {max, 0, false, false},       {0, max, false, false},
        {inf, 0, false, false},         {0, -inf, false, false},      {0, nan, false, false},
    };
    // The row -90/-180 keeps the two answers apart: it lies on the globe but is not complete. The
    // row 17/95 shows that 95, too large for a latitude, is a valid longitude.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " / " + std::to_string(c.y));
        EXPECT_EQ(Gps(c.x, c.y).isOnGlobe(), c.onGlobe);
        EXPECT_EQ(Gps(c.x, c.y).isComplete(), c.complete);
    }
}

TEST(Locations, addresses) {
    Address address;
    EXPECT_FALSE(address.isComplete());
    address.setMunicipality("Bratislava");
    address.setStreetName("Hlavna");
    EXPECT_TRUE(address.isComplete());
    // Values that were not set are left out of the list and do not appear as empty fields.
    const Location::XmlFields two = {{"StreetName", "Hlavna"}, {"Municipality", "Bratislava"}};
    EXPECT_EQ(address.xmlFields(), two);
    address.setPostalCode("81101");
    address.setBuildingNumber("12");
    address.setPropertyRegistrationNumber("3456");
    const Location::XmlFields all = {{"StreetName", "Hlavna"}, {"Municipality", "Bratislava"},
                                     {"BuildingNumber", "12"}, {"PostalCode", "81101"},
                                     {"PropertyRegistrationNumber", "3456"}};
    EXPECT_EQ(address.xmlFields(), all);
    EXPECT_EQ(address.kind(), 1);
    EXPECT_EQ(address.xmlElementName(), "ekasa:PhysicalAddress");

    EXPECT_FM_ERROR(address.setPostalCode(""), -507, "Hodnota DeliveryAddress nie je podla wsdl šablóny");
    EXPECT_EQ(address.getPostalCode(), "81101");
    EXPECT_FM_ERROR(address.setStreetName(std::string(256, 's')), -507, "Hodnota StreetName nie je podla wsdl šablóny");
    // 255 characters is the longest street name; 256 was refused just above.
    address.setStreetName(std::string(255, 's'));
    EXPECT_EQ(address.getStreetName(), std::string(255, 's'));
    EXPECT_FM_ERROR(address.setBuildingNumber(""), -507, "Hodnota BuldingNumber nie je podla wsdl šablóny");
    EXPECT_FM_ERROR(address.setMunicipality(""), -507, "Hodnota Municipality nie je podla wsdl šablóny");
    EXPECT_FM_ERROR(address.setPropertyRegistrationNumber(""), -507,
                    "Hodnota PropertyRegistrationNumber nie je podla wsdl šablóny");
    EXPECT_EQ(address.getBuildingNumber(), "12");

    PhysicalAddress physical;
    physical.setMunicipality("Košice");
    physical.setStreetName("Hlavná");
    // A physical address needs the country as well; street and town alone make only a plain
    // Address complete.
    EXPECT_FALSE(physical.isComplete());
    EXPECT_FM_ERROR(physical.setCountry(""), -507, "Hodnota Country nie je podla wsdl šablóny");
    physical.setCountry("Slovensko");
    EXPECT_TRUE(physical.isComplete());
    // Address and PhysicalAddress share kind 1, so the kind alone does not tell them apart.
    EXPECT_EQ(physical.kind(), 1);
    EXPECT_EQ(physical.xmlElementName(), "ekasa:PhysicalAddress");
    // Three values are stored but two fields come out. The printed text, by contrast, shows the
    // country and keeps labels whose values are empty.
    EXPECT_EQ(physical.xmlFields().size(), 2u);
    // Stored Windows-1250 text is printed as it is.
    EXPECT_EQ(textOf(physical),
              "FYZICKÁ ADRESA\r\nMesto:\tKošice\r\nUlica:\tHlavná\r\nPSČ:\t\r\nRegNum:\t\r\nČ.Budovy:\t\r\n"
              "Štát:\tSlovensko\r\n");
    // Pins the character set of the literals: š has to be the single byte 0x9A. In UTF-8 it would
    // take two bytes and this check would fail.
    EXPECT_EQ(std::string("Košice"), "Ko\x9A" "ice");
}

TEST(Locations, other) {
    Other other("Trh na námestí");
    EXPECT_EQ(other.getText(), "Trh na námestí");
    EXPECT_EQ(textOf(other), "OSTATNÉ\r\nTrh na námestí\r\n");
    EXPECT_TRUE(other.isComplete());
    // Free text gives no XML fields, so code that writes XML has to take the text from getText().
    EXPECT_TRUE(other.xmlFields().empty());
    EXPECT_EQ(other.kind(), 2);
    EXPECT_EQ(other.xmlElementName(), "ekasa:Other");
    // The constructor does the check, so an Other holds between 1 and 255 characters.
    EXPECT_FM_ERROR(Other(""), -507, "Lokalizačný Text nezodpovedá xml šablóne");
    EXPECT_FM_ERROR(Other(std::string(256, 'o')), -507, "Lokalizačný Text nezodpovedá xml šablóne");
}

TEST(Locations, readLocationOfALocationBill) {
    auto gps = readText("^G X48.15 Y17.11");
    ASSERT_TRUE(gps);
    // The kind is asserted before the static_cast, which does no check of its own; casting another
    // kind to Gps would be undefined behaviour.
    ASSERT_EQ(gps->kind(), 0);
    EXPECT_DOUBLE_EQ(static_cast<Gps&>(*gps).getAxisX(), 48.15);
    EXPECT_DOUBLE_EQ(static_cast<Gps&>(*gps).getAxisY(), 17.11);
    auto half = readText("^G X48.15");
    // An axis missing from the text stays at -1, which makes the position incomplete and raises no
    // error.
    EXPECT_DOUBLE_EQ(static_cast<Gps&>(*half).getAxisY(), -1);
    EXPECT_FALSE(half->isComplete());

    // Text before the marker is skipped and text after ^k is ignored.
    auto other = readText("text\r\n^OBratislava^k and more");
    ASSERT_TRUE(other);
    EXPECT_EQ(static_cast<Other&>(*other).getText(), "Bratislava");
    // The value starts right after the O, so the blank belongs to it.
    EXPECT_EQ(static_cast<Other&>(*readText("^O Bratislava^k")).getText(), " Bratislava");

    // Inside an address, S and M introduce the street and the town, each closed by its own ^k.
    // Blanks and the stray X between them are passed over.
    auto address = readText("^A SHlavna 1^kMBratislava^k X ^MKosice^k");
    ASSERT_TRUE(address);
    ASSERT_EQ(address->kind(), 1);
    EXPECT_EQ(static_cast<Address&>(*address).getStreetName(), "Hlavna 1");
    EXPECT_EQ(static_cast<Address&>(*address).getMunicipality(), "Kosice");  // a later value wins

    // The letter has to follow the caret directly: in ^ZG the G is no GPS marker.
    for (const char* none : {"", "no location", "^X^^O", "^ZG X1 Y2"})
        EXPECT_EQ(readText(none), nullptr) << none;
    std::stringstream failed("^OBratislava^k");
    // A stream that has already failed counts as holding no location, even though its text has a
    // valid one.
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(readLocation(failed), nullptr);

    // Here the marker was found, so a missing ^k is an error and not a null result.
    EXPECT_FM_ERROR(readText("^OBratislava"), -1003, "CHYBA,Ukoncovacia sekvencia ^k nenajdena");
    // The empty value goes through to the setter, and its refusal reaches the caller of
    // readLocation.
    EXPECT_FM_ERROR(readText("^AS^k"), -507, "Hodnota StreetName nie je podla wsdl šablóny");
}
