#pragma once
// eKasa authentication and identification XML texts for tests. Values are UTF-8 bytes, written
// as given (no escaping), so a test can also place invalid UTF-8 or markup in them.

#include <optional>
#include <string>

namespace fixture {

struct AuthXmlSpec {
    std::string keystore;  // the keystore bytes, written in Base64
    std::string alias = "88812345678900001";
    std::string keyStoreType = "PKCS12";
    std::string prefix;  // namespace prefix of every element, such as "ekasa:"
    size_t wrapColumns = 0;  // the Base64 text broken into indented lines of this length
};

struct AddressXml {
    std::optional<std::string> country = std::string("SK");
    std::optional<std::string> municipality = std::string("Bratislava");
    std::optional<std::string> streetName = std::string("Hlavna");
    std::optional<std::string> buildingNumber = std::string("12");
    std::optional<std::string> propertyRegistrationNumber = std::string("3456");
    std::optional<std::string> postalCode = std::string("81101");
};

struct IdentityXmlSpec {
    std::optional<std::string> dic = std::string("2020123456");
    std::optional<std::string> ico = std::string("12345678");
    std::optional<std::string> icDph = std::string("SK2020123456");
    std::optional<std::string> corporateBodyFullName = std::string("Firma s.r.o.");
    std::optional<AddressXml> corporateAddress = AddressXml{};
    bool organizationUnit = true;
    std::optional<std::string> organizationUnitName = std::string("Predajna");
    std::optional<std::string> cashRegisterCode = std::string("88812345678900001");
    std::optional<std::string> cashRegisterType = std::string("STANDARD");
    std::optional<AddressXml> unitAddress;
    std::string prefix;
};

std::string authXml(const AuthXmlSpec& spec);
std::string identityXml(const IdentityXmlSpec& spec);

}  // namespace fixture
