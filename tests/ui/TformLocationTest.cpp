/*
 * Checks a window that turns text fields into a location for a bill and shows an existing location
 * in the same fields. Three groups compete: coordinates, an address and a free text, and the first
 * sufficiently filled one is built. The tests cover that choice, the refusal messages, the keys
 * the coordinate fields accept and the way back from location to fields. The last test hands a
 * location to the model and looks for it in the frames the simulated module received.
 */
#include "ui/windows/TformLocation.h"

#include <QCheckBox>
#include <QPushButton>

#include "ekasa/Location.h"
#include "reports/text/BillTextBuilder.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/windows/WindowTexts.h"

namespace windowtest {
namespace {

struct LocationWindow : WindowTest {
    void fill(const std::vector<std::pair<QLineEdit*, std::string>>& texts) {
        // Every edit is emptied first, since a leftover coordinate or city from the case before
        // could win over the group under test.
        for (QLineEdit* edit : form.findChildren<QLineEdit*>())
            edit->clear();
        for (const auto& [edit, value] : texts)
            edit->setText(toQString(value));
    }
    TformLocation form;
};

TEST_F(LocationWindow, TheFirstFilledGroupIsBuiltAndRefusalsAreSaid)
{
    SeparatorScope scope(',');
    const std::string longStreet(256, 'u');
    // Coordinates count only when both are filled: with X "48" alone, the city and street are
    // built instead. A street without a city leads on to the free text, and with that empty too
    // there is nothing to build. Both decimal signs are read whatever the separator, so "48,1486"
    // and "-17.1077" both come out with ten decimals. A chosen group that fails its check is
    // refused with a message and does not give way to the next group.
    const struct {
        std::vector<std::pair<QLineEdit*, std::string>> texts;
        std::string built;  // the location's bill text, or empty with `message`
        std::string message;
    } cases[] = {
        {{{form.editPosX, "48,1486"}, {form.editPosY, "-17.1077"}, {form.editCity, "Nitra"}, {form.editStreet, "Hlavn\xE1"},
          {form.editOther, "Trh"}},
         "^GX48.1486000000^k\r\n^GY-17.1077000000^k\r\n", ""},
        {{{form.editPosX, "48"}, {form.editCity, "Nitra"}, {form.editStreet, "Hlavn\xE1"}},
         "^AMNitra^k\r\n^ASHlavn\xE1^k\r\n", ""},
        {{{form.editPosY, "17"}, {form.editCity, "Nitra"}, {form.editStreet, "Hlavn\xE1"}, {form.editHouseNumber, "4"},
          {form.editPsc, "949 01"}, {form.editPrn, "12/3"}},
         "^AMNitra^k\r\n^ASHlavn\xE1^k\r\n^AB4^k\r\n^AP949 01^k\r\n^AN12/3^k\r\n", ""},
        {{{form.editStreet, "Hlavn\xE1"}, {form.editOther, " "}}, "^O ^k\r\n", ""},  // blanks are text
        {{{form.editStreet, "Hlavn\xE1"}}, "", "Nie su vyplnené potrebné údaje"},
        {{{form.editCity, "Nitra"}, {form.editStreet, longStreet}}, "", "Hodnota StreetName nie je podla wsdl šablóny"},
        {{{form.editPosX, "-"}, {form.editPosY, "17"}}, "", "Nesprávne GPS súradnice"},
        {{{form.editPosX, "%'"}, {form.editPosY, "%"}}, "", "Nesprávne GPS súradnice"},
        // the latitude (X) within -90..90, the longitude (Y) within -180..180
        {{{form.editPosX, "90"}, {form.editPosY, "-180"}}, "^GX90.0000000000^k\r\n^GY-180.0000000000^k\r\n", ""},
        {{{form.editPosX, "95"}, {form.editPosY, "17"}}, "", "Nesprávne GPS súradnice"},
        {{{form.editPosX, "48"}, {form.editPosY, "200"}}, "", "Nesprávne GPS súradnice"},
        {{{form.editCity, "Nitra^ASx"}, {form.editStreet, "Hlavn\xE1"}}, "", windowtexts::textNotAllowed},
        {{{form.editCity, "Nitra"}, {form.editStreet, "Hlavn\xE1"}, {form.editPrn, "1~1B"}}, "", windowtexts::textNotAllowed},
        {{{form.editOther, "Trh\x1B" "e"}}, "", windowtexts::textNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + c.built);
        dialogs.messages.clear();
        fill(c.texts);
        const std::unique_ptr<EKasa::Location> built = form.buildLocation();
        // An empty built text marks a refusal: no location and exactly one message.
        if (c.built.empty()) {
            EXPECT_FALSE(built);
            EXPECT_EQ(dialogs.messages, (std::vector<std::string>{c.message}));
        } else {
            ASSERT_TRUE(built);
            // The literal is split before the e because C++ would otherwise read it as a further
            // hex digit of the escape.
            EXPECT_EQ(locationBillText(built.get()), "\x1BG\r\n" + c.built + "\x1B" "e");
            EXPECT_TRUE(dialogs.messages.empty());
        }
    }
}

TEST_F(LocationWindow, CoordinatesTakeDigitsOneSeparatorAndTheEditingCharacters)
{
    for (const char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        SeparatorScope scope(separator);
        form.editPosX->clear();
        // The letter is dropped, the first '.' becomes the user's separator and the later ',' is
        // refused as a second one, leaving 48, separator, 15.
        type(form.editPosX, "4a8.1,5");
        EXPECT_EQ(text(form.editPosX), std::string("48") + separator + "15");
        form.editPosY->clear();
        // The characters % and ' can be typed, though buildLocation refuses a coordinate made of
        // them.
        type(form.editPosY, "-%'1 x");
        EXPECT_EQ(text(form.editPosY), "-%'1");
        form.editCity->clear();
        type(form.editCity, "a.b");  // other edits take anything
        EXPECT_EQ(text(form.editCity), "a.b");
    }
}

TEST_F(LocationWindow, AShownLocationFillsItsGroupOnly)
{
    SeparatorScope scope(',');
    form.editOther->setText("stale");
    // Showing a location empties the fields of the other groups, otherwise the stale text would
    // remain beside the coordinates.
    form.showLocation(EKasa::Gps(48.1486, 17.1077));
    EXPECT_EQ(text(form.editPosX), "48,1486");
    EXPECT_EQ(text(form.editPosY), "17,1077");
    EXPECT_EQ(text(form.editOther), "");
    EKasa::Address address;
    address.setMunicipality("Nitra");
    address.setStreetName("Hlavn\xE1");
    address.setPostalCode("94901");
    form.showLocation(address);
    EXPECT_EQ(text(form.editPosX), "");
    EXPECT_EQ(text(form.editCity), "Nitra");
    EXPECT_EQ(text(form.editStreet), "Hlavn\xE1");
    EXPECT_EQ(text(form.editPsc), "94901");
    EXPECT_EQ(text(form.editHouseNumber), "");
    form.showLocation(EKasa::Other("Trh"));
    EXPECT_EQ(text(form.editOther), "Trh");
    EXPECT_EQ(text(form.editCity), "");

    // The sensor is never started: the switch does nothing.
    form.swUseGps->setChecked(true);
    EXPECT_FALSE(form.location->active());
    form.locationLocationChanged(48.25, 17.5);
    EXPECT_EQ(text(form.editPosX), "17,5000000000");
    EXPECT_EQ(text(form.editPosY), "48,2500000000");
}

using LocationSave = ModelWindowTest;

// Goes through the three outcomes of the button in turn: no model, a model that refuses, and one
// that accepts. Only the last disables the button, so a refused location can be sent again while
// an accepted one cannot be registered twice.
TEST_F(LocationSave, RegisterHandsTheLocationOverOnceAndARefusalKeepsTheButton)
{
    TformLocation form;
    form.editOther->setText("Trh 4");
    form.btnSave->click();  // no model: nothing
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(form.btnSave->isEnabled());

    openModel();
    form.setModel(held.get());
    held->setAccepting(false);
    form.btnSave->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{windowtexts::billNotTaken}));
    EXPECT_TRUE(form.btnSave->isEnabled());

    held->setAccepting(true);
    form.btnSave->click();
    EXPECT_FALSE(form.btnSave->isEnabled());
    // The click only hands the bill over; it has to run before its frames can be counted.
    ASSERT_TRUE(runWindowBill());
    const auto locations = framesOf(modeltest::kLocation);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_NE(locations[0].raw.find("Trh 4"), std::string::npos);
    // The one message is still the earlier refusal; success adds none.
    EXPECT_EQ(dialogs.messages.size(), 1u);

    form.show();
    press(form.editOther, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // Escape closes the window but keeps what was entered.
    EXPECT_EQ(text(form.editOther), "Trh 4");
}

}  // namespace
}  // namespace windowtest
