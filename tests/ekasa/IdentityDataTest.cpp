/*
 * Checks the identity data of a cash register's owner: which values the setters accept and the
 * header text built from them. A table of setter cases drives one common test, so a field's rule
 * is stated as lists of accepted and refused values. The header tests fill an identity through two
 * helpers and compare the whole text, in Windows-1250. A refused value has to leave the previous
 * one in place, both in the field and in the header.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/IdentityData.h"

using EKasa::CashRegisterType;
using EKasa::IdentityData;

namespace {

// One row per field. Both functions take the identity as an argument, so pointers to its member
// functions fit directly, while fields of the nested unit go through a lambda.
struct SetterCase {
    const char* name;
    std::function<void(IdentityData&, const std::string&)> set;
    std::function<std::string(const IdentityData&)> get;
    const char* message;
    // Stored before each refused value. It has to pass the setter itself and differ from the
    // values in refused, or a refused value that was stored anyway would go unnoticed.
    std::string valid;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

// DIČ takes 8 or 10 digits, IČO exactly 8, IČ DPH an upper-case SK with 8 or 10 digits, and the
// register code 16 or 17 digits. The lists sit on both sides of these limits: for DIČ, 9 digits
// fail although 8 and 10 pass. The two names take 1 to 1024 characters, so the empty string and
// 1025 characters are refused.
std::vector<SetterCase> setterCases() {
    return {
        {"Dic", &IdentityData::setDic, &IdentityData::getDic,
         "Hodnota DIČ nie je podla wsdl šablóny", "20201234",
         {"12345678", "1234567890"},
         {"1234567", "123456789", "12345678901", "", "1234 5678", "+12345678", "-12345678",
          "1234567a", "12345678 "}},
        {"Ico", &IdentityData::setIco, &IdentityData::getIco,
         "Hodnota IČO nie je podla wsdl šablóny", "87654321",
         {"12345678", "00000000"},
         {"1234567", "123456789", "", "1234567X", " 12345678"}},
        {"IcDph", &IdentityData::setIcDph, &IdentityData::getIcDph,
         "Hodnota IČ_DPH nie je podla wsdl šablóny", "SK87654321",
         {"SK12345678", "SK1234567890"},
         {"sk12345678", "Sk12345678", "CZ12345678", "SK123456789", "SK12345678901", "SKABCDEFGH",
          "SK", "", "12345678SK", "SK 1234567"}},
        {"CorporateBodyFullName", &IdentityData::setCorporateBodyFullName,
         &IdentityData::getCorporateBodyFullName,
         "Hodnota CorporateBodyFullName nie je podla wsdl šablóny", "Firma",
         {"F", "Firma Šťastný s.r.o.", std::string(1024, 'x')},
         {"", std::string(1025, 'x')}},
        {"OrganizationUnitName",
         [](IdentityData& identity, const std::string& value) {
             // The unit is reached by reference, so the value lands in the identity passed in and
             // not in a copy.
             identity.getOrganizationUnit().setOrganizationUnitName(value);
         },
         [](const IdentityData& identity) {
             return identity.getOrganizationUnit().getOrganizationUnitName();
         },
         "Hodnota OrganizationunitName nie je podla wsdl šablóny", "Predajňa",
         {"P", std::string(1024, 'y')},
         {"", std::string(1025, 'y')}},
        {"CashRegisterCode",
         [](IdentityData& identity, const std::string& value) {
             identity.getOrganizationUnit().setCashRegisterCode(value);
         },
         [](const IdentityData& identity) {
             return identity.getOrganizationUnit().getCashRegisterCode();
         },
         "Hodnota CashRegisterCode nie je podla wsdl šablóny", "8881234567890000",
         {"1234567890123456", "12345678901234567"},
         {"123456789012345", "123456789012345678", "", "1234-5678-9012-3456", "A234567890123456"}},
    };
}

}  // namespace

TEST(IdentityData, settersCheckTheirRules) {
    // setterCases() returns a temporary. The range-for keeps it alive for the whole loop, so the
    // reference c stays valid.
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.name);
        for (const std::string& value : c.accepted) {
            SCOPED_TRACE("accepted: " + value);
            // A new identity for each value keeps an earlier accepted value from passing for this
            // one.
            IdentityData identity;
            c.set(identity, value);
            EXPECT_EQ(c.get(identity), value);
        }
        for (const std::string& value : c.refused) {
            SCOPED_TRACE("refused: " + value);
            IdentityData identity;
            // Starting from a stored value tells a field left unchanged apart from one that was
            // cleared.
            c.set(identity, c.valid);
            EXPECT_FM_ERROR(c.set(identity, value), -507, c.message);
            EXPECT_EQ(c.get(identity), c.valid);
        }
    }
}

TEST(IdentityData, cashRegisterType) {
    IdentityData identity;
    // A reference into identity, so a type set on the unit shows up in identity.isPortable().
    EKasa::OrganizationUnit& unit = identity.getOrganizationUnit();
    EXPECT_EQ(unit.getCashRegisterType(), CashRegisterType::NONE);
    EXPECT_FALSE(identity.isPortable());
    EXPECT_FALSE(identity.hasIcDph());

    // The match is exact: lower case, a trailing blank and the empty string are refused, and the
    // type stays NONE.
    for (const char* refused : {"standard", "portable", "STANDARD ", "", "OTHER"}) {
        SCOPED_TRACE(refused);
        EXPECT_FM_ERROR(unit.setCashRegisterType(refused), -507,
                        "Hodnota CashRegisterType nie je podla wsdl šablóny");
        EXPECT_EQ(unit.getCashRegisterType(), CashRegisterType::NONE);
    }
    unit.setCashRegisterType("PORTABLE");
    EXPECT_EQ(unit.getCashRegisterType(), CashRegisterType::PORTABLE);
    EXPECT_TRUE(identity.isPortable());
    // The same refusal once a type is set: PORTABLE has to survive it, not fall back to NONE.
    EXPECT_FM_CODE(unit.setCashRegisterType("portable"), -507);
    EXPECT_TRUE(identity.isPortable());
    unit.setCashRegisterType("STANDARD");
    EXPECT_EQ(unit.getCashRegisterType(), CashRegisterType::STANDARD);
    EXPECT_FALSE(identity.isPortable());
    // Pins the enumerator's number, so reordering the enumeration fails here.
    EXPECT_EQ(static_cast<int32_t>(CashRegisterType::PORTABLE), 2);
}

namespace {

// Sets the owner's data and the register code, but no IČ DPH, unit name, register type or unit
// address. The layout cases add those themselves, as they change which lines appear.
void fillCorporate(IdentityData& identity) {
    identity.setCorporateBodyFullName("Firma s.r.o.");
    identity.setDic("2020123456");
    identity.setIco("12345678");
    EKasa::PhysicalAddress& address = identity.getPhysicalAddress();
    address.setStreetName("Hlavná");
    address.setPropertyRegistrationNumber("3456");
    address.setBuildingNumber("12");
    address.setPostalCode("81101");
    address.setMunicipality("Bratislava");
    address.setCountry("SK");
    identity.getOrganizationUnit().setCashRegisterCode("88812345678900001");
}

// Makes the establishment block appear. No registration number is set, so its street line reads
// "Nová \7" with nothing before the backslash. The country is set, yet the expected block has no
// line for it.
void fillUnitAddress(IdentityData& identity) {
    EKasa::PhysicalAddress& address = identity.getOrganizationUnit().getPhysicalAddress();
    address.setStreetName("Nová");
    address.setBuildingNumber("7");
    address.setPostalCode("04001");
    address.setMunicipality("Košice");
    address.setCountry("SK");
}

}  // namespace

TEST(IdentityDataHeader, newIdentityHasFiveLines) {
    const IdentityData identity;
    // The two address lines and the three labels are printed even when empty, while an empty name
    // or country gives no line. The first three lines take 4 + 3 + 6 = 13 bytes, which is where
    // the IČO label starts in the next check.
    EXPECT_EQ(identity.toHeaderText(), " \\\r\n \r\nKP: \r\nIČO: \r\nDIČ: \r\n");
    // The labels are Windows-1250: "Č" is 0xC8.
    EXPECT_EQ(identity.toHeaderText().substr(13, 5), "I\xC8O: ");
}

TEST(IdentityDataHeader, layouts) {
    struct Case {
        const char* name;
        std::function<void(IdentityData&)> fill;
        std::string expected;
    };
    // The parentheses matter: with braces the string would hold two characters, the one with code
    // 40 and a dash.
    const std::string rule(40, '-');
    const std::vector<Case> cases = {
        {"standard with establishment, no IČ DPH",
         [](IdentityData& identity) {
             fillCorporate(identity);
             // The unit name is printed first, above the company name. A STANDARD register adds no
             // label line.
             identity.getOrganizationUnit().setOrganizationUnitName("Predajňa");
             identity.getOrganizationUnit().setCashRegisterType("STANDARD");
             fillUnitAddress(identity);
         },
         "Predajňa\r\nFirma s.r.o.\r\nHlavná 3456\\12\r\n81101 Bratislava\r\nSK\r\n"
         "Prevádzka\r\nNová \\7\r\n04001 Košice\r\n"
         "KP: 88812345678900001\r\nIČO: 12345678\r\nDIČ: 2020123456\r\n"},
        {"portable without establishment, VAT payer",
         [](IdentityData& identity) {
             fillCorporate(identity);
             // A stored IČ DPH adds a last line; without one the header ends with DIČ.
             identity.setIcDph("SK2020123456");
             // PORTABLE puts its label between two rules of 40 dashes, just before KP.
             identity.getOrganizationUnit().setCashRegisterType("PORTABLE");
         },
         "Firma s.r.o.\r\nHlavná 3456\\12\r\n81101 Bratislava\r\nSK\r\n" + rule +
             "\r\nPrenosná pokladnica\r\n" + rule +
             "\r\nKP: 88812345678900001\r\nIČO: 12345678\r\nDIČ: 2020123456\r\n"
             "IČ DPH: SK2020123456\r\n"},
        {"portable with establishment: establishment first",
         [](IdentityData& identity) {
             fillCorporate(identity);
             identity.getOrganizationUnit().setCashRegisterType("PORTABLE");
             fillUnitAddress(identity);
         },
         "Firma s.r.o.\r\nHlavná 3456\\12\r\n81101 Bratislava\r\nSK\r\n"
         "Prevádzka\r\nNová \\7\r\n04001 Košice\r\n" +
             rule + "\r\nPrenosná pokladnica\r\n" + rule +
             "\r\nKP: 88812345678900001\r\nIČO: 12345678\r\nDIČ: 2020123456\r\n"},
        {"street and building number only, no country, no Ico",
         [](IdentityData& identity) {
             identity.setCorporateBodyFullName("Firma");
             identity.setDic("20201234");
             identity.getPhysicalAddress().setStreetName("Dlhá");
             // With neither postal code nor town, the second address line is still printed and
             // holds only the blank that separates them.
             identity.getPhysicalAddress().setBuildingNumber("5");
         },
         "Firma\r\nDlhá \\5\r\n \r\nKP: \r\nIČO: \r\nDIČ: 20201234\r\n"},
        {"unit address without a street: no establishment block",
         [](IdentityData& identity) {
             identity.setCorporateBodyFullName("Firma");
             // The establishment block depends on the street, so a town alone does not open it.
             // The owner's own address is empty too and still takes its two lines.
             identity.getOrganizationUnit().getPhysicalAddress().setMunicipality("Nitra");
         },
         "Firma\r\n \\\r\n \r\nKP: \r\nIČO: \r\nDIČ: \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentityData identity;
        c.fill(identity);
        EXPECT_EQ(identity.toHeaderText(), c.expected);
    }
}

TEST(IdentityDataHeader, refusedValueKeepsTheHeader) {
    IdentityData identity;
    fillCorporate(identity);
    identity.setIcDph("SK2020123456");
    // Taken after IČ DPH is stored, so a setter that cleared its field before checking the new
    // value would change the text.
    const std::string before = identity.toHeaderText();
    EXPECT_FM_CODE(identity.setIcDph("SK"), -507);
    EXPECT_FM_CODE(identity.setDic("123"), -507);
    // The refusals reach the identity, its unit and its address, so the nested objects are held to
    // the same rule.
    EXPECT_FM_CODE(identity.getOrganizationUnit().setCashRegisterCode("1"), -507);
    EXPECT_FM_CODE(identity.getPhysicalAddress().setStreetName(""), -507);
    EXPECT_EQ(identity.toHeaderText(), before);
    EXPECT_TRUE(identity.hasIcDph());
}
