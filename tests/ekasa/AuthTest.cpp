/*
 * Tests how Auth loads an authentication file and an identity file, hands out their contents, and
 * verifies that they belong together. The fixture turns editable specs into a PKCS#12 keystore and
 * two XML files, then builds an Auth from them; a test changes the specs first and loads
 * afterwards. Failures surface at different stages: unreadable files already in the constructor,
 * bad contents only when getAuthData, getIdentityData or verify reads them. The expected texts are
 * Windows-1250, while the XML files hold UTF-8. Two groups of tests need no files: the search by
 * local name and the normalising of the certificate alias.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/EKasaTestEnvironment.h"
#include "common/Base64.h"
#include "ekasa/Auth.h"
#include "tests/support/TempFolder.h"
#include "tests/support/EKasaXmlFixture.h"
#include "tests/support/Pkcs12Fixture.h"

using EKasa::Auth;
using EKasa::AuthData;
using EKasa::IdentityData;

namespace {

// The 17-digit register code that has to agree in three places for verify to succeed: the OU of
// the certificate, the certificate alias and the CashRegisterCode of the identity.
const char* const cashRegister = "88812345678900001";

// Files in a temporary folder, a fixed clock (2024-03-05) in Europe/Bratislava, and a keystore
// whose certificate was issued for `cashRegister` and is valid for a year.
class AuthFiles : public ekasatest::EKasaTest {
protected:
    // The base SetUp has to run first: it installs the fixed clock, and the validity dates below
    // are computed from timeNow().
    void SetUp() override {
        EKasaTest::SetUp();
        keystoreSpec.subject = {{"C", "SK"}, {"OU", cashRegister}, {"CN", "Pokladnica"}};
        keystoreSpec.notBefore = fixture::asn1TimeText(platform::timeNow() - 86400);
        keystoreSpec.notAfter = fixture::asn1TimeText(platform::timeNow() + 365 * 86400);
    }

    // Writes both files (the keystore made from keystoreSpec unless one is given) and loads them.
    std::unique_ptr<Auth> load(const std::string& password = "heslo") {
        // The keystore is built once and kept in authSpec, so later changes to keystoreSpec have
        // no effect until authSpec.keystore is empty again. Tests that load repeatedly with the
        // same certificate reuse it this way.
        if (authSpec.keystore.empty())
            authSpec.keystore = fixture::makePkcs12(keystoreSpec);
        folder.write("auth.xml", fixture::authXml(authSpec));
        folder.write("identity.xml", fixture::identityXml(identitySpec));
        return loadWritten(password);
    }

    // For tests that have put their own auth.xml and identity.xml into the folder; nothing is
    // written here.
    std::unique_ptr<Auth> loadWritten(const std::string& password = "heslo") {
        return std::make_unique<Auth>(folder.file("auth.xml"), folder.file("identity.xml"),
                                      password);
    }

    // The auth.xml comes from a default spec without the keystore that load() fills in, so this
    // helper suits tests that read only the identity.
    std::unique_ptr<Auth> loadIdentity(const std::string& identityText) {
        folder.write("auth.xml", fixture::authXml({}));
        folder.write("identity.xml", identityText);
        return loadWritten();
    }

    // Returns the message of verify, or "unchanged" on success. The preset text also checks the
    // contract between result and message: verify must leave the message alone when it returns
    // true and replace it when it returns false.
    std::string verifyMessage(const Auth& auth) {
        std::string message = "unchanged";
        const bool verified = auth.verify(message);
        EXPECT_EQ(verified, message == "unchanged") << message;
        return message;
    }

    TempFolder folder;
    // GoogleTest creates a new fixture object for each test, so changes to these specs do not
    // carry over into another test; within one test they last until reset.
    fixture::KeystoreSpec keystoreSpec;
    fixture::AuthXmlSpec authSpec;
    fixture::IdentityXmlSpec identitySpec;
};

}  // namespace

TEST_F(AuthFiles, verifiesAndReadsTheIdentity) {
    identitySpec.unitAddress = fixture::AddressXml{};
    // Differs from the street of the business address, so a mix-up of the two addresses would
    // show.
    identitySpec.unitAddress->streetName = "Nova";
    const std::unique_ptr<Auth> auth = load();
    EXPECT_EQ(verifyMessage(*auth), "unchanged");
    EXPECT_EQ(auth->getPassword(), "heslo");

    const AuthData authData = auth->getAuthData();
    EXPECT_EQ(authData.getCertificateAlias(), cashRegister);
    EXPECT_EQ(authData.getPassword(), "heslo");
    // The certificate comes out of the keystore with the password stored in AuthData, so no
    // password is passed here.
    EXPECT_EQ(authData.loadCertificate()->getSubject().at("OU"), cashRegister);

    const std::unique_ptr<IdentityData> identity = auth->getIdentityData();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->getCorporateBodyFullName(), "Firma s.r.o.");
    EXPECT_EQ(identity->getDic(), "2020123456");
    EXPECT_EQ(identity->getIco(), "12345678");
    EXPECT_EQ(identity->getIcDph(), "SK2020123456");
    EXPECT_EQ(identity->getPhysicalAddress().getCountry(), "SK");
    EXPECT_EQ(identity->getPhysicalAddress().getPropertyRegistrationNumber(), "3456");
    EXPECT_EQ(identity->getPhysicalAddress().getPostalCode(), "81101");
    const EKasa::OrganizationUnit& unit = identity->getOrganizationUnit();
    EXPECT_EQ(unit.getOrganizationUnitName(), "Predajna");
    EXPECT_EQ(unit.getCashRegisterCode(), cashRegister);
    EXPECT_EQ(unit.getCashRegisterType(), EKasa::CashRegisterType::STANDARD);
    EXPECT_EQ(unit.getPhysicalAddress().getStreetName(), "Nova");
    EXPECT_EQ(unit.getPhysicalAddress().getBuildingNumber(), "12");
    // Every call reads the documents anew.
    EXPECT_NE(auth->getIdentityData().get(), identity.get());
}

// Elements are matched by local name, so a prefix such as "ekasa:" makes no difference in either
// file.
TEST_F(AuthFiles, namespacePrefixes) {
    authSpec.prefix = "ekasa:";
    identitySpec.prefix = "ekasa:";
    EXPECT_EQ(verifyMessage(*load()), "unchanged");
}

// Only the part up to the first ':' is dropped: "a:b:Data" has the local name "b:Data".
TEST_F(AuthFiles, doublePrefixDoesNotMatch) {
    authSpec.prefix = "a:b:";
    // The two files report missing elements differently: an incomplete auth.xml throws -1117,
    // while an incomplete identity gives an empty pointer and a message from verify.
    EXPECT_FM_ERROR(load()->getAuthData(), -1117, "Xml dokument nie je v správnom formáte");

    authSpec.prefix = "";
    identitySpec.prefix = "a:b:";
    const std::unique_ptr<Auth> auth = load();
    EXPECT_FALSE(auth->getIdentityData());
    EXPECT_EQ(verifyMessage(*auth), "Bad xml structure");
}

TEST(LocalNameSearch, findsByLocalName) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(
        "<r:Root><x:Outer><Inner>1</Inner><a:b:Deep>2</a:b:Deep></x:Outer>"
        "<Inner>3</Inner><Lone/></r:Root>"));
    const pugi::xml_node root = document.document_element();
    // The search includes the start node itself.
    EXPECT_EQ(findByLocalName("Root", root), root);
    // A name given with its prefix finds the element as well.
    EXPECT_EQ(findByLocalName("r:Root", root), root);
    // Document order decides: the Inner inside Outer comes before the one directly below the root,
    // so the deeper "1" is found and not "3".
    EXPECT_STREQ(findByLocalName("Inner", root).text().get(), "1");
    EXPECT_STREQ(findByLocalName("b:Deep", root).text().get(), "2");
    EXPECT_FALSE(findByLocalName("Deep", root));
    // An empty start node gives an empty result instead of an error.
    EXPECT_FALSE(findByLocalName("Root", pugi::xml_node()));
    // An element without content still counts as found.
    EXPECT_TRUE(findByLocalName("Lone", root));

    // Looks only at direct children, so the nested Inner with "1" is passed over.
    EXPECT_STREQ(findChildByLocalName(root, "Inner").text().get(), "3");
    EXPECT_EQ(findChildByLocalName(root, "Outer"), root.first_child());
    EXPECT_FALSE(findChildByLocalName(root, "Deep"));
    // Unlike findByLocalName, the start node itself is not a candidate.
    EXPECT_FALSE(findChildByLocalName(root, "Root"));
    EXPECT_FALSE(findChildByLocalName(pugi::xml_node(), "Inner"));
}

// A search that used one stack frame per level could exhaust the stack at this depth, so the walk
// has to manage without such recursion.
TEST(LocalNameSearch, deepNesting) {
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n:E>";
    text += "<n:Deep>x</n:Deep>";
    for (int i = 0; i < depth; ++i)
        text += "</n:E>";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    EXPECT_STREQ(findByLocalName("Deep", document.document_element()).text().get(), "x");
    // A miss forces the search through the whole tree and back up from the deepest element.
    EXPECT_FALSE(findByLocalName("Missing", document.document_element()));
}

// Files of the authority carry the Base64 keystore broken into lines.
TEST_F(AuthFiles, wrappedKeystoreText) {
    // 1 is the extreme case, with a line break after each character.
    for (size_t columns : {64u, 76u, 1u}) {
        SCOPED_TRACE(columns);
        authSpec.wrapColumns = columns;
        const std::unique_ptr<Auth> auth = load();
        // The expected bytes take the same way through Base64 but without line breaks, so equality
        // shows that the breaks change nothing.
        EXPECT_EQ(auth->getAuthData().getKeystore(), base64Decode(base64Encode(authSpec.keystore)));
        EXPECT_EQ(verifyMessage(*auth), "unchanged");
    }
}

// Names and addresses are converted from UTF-8 to Windows-1250 when the identity is read. The
// postal code is the exception and keeps the bytes of the file.
TEST_F(AuthFiles, slovakLettersAreConverted) {
    // UTF-8 in the file: "Šťastný", "Košice", "Hlavná", "Predajňa"; as read for the postal code.
    identitySpec.corporateBodyFullName = "\xC5\xA0\xC5\xA5\x61stn\xC3\xBD s.r.o.";
    identitySpec.corporateAddress->municipality = "Ko\xC5\xA1ice";
    identitySpec.corporateAddress->streetName = "Hlavn\xC3\xA1";
    identitySpec.corporateAddress->buildingNumber = "12\xC3\xA1";
    // The no-break space is C2 A0 in UTF-8; a conversion would shorten it to A0. The digits after
    // it are written as \x30\x31 because a hex escape would otherwise swallow them.
    identitySpec.corporateAddress->postalCode = "040\xC2\xA0\x30\x31";
    identitySpec.organizationUnitName = "Predaj\xC5\x88\x61";
    identitySpec.unitAddress = fixture::AddressXml{};
    identitySpec.unitAddress->streetName = "\xE2\x82\xAC-ulica";  // the euro sign
    const std::unique_ptr<Auth> auth = load();
    const std::unique_ptr<IdentityData> identity = auth->getIdentityData();
    ASSERT_TRUE(identity);
    // This and the next line can both hold only if the literals of this source are Windows-1250:
    // the letters Š, ť and ý are then the single bytes 8A, 9D and FD.
    EXPECT_EQ(identity->getCorporateBodyFullName(), "Šťastný s.r.o.");
    EXPECT_EQ(identity->getCorporateBodyFullName(), "\x8A\x9D\x61stn\xFD s.r.o.");
    EXPECT_EQ(identity->getPhysicalAddress().getMunicipality(), "Košice");
    EXPECT_EQ(identity->getPhysicalAddress().getStreetName(), "Hlavná");
    EXPECT_EQ(identity->getPhysicalAddress().getBuildingNumber(), "12á");
    EXPECT_EQ(identity->getPhysicalAddress().getPostalCode(), "040\xC2\xA0\x30\x31");
    EXPECT_EQ(identity->getOrganizationUnit().getOrganizationUnitName(), "Predajňa");
    // The euro sign takes three bytes in UTF-8 and the single byte 80 in Windows-1250.
    EXPECT_EQ(identity->getOrganizationUnit().getPhysicalAddress().getStreetName(), "\x80-ulica");
    // Ten characters are the eight letters of the name plus the line end, which works because ň is
    // one byte; in UTF-8 it would take two.
    EXPECT_EQ(identity->toHeaderText().substr(0, 10), "Predajňa\r\n");
    EXPECT_EQ(verifyMessage(*auth), "unchanged");
}

TEST_F(AuthFiles, invalidUtf8IsARangeError) {
    // In order: a lead byte with nothing after it, a lead byte followed by "(" instead of a
    // continuation byte, and the encoded surrogate U+D800. The fourth text is well-formed UTF-8
    // for U+1F600, a character above U+FFFF, and is refused too.
    const std::vector<std::string> invalid = {"Ko\xC5", "\xC3\x28", "\xED\xA0\x80",
                                              "\xF0\x9F\x98\x80"};
    for (const std::string& text : invalid) {
        identitySpec.corporateAddress->streetName = text;
        // Loading still succeeds, because the text is converted only when the identity is read.
        const std::unique_ptr<Auth> auth = load();
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { auth->getIdentityData(); },
                 [&] {
                     std::string message;
                     auth->verify(message);
                 }}) {
            // Written out instead of EXPECT_THROW so that the text of the error can be checked. An
            // exception of another type leaves the loop and fails the test.
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const std::range_error& error) {
                EXPECT_STREQ(error.what(), "bad conversion");
            }
        }
    }
}

// Each missing element makes the whole identity empty, and verify says so.
TEST_F(AuthFiles, requiredIdentityElements) {
    struct Case {
        const char* name;
        std::function<void(fixture::IdentityXmlSpec&)> change;
    };
    const std::vector<Case> cases = {
        {"Dic", [](auto& spec) { spec.dic.reset(); }},
        {"CorporateBodyFullName", [](auto& spec) { spec.corporateBodyFullName.reset(); }},
        {"business address", [](auto& spec) { spec.corporateAddress.reset(); }},
        // The business address must be a direct child of IdentityData.
        {"business address only below the unit",
         [](auto& spec) {
             spec.corporateAddress.reset();
             spec.unitAddress = fixture::AddressXml{};
         }},
        {"OrganizationUnit", [](auto& spec) { spec.organizationUnit = false; }},
        {"CashRegisterType", [](auto& spec) { spec.cashRegisterType.reset(); }},
        {"CashRegisterCode", [](auto& spec) { spec.cashRegisterCode.reset(); }},
        {"business Country", [](auto& spec) { spec.corporateAddress->country.reset(); }},
        {"business Municipality",
         [](auto& spec) { spec.corporateAddress->municipality.reset(); }},
        {"business StreetName", [](auto& spec) { spec.corporateAddress->streetName.reset(); }},
        {"unit Country",
         [](auto& spec) {
             // The unit address may be absent as a whole, but once it is present its country,
             // municipality and street are required like those of the business address.
             spec.unitAddress = fixture::AddressXml{};
             spec.unitAddress->country.reset();
         }},
        {"unit Municipality",
         [](auto& spec) {
             spec.unitAddress = fixture::AddressXml{};
             spec.unitAddress->municipality.reset();
         }},
        {"unit StreetName",
         [](auto& spec) {
             spec.unitAddress = fixture::AddressXml{};
             spec.unitAddress->streetName.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a complete identity, so that only the one change can cause the
        // failure. authSpec is kept, and with it the keystore.
        identitySpec = {};
        c.change(identitySpec);
        const std::unique_ptr<Auth> auth = load();
        EXPECT_FALSE(auth->getIdentityData());
        EXPECT_EQ(verifyMessage(*auth), "Bad xml structure");
    }
    // There is no IdentityData element at all here, which gives the same empty result as a missing
    // part.
    EXPECT_FALSE(loadIdentity("<Identity><Other/></Identity>")->getIdentityData());
}

// reset() leaves an element out, while "" writes it without text. The two differ: an absent Ico is
// fine, an empty one is refused, and an empty IcDph counts as not given.
TEST_F(AuthFiles, optionalIdentityElements) {
    identitySpec.ico.reset();
    identitySpec.icDph = "";
    identitySpec.organizationUnitName = "";
    identitySpec.corporateAddress->buildingNumber.reset();
    identitySpec.corporateAddress->propertyRegistrationNumber.reset();
    identitySpec.corporateAddress->postalCode.reset();
    std::unique_ptr<IdentityData> identity = load()->getIdentityData();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->getIco(), "");
    EXPECT_FALSE(identity->hasIcDph());
    EXPECT_EQ(identity->getOrganizationUnit().getOrganizationUnitName(), "");
    EXPECT_EQ(identity->getPhysicalAddress().getBuildingNumber(), "");
    EXPECT_EQ(identity->getPhysicalAddress().getPostalCode(), "");
    // Without a unit address the unit's address stays empty.
    EXPECT_EQ(identity->getOrganizationUnit().getPhysicalAddress().getStreetName(), "");
    EXPECT_EQ(identity->getOrganizationUnit().getPhysicalAddress().getCountry(), "");

    // An Ico or a postal code without text reaches its setter, which refuses it.
    identitySpec = {};
    identitySpec.ico = "";
    EXPECT_FM_ERROR(load()->getIdentityData(), -507, "Hodnota IČO nie je podla wsdl šablóny");
    identitySpec = {};
    identitySpec.corporateAddress->postalCode = "";
    EXPECT_FM_ERROR(load()->getIdentityData(), -507,
                    "Hodnota DeliveryAddress nie je podla wsdl šablóny");
}

// A required element that is present but has a bad value is not treated like a missing one: the
// setter's error -507 leaves getIdentityData and verify alike, instead of an empty pointer or a
// message.
TEST_F(AuthFiles, refusedValuesPassThrough) {
    struct Case {
        const char* name;
        std::function<void(fixture::IdentityXmlSpec&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Dic", [](auto& spec) { spec.dic = "123"; }, "Hodnota DIČ nie je podla wsdl šablóny"},
        {"IcDph", [](auto& spec) { spec.icDph = "CZ12345678"; },
         "Hodnota IČ_DPH nie je podla wsdl šablóny"},
        {"CashRegisterType", [](auto& spec) { spec.cashRegisterType = "standard"; },
         "Hodnota CashRegisterType nie je podla wsdl šablóny"},
        {"CashRegisterCode", [](auto& spec) { spec.cashRegisterCode = "123"; },
         "Hodnota CashRegisterCode nie je podla wsdl šablóny"},
        {"Country", [](auto& spec) { spec.corporateAddress->country = ""; },
         "Hodnota Country nie je podla wsdl šablóny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identitySpec = {};
        c.change(identitySpec);
        const std::unique_ptr<Auth> auth = load();
        EXPECT_FM_ERROR(auth->getIdentityData(), -507, c.message);
        std::string message;
        EXPECT_FM_ERROR(auth->verify(message), -507, c.message);
    }
}

// Elements are found at any depth below their start; the first in document order counts.
TEST_F(AuthFiles, firstMatchAtAnyDepth) {
    const std::unique_ptr<Auth> auth = loadIdentity(
        "<Identity><Header><Dic>11111111</Dic></Header>"
        "<IdentityData><Wrap><Dic>22222222</Dic></Wrap><Dic>33333333</Dic>"
        "<CorporateBodyFullName>Firma</CorporateBodyFullName>"
        "<PhysicalAddress><Country>SK</Country><Part><Municipality>Nitra</Municipality></Part>"
        "<StreetName>Dlha</StreetName></PhysicalAddress>"
        "<OrganizationUnit><Unit><CashRegisterCode>88812345678900001</CashRegisterCode></Unit>"
        "<CashRegisterType>PORTABLE</CashRegisterType><CashRegisterType>X</CashRegisterType>"
        "</OrganizationUnit></IdentityData></Identity>");
    const std::unique_ptr<IdentityData> identity = auth->getIdentityData();
    ASSERT_TRUE(identity);
    // The search starts at IdentityData, so 11111111 in the header is out of reach. Below it,
    // 22222222 inside Wrap comes before the direct child 33333333.
    EXPECT_EQ(identity->getDic(), "22222222");
    EXPECT_EQ(identity->getPhysicalAddress().getMunicipality(), "Nitra");
    EXPECT_EQ(identity->getOrganizationUnit().getCashRegisterCode(), "88812345678900001");
    // Only the first CashRegisterType is read; the "X" after it is ignored.
    EXPECT_TRUE(identity->isPortable());
}

// The setter keeps only the digits and accepts 16 or 17 of them. With 15 or 18, counted after the
// separators are dropped, the stored alias becomes empty and no error is raised.
TEST(AuthData, certificateAlias) {
    struct Case {
        std::string given;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"8881234567890000", "8881234567890000"},
        {"88812345678900001", "88812345678900001"},
        {"888-1234-5678-9000-01", "88812345678900001"},
        {" 8881 2345 6789 0000 1 ", "88812345678900001"},
        {"ORP:88812345678900001", "88812345678900001"},
        {"888123456789000", ""},
        {"888123456789000012", ""},
        {"888-1234-5678-9000-012", ""},
        {"", ""},
        {"abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        AuthData authData({1, 2, 3}, "heslo");
        // A valid alias is set first, so the cases expecting "" show that a refused value clears
        // the old alias instead of leaving it in place.
        authData.setCertificateAlias("88812345678900001");
        authData.setCertificateAlias(c.given);
        EXPECT_EQ(authData.getCertificateAlias(), c.stored);
        EXPECT_EQ(authData.getKeystore(), (std::vector<uint8_t>{1, 2, 3}));
    }
}

TEST_F(AuthFiles, aliasWithSeparatorsVerifies) {
    authSpec.alias = "888-1234-5678-9000-01";
    EXPECT_EQ(verifyMessage(*load()), "unchanged");
    // Only 15 digits, so the alias is stored empty and cannot match the register; verify reports a
    // mismatch, not a malformed alias.
    authSpec.alias = "888123456789000";
    EXPECT_EQ(verifyMessage(*load()), "ORP sa nezhodujú");
}

// Data, CertificateAlias and KeyStoreType must all exist as elements, at any depth. For
// KeyStoreType presence is enough: "JKS" and empty text both pass, although the keystore is
// PKCS#12.
TEST_F(AuthFiles, requiredAuthElements) {
    const std::string data = "<Data>" + base64Encode(fixture::makePkcs12(keystoreSpec)) + "</Data>";
    const std::string alias = "<CertificateAlias>88812345678900001</CertificateAlias>";
    struct Case {
        const char* name;
        std::string text;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"all three", "<A>" + data + alias + "<KeyStoreType>JKS</KeyStoreType></A>", true},
        {"empty KeyStoreType", "<A>" + data + alias + "<KeyStoreType/></A>", true},
        {"nested", "<A><B>" + data + "</B><C>" + alias + "<KeyStoreType/></C></A>", true},
        {"no KeyStoreType", "<A>" + data + alias + "</A>", false},
        {"no Data", "<A>" + alias + "<KeyStoreType/></A>", false},
        {"no CertificateAlias", "<A>" + data + "<KeyStoreType/></A>", false},
        {"attributes do not count", "<A Data=\"x\" CertificateAlias=\"y\" KeyStoreType=\"z\"/>",
         false},
    };
    folder.write("identity.xml", fixture::identityXml(identitySpec));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("auth.xml", c.text);
        // The constructor accepts all of these texts, as each is well-formed XML; missing elements
        // are noticed only in getAuthData and verify.
        const std::unique_ptr<Auth> auth = loadWritten();
        if (c.complete) {
            EXPECT_EQ(verifyMessage(*auth), "unchanged");
        } else {
            EXPECT_FM_ERROR(auth->getAuthData(), -1117, "Xml dokument nie je v správnom formáte");
            std::string message;
            EXPECT_FM_CODE(auth->verify(message), -1117);
        }
    }
}

// All required elements are present, so the failure comes from opening the keystore. The empty
// alias would be a mismatch, yet verify throws before it gets to compare it.
TEST_F(AuthFiles, keystoreThatDoesNotOpen) {
    folder.write("identity.xml", fixture::identityXml(identitySpec));
    for (const std::string& data : {std::string(), base64Encode("not a keystore")}) {
        folder.write("auth.xml", "<A><Data>" + data +
                                     "</Data><CertificateAlias/><KeyStoreType/></A>");
        const std::unique_ptr<Auth> auth = loadWritten();
        std::string message;
        EXPECT_THROW(auth->verify(message), OpenSSLException);
        EXPECT_THROW(auth->getAuthData().loadCertificate(), OpenSSLException);
    }
}

// The keystore is opened before the identity is looked at.
TEST_F(AuthFiles, passwordErrorsComeFirst) {
    // Makes the identity incomplete, which verify would report as "Bad xml structure" if it got
    // that far; the password exception shows that it does not.
    identitySpec.cashRegisterCode.reset();
    struct Case {
        const char* password;
        bool missing;
    };
    // An empty password is reported as missing, a wrong one is not, so callers can tell the two
    // apart.
    for (const Case& c : {Case{"", true}, Case{"zle", false}}) {
        SCOPED_TRACE(c.password);
        // The constructor does not try the password; a wrong one shows only when the keystore is
        // opened.
        const std::unique_ptr<Auth> auth = load(c.password);
        EXPECT_FALSE(auth->getIdentityData());
        try {
            std::string message;
            auth->verify(message);
            ADD_FAILURE() << "verified";
        } catch (const OpenSSL::X509PasswordException& error) {
            EXPECT_EQ(error.passwordMissing(), c.missing);
        }
    }
}

// verify compares the registers before it looks at the validity, so a certificate that fails both
// reports the register. If the subject has several OU entries, the last one counts, and it is
// compared exactly: a trailing blank is a mismatch, although the alias tolerates separators.
TEST_F(AuthFiles, certificateChecks) {
    struct Case {
        const char* name;
        std::vector<fixture::NameEntry> subject;
        std::string notAfter;
        std::string alias;
        const char* message;
    };
    const std::time_t now = platform::timeNow();
    const std::string valid = fixture::asn1TimeText(now + 12 * 3600);
    // One hour ago is still later than notBefore, which SetUp put a day back, so the certificate
    // has a proper period that has run out.
    const std::string expired = fixture::asn1TimeText(now - 3600);
    const std::string other = "88812345678900002";
    const std::vector<Case> cases = {
        {"twelve hours left", {{"OU", cashRegister}}, valid, cashRegister, "unchanged"},
        {"expired", {{"OU", cashRegister}}, expired, cashRegister, "Certifikát je neplatný"},
        {"other register and expired", {{"OU", other}}, expired, cashRegister,
         "ORP sa nezhodujú"},
        {"alias of another register", {{"OU", cashRegister}}, valid, other, "ORP sa nezhodujú"},
        {"subject without OU", {{"CN", cashRegister}}, valid, cashRegister, "ORP sa nezhodujú"},
        {"last of two OU matches", {{"OU", other}, {"OU", cashRegister}}, valid, cashRegister,
         "unchanged"},
        {"first of two OU matches", {{"OU", cashRegister}, {"OU", other}}, valid, cashRegister,
         "ORP sa nezhodujú"},
        {"OU with a blank", {{"OU", std::string(cashRegister) + " "}}, valid, cashRegister,
         "ORP sa nezhodujú"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keystoreSpec.subject = c.subject;
        keystoreSpec.notAfter = c.notAfter;
        // Drops the keystore kept from the previous case; without this, load() would reuse it and
        // the new subject and date would never reach a certificate.
        authSpec = {};
        authSpec.alias = c.alias;
        EXPECT_EQ(verifyMessage(*load()), c.message);
    }
}

// The constructor checks the authentication file first, so with both files missing only that one
// is named. The message contains the path as it was given.
TEST_F(AuthFiles, missingFiles) {
    const std::string authPath = folder.file("auth.xml");
    const std::string identityPath = folder.file("identity.xml");
    const std::string authMissing = "Autentifikačný úbor: '" + authPath + "' neexistuje!";
    const std::string identityMissing = "Identifikačný súbor: '" + identityPath + "' neexistuje!";
    EXPECT_FM_ERROR(Auth(authPath, identityPath, "heslo"), -1116, authMissing);

    folder.write("identity.xml", fixture::identityXml(identitySpec));
    EXPECT_FM_ERROR(Auth(authPath, identityPath, "heslo"), -1116, authMissing);

    folder.write("auth.xml", fixture::authXml(authSpec));
    // The identity file has to go so that, with auth.xml now in place, its own message appears.
    ASSERT_EQ(::remove(identityPath.c_str()), 0);
    EXPECT_FM_ERROR(Auth(authPath, identityPath, "heslo"), -1116, identityMissing);

    // A folder is no file.
    ASSERT_EQ(::mkdir(identityPath.c_str(), 0700), 0);
    EXPECT_FM_ERROR(Auth(authPath, identityPath, "heslo"), -1116, identityMissing);
}

// Empty text, crossed tags, bare text and a lone comment all lack a usable root element. The
// constructor reports them with the code of a missing file, -1116, but with another message.
TEST_F(AuthFiles, filesThatAreNoXml) {
    folder.write("identity.xml", fixture::identityXml(identitySpec));
    for (const std::string& text : {std::string(), std::string("<A><B></A>"),
                                    std::string("just text"), std::string("<!-- only -->")}) {
        SCOPED_TRACE(text);
        folder.write("auth.xml", text);
        EXPECT_FM_ERROR(loadWritten(), -1116, "Xml data sa nepodarilo načítať");
        // Restores auth.xml so that the second check can fail only because of the identity; the
        // last line of the loop restores that file for the next round.
        folder.write("auth.xml", fixture::authXml(authSpec));
        folder.write("identity.xml", text);
        EXPECT_FM_ERROR(loadWritten(), -1116, "Xml data sa nepodarilo načítať");
        folder.write("identity.xml", fixture::identityXml(identitySpec));
    }
}

// A path is Windows-1250 text; the file on disk has its UTF-8 name.
TEST_F(AuthFiles, pathsInWindows1250) {
    // load() is not used here because it writes to the fixed name auth.xml, so the keystore has to
    // be filled in by hand.
    authSpec.keystore = fixture::makePkcs12(keystoreSpec);
    folder.write("autentifika\xC4\x8Dn\xC3\xBD.xml", fixture::authXml(authSpec));
    folder.write("identity.xml", fixture::identityXml(identitySpec));
    // The literal holds č and ý as one byte each, while the name on disk has two for each; Auth
    // has to convert the path before it opens the file.
    const Auth auth(folder.path() + "/autentifikačný.xml", folder.file("identity.xml"), "heslo");
    EXPECT_EQ(verifyMessage(auth), "unchanged");
}
